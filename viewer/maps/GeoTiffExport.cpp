#include "GeoTiffExport.h"
#include "GeoTiffWriter.h"
#include "KRMSceneLayout.h"
#include "MapRaster.h"
#include "SceneMaps.h"

#include <osg/ValueObject>

#include <cmath>
#include <new>
#include <sstream>

namespace
{
    // The --crs text, else the file's own, else none; the line that says
    // which, when it is not the one asked for.
    bool chooseCoordinateSystem(osg::Node* root, const GeoTiffOptions& options, std::string* wkt,
                                std::string* note, std::string* error)
    {
        if (!options.crs.empty()) return readCoordinateSystemText(options.crs, wkt, error);
        std::string own;
        if (!root->getUserValue(KRMScene::CRS_WKT, own) || own.empty())
        {
            *note = "no coordinate system: the model file names none and --crs was not given";
            return true;
        }
        std::string reason;
        if (!readCoordinateSystemText(own, wkt, &reason))
        {
            *note = "no coordinate system: GDAL cannot read the model file's (" + reason + ")";
            wkt->clear();
        }
        return true;
    }
}

int runGeoTiffExport(osg::Node* root, const GeoTiffOptions& options, const std::string& app, std::ostream& out)
{
    const std::string failure = app + ": cannot write " + options.path + ": ";
    osg::Sequence* sequence = KRMScene::getSequence(root);
    osg::ref_ptr<osg::Vec3Array> vertices;
    std::vector<unsigned int> indices;
    if (!sequence || !readMesh(root, &vertices, &indices))
    {
        out << failure << "the model is not a flood-model scene (one .krm file is needed)" << std::endl;
        return 1;
    }
    if (!waitForMaps(root, sequence))
    {
        out << failure << "the model's whole-run maps could not be made" << std::endl;
        return 1;
    }

    const size_t npoints = vertices->size();
    std::vector<double> values, arrival;
    if (!readMapValues(sequence, getGeoTiffMapArray(options.map), npoints, &values) ||
        !readMapValues(sequence, KRMScene::ARRIVAL_TIME, npoints, &arrival))
    {
        out << failure << "the model's maps do not match its mesh" << std::endl;
        return 1;
    }
    std::vector<bool> wet(npoints);
    for (size_t i = 0; i < npoints; ++i) wet[i] = !std::isnan(arrival[i]);

    osg::BoundingBox box;
    for (const osg::Vec3& vertex : *vertices) box.expandBy(vertex);
    size_t columns = 0, rows = 0;
    std::string error;
    if (npoints == 0 ||
        !sizeMapRaster(box.xMax() - box.xMin(), box.yMax() - box.yMin(), options.cell, GEOTIFF_MAX_CELLS, &columns,
                       &rows, &error))
    {
        out << failure << (npoints == 0 ? std::string("the mesh has no points") : error) << std::endl;
        return 1;
    }

    std::string wkt, note;
    if (!chooseCoordinateSystem(root, options, &wkt, &note, &error))
    {
        out << app << ": --crs " << options.crs << ": " << error << std::endl;
        return 1;
    }

    osg::Vec3d origin;
    root->getUserValue(KRMScene::ORIGIN, origin);
    // Depths and durations are 0 at a dry corner; levels and times have
    // none there.
    const MapValueKind kind = options.map == GeoTiffOptions::MAX_DEPTH || options.map == GeoTiffOptions::DURATION
                                  ? MAP_ALL_CORNERS : MAP_WET_CORNERS;
    MapRaster raster;
    try
    {
        rasteriseMap(*vertices, indices, values, wet, kind, origin, options.cell, columns, rows, GEOTIFF_NODATA, &raster);
    }
    catch (const std::bad_alloc&)
    {
        out << failure << "not enough memory for a raster of " << columns << " x " << rows << " cells" << std::endl;
        return 1;
    }
    if (!writeGeoTiff(raster, GEOTIFF_NODATA, wkt, options.path, &error))
    {
        out << app << ": " << error << std::endl;
        return 1;
    }
    if (!note.empty()) out << app << ": " << options.path << ": " << note << std::endl;
    return 0;
}
