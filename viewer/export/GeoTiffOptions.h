// What --geotiff writes: a whole-run map of the model as a GeoTIFF raster
// (the command line's --geotiff, --cell and --crs, read with the viewer's
// other options).
#ifndef KRM_GEOTIFF_OPTIONS_H
#define KRM_GEOTIFF_OPTIONS_H 1

#include "HazardMap.h"
#include "MapKinds.h"

#include <string>
#include <vector>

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
    // --grid-origin: the grid's corner on whole multiples of the cell.
    bool gridOrigin = false;
    // The model files as named, in order, which the raster names.
    std::vector<std::string> modelFiles;
    // The hazard map's scheme (--hazard) and debris factor (-O debris=).
    HazardSettings hazard;
    // --outline and --contours (with --contour-interval): the flooded area
    // and the depth's contours as vector layers, of the maximum depth or of
    // the step (from 0) when atStep.
    std::string outlinePath, contoursPath;
    double contourInterval = 0.0;
    bool atStep = false;
    unsigned int step = 0;
};

// The map a --geotiff word names (a map's word, or a differenced map's word
// and "-difference": listGeoTiffMapWords); false for any other.
bool readGeoTiffMapWord(const std::string& word, MapKind* map, bool* difference);

// Whether the map written is of two runs: a difference of their maps, or a
// map that is itself of two runs (the bed difference).
bool isGeoTiffOfTwoRuns(const GeoTiffOptions& options);

#endif
