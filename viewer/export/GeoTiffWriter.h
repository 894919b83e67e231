// Writes a raster map as a single-band Float32 GeoTIFF through GDAL: tiled,
// DEFLATE-compressed, its nodata value declared, north up. Written under a
// temporary name and renamed when complete (OutputFile), so that nothing is
// left under the name given when it fails.
#ifndef KRM_GEOTIFF_WRITER_H
#define KRM_GEOTIFF_WRITER_H 1

#include "MapRaster.h"

#include <string>
#include <utility>
#include <vector>

// What a raster holds, as a GIS shows it: the band's description and unit,
// and the dataset's items (the model file, the wet threshold, the time
// reference, ...), each a name and its text.
struct RasterMeaning
{
    std::string description;
    std::string unit;
    std::vector<std::pair<std::string, std::string> > items;
};

// The coordinate system a --crs text names (EPSG:N, or well-known text), as
// well-known text; false with the reason when GDAL cannot read it.
bool readCoordinateSystemText(const std::string& text, std::string* wkt, std::string* error);

// wkt empty: no coordinate system. false with one line of reason.
bool writeGeoTiff(const MapRaster& raster, float nodata, const std::string& wkt, const std::string& path,
                  std::string* error, const RasterMeaning* meaning = 0);

#endif
