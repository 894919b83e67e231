// Where a model lies, for what is laid on it: its coordinate system (the
// --crs text, else the model file's own well-known text, else its EPSG
// code), its origin and the extent of its mesh in the file's coordinates.
// And the GDAL calls the drape and the buildings share.
#ifndef KRM_MODEL_PLACE_H
#define KRM_MODEL_PLACE_H 1

#include <osg/Group>
#include <osg/Vec3d>

#include <ogr_spatialref.h>

#include <string>

struct ModelPlace
{
    OGRSpatialReference crs;          // x east, y north, as the file has them
    osg::Vec3d origin;                // taken off the scene's x and y
    double xMin = 0.0, yMin = 0.0, xMax = 0.0, yMax = 0.0;   // the mesh's, file coordinates
    osg::ref_ptr<osg::Group> model;   // its root
};

// False with the reason in words (no coordinate system, no bed).
bool describeModelPlace(osg::Group* model, const std::string& crsWkt, ModelPlace* place, std::string* reason);

// A rectangle in the model's coordinates.
struct PlaceBox
{
    double xMin = 0.0, yMin = 0.0, xMax = 0.0, yMax = 0.0;
    bool isEmpty() const { return !(xMax > xMin && yMax > yMin); }
    double area() const { return isEmpty() ? 0.0 : (xMax - xMin) * (yMax - yMin); }
};
PlaceBox intersect(const PlaceBox& a, const PlaceBox& b);
PlaceBox getMeshBox(const ModelPlace& place);

// The box of the rectangle of another system in the model's, false when
// it cannot be transformed.
bool transformBox(const OGRSpatialReference& from, const OGRSpatialReference& to, const PlaceBox& box,
                  PlaceBox* out);

// GDAL's drivers registered, once; the forms of GDAL input that would run
// code (a VRT's Python pixel functions) turned off. GDAL's own messages
// are kept off the console while one lives: they are ours to word.
class PlaceGdal
{
public:
    PlaceGdal();
    ~PlaceGdal();
    std::string getLastError() const;
};

// The share of the mesh's box covered, as "37 %" (rounded down, so that a
// partial overlap never reads as 100 %).
std::string describeShare(double share);

#endif
