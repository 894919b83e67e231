// What --geotiff writes: a whole-run map of the model as a GeoTIFF raster
// (the command line's --geotiff, --cell and --crs, read with the viewer's
// other options).
#ifndef KRM_GEOTIFF_OPTIONS_H
#define KRM_GEOTIFF_OPTIONS_H 1

#include <string>

struct GeoTiffOptions
{
    // The differences are run 2 minus run 1 of two files on one mesh.
    enum Map
    {
        NONE, MAX_DEPTH, MAX_STAGE, ARRIVAL, DURATION, TIME_OF_MAX, MAX_DEPTH_DIFFERENCE, ARRIVAL_DIFFERENCE,
        BED_DIFFERENCE
    };
    Map map = NONE;
    std::string path;
    // The side of a cell, in the file's units; 0 until given.
    double cell = 0.0;
    // As given: EPSG:N or well-known text; empty for the file's own.
    std::string crs;
};

// The map a --geotiff word names (max-depth, max-stage, arrival, duration,
// time-of-max, max-depth-difference, arrival-difference, bed-difference);
// NONE for any other.
GeoTiffOptions::Map getGeoTiffMap(const std::string& word);

// The scene's name of the map's values (KRMSceneLayout.h); for a difference,
// that of the map subtracted; null for the bed's, which is no map.
const char* getGeoTiffMapArray(GeoTiffOptions::Map map);

// Whether the map is the difference of two runs.
bool isGeoTiffDifference(GeoTiffOptions::Map map);

#endif
