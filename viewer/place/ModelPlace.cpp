/*
 * These functions place a model in its coordinate system and do the box arithmetic for laying
 * other data on it. describeModelPlace() finds the system and the mesh's extent, getMeshBox()
 * gives that extent as a box, and transformBox() and intersect() bring another box into the same
 * coordinates and cut it. PlaceGdal keeps GDAL quiet while it lives, yet leaves its last message
 * readable.
 */
#include "ModelPlace.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"
#include "GdalDrivers.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <memory>

PlaceGdal::PlaceGdal()
{
    // A drape or a buildings file may be of any kind.
    registerGdalDrivers(GdalUse::ANY_FILE);
    // Handlers form a stack, popped in the destructor, so these objects must end in the reverse
    // order of their making.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Clears an older message, which getLastError() would otherwise report as the reason for a
    // later failure.
    CPLErrorReset();
}

PlaceGdal::~PlaceGdal()
{
    CPLPopErrorHandler();
}

std::string PlaceGdal::getLastError() const
{
    const char* message = CPLGetLastErrorMsg();
    std::string text = message && *message ? message : "GDAL gave no reason";
    // One line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// A place may be partly filled when this returns false: the coordinate system is set before the
// bed is looked for.
bool describeModelPlace(osg::Group* model, const std::string& crsWkt, ModelPlace* place, std::string* reason)
{
    std::string text = crsWkt;
    if (text.empty() && (!model->getUserValue(KRMScene::CRS_WKT, text) || text.empty()))
        model->getUserValue(KRMScene::CRS_CODE, text);
    if (text.empty())
    {
        *reason = "the model file names no coordinate system: give it with --crs";
        return false;
    }
    // Text only: no file names, no network look-ups.
    if (place->crs.SetFromUserInput(text.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS) !=
        OGRERR_NONE)
    {
        *reason = "the model's coordinate system is not one GDAL knows";
        return false;
    }
    // Some systems, such as EPSG:4326, define latitude first; this keeps x as east, as the boxes
    // expect.
    place->crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    osg::Geode* bed = KRMScene::getBedGeode(model);
    osg::BoundingBox box;
    if (bed)
        for (unsigned int i = 0; i < bed->getNumDrawables(); ++i) box.expandBy(bed->getDrawable(i)->getBoundingBox());
    if (!box.valid())
    {
        *reason = "the model has no bed to lay it on";
        return false;
    }
    place->origin = getModelOrigin(model);
    // The bed's bounds are relative to the origin: -250 to 250 about 500000 becomes 499750 to
    // 500250.
    place->xMin = place->origin.x() + box.xMin();
    place->xMax = place->origin.x() + box.xMax();
    place->yMin = place->origin.y() + box.yMin();
    place->yMax = place->origin.y() + box.yMax();
    place->model = model;
    return true;
}

// Boxes that don't meet come out inverted, such as xMin 20 and xMax 10, which isEmpty() catches.
PlaceBox intersect(const PlaceBox& a, const PlaceBox& b)
{
    PlaceBox c;
    c.xMin = std::max(a.xMin, b.xMin);
    c.yMin = std::max(a.yMin, b.yMin);
    c.xMax = std::min(a.xMax, b.xMax);
    c.yMax = std::min(a.yMax, b.yMax);
    return c;
}

PlaceBox getMeshBox(const ModelPlace& place)
{
    PlaceBox box;
    box.xMin = place.xMin;
    box.yMin = place.yMin;
    box.xMax = place.xMax;
    box.yMax = place.yMax;
    return box;
}

bool transformBox(const OGRSpatialReference& from, const OGRSpatialReference& to, const PlaceBox& box,
                  PlaceBox* out)
{
    std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&from, &to));
    if (!transform) return false;
    // The edges densified: a rectangle of another system is curved here.
    return transform->TransformBounds(box.xMin, box.yMin, box.xMax, box.yMax, &out->xMin, &out->yMin, &out->xMax,
                                      &out->yMax, 21) != 0 &&
           std::isfinite(out->xMin) && std::isfinite(out->yMin) && std::isfinite(out->xMax) &&
           std::isfinite(out->yMax);
}

// The share is held between 0 and 1 first: 0.379 gives "37 %", 1.2 gives "100 %".
std::string describeShare(double share)
{
    int percent = static_cast<int>(std::floor(std::max(0.0, std::min(share, 1.0)) * 100.0));
    if (percent == 100 && share < 1.0) percent = 99;
    return std::to_string(percent) + " %";
}
