// Vector layers of a raster map through GDAL: the flooded area's polygons
// (its cells at or above the wet threshold, polygonised, holes kept), each
// with its area, and the depth's contour lines (GDAL's contour generator)
// with their depth. The format is the file's extension's: GeoPackage
// (.gpkg), GeoJSON (.geojson, .json) or Shapefile (.shp, with its .shx, .dbf
// and .prj beside it). GDAL writes the layer in memory; each file is then
// written under a temporary name and renamed (OutputFile).
#ifndef KRM_VECTOR_LAYER_WRITER_H
#define KRM_VECTOR_LAYER_WRITER_H 1

#include "MapRaster.h"

#include <string>

// The attributes the layers carry.
const char* const OUTLINE_AREA_FIELD = "area";
const char* const CONTOUR_DEPTH_FIELD = "depth";

// The most contour levels a layer has: a typo's bound.
const size_t MAX_CONTOUR_LEVELS = 10000;

// GDAL's driver for the file's extension; empty for another extension.
std::string getVectorDriverName(const std::string& path);

// The files a layer at the path is written as: the path, and a Shapefile's
// companions beside it.
std::vector<std::string> listVectorLayerFiles(const std::string& path);

// wkt empty: no coordinate system. false with one line of reason.
bool writeOutline(const MapRaster& raster, float nodata, double threshold, const std::string& wkt,
                  const std::string& path, std::string* error);

// The contours at interval, 2 interval, ... up to the deepest value; false
// with one line of reason (more than MAX_CONTOUR_LEVELS levels among them).
bool writeContours(const MapRaster& raster, float nodata, double interval, const std::string& wkt,
                   const std::string& path, std::string* error);

#endif
