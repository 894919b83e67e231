// A whole-run map's value inside one triangle of the mesh, linear in it from
// the values at its corners: what a GeoTIFF's cell takes at its centre, what
// the map surface draws and what a probe on a map reads.
#ifndef KRM_MAP_SAMPLE_H
#define KRM_MAP_SAMPLE_H 1

#include "SceneArrays.h"

#include <osg/Array>

#include <vector>

// What the values of a map are, for the interpolation.
enum MapValueKind
{
    // Every corner counts, dry ones at their value (depth 0, time 0 wet).
    MAP_ALL_CORNERS,
    // Only the corners ever wet count, their weights scaled to add up to 1:
    // a level or a time has no value at a dry corner.
    MAP_WET_CORNERS
};

// The barycentric weights of the point in the triangle of the corners;
// false when it lies outside (a point on an edge, to a tolerance relative to
// the triangle's size, is in) or the triangle has no area.
bool getTriangleWeights(const double x[3], const double y[3], double px, double py, double weights[3]);

// The value the weights give from the corners k (indices into values and
// wet); NaN when no corner ever wet has a weight.
double interpolateMapValue(const unsigned int k[3], const double weights[3], const MapValues& values,
                           const std::vector<bool>& wet, MapValueKind kind);

// The map's value at the point (the scene's coordinates) from the first
// triangle that holds it, as a raster's cell takes it; false outside the
// mesh, NaN in a triangle no water reached.
bool sampleMap(const osg::Vec3Array& vertices, const MeshIndices& indices,
               const MapValues& values, const std::vector<bool>& wet, MapValueKind kind, double x, double y,
               double* value);

#endif
