// What --geotiff writes: a whole-run map of the model as a GeoTIFF raster
// (the command line's --geotiff, --cell and --crs, read with the viewer's
// other options).
#ifndef KRM_GEOTIFF_OPTIONS_H
#define KRM_GEOTIFF_OPTIONS_H 1

#include "MapKinds.h"

#include <string>

struct GeoTiffOptions
{
    // NO_MAP until --geotiff is given.
    MapKind map = NO_MAP;
    // Run 2 minus run 1 of the map, of two files on one mesh.
    bool difference = false;
    std::string path;
    // The side of a cell, in the file's units; 0 until given.
    double cell = 0.0;
    // --crs (EPSG:N or well-known text) as GDAL writes it; empty for the
    // file's own.
    std::string crsWkt;
};

// The map a --geotiff word names (a map's word, or a differenced map's word
// and "-difference": listGeoTiffMapWords); false for any other.
bool readGeoTiffMapWord(const std::string& word, MapKind* map, bool* difference);

// Whether the map written is of two runs: a difference of their maps, or a
// map that is itself of two runs (the bed difference).
bool isGeoTiffOfTwoRuns(const GeoTiffOptions& options);

#endif
