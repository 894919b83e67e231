// --geotiff: the whole-run map of a loaded model written as a GeoTIFF, no
// window needed. The map's values come from the sequence (KRMSceneLayout.h);
// a streamed scene is driven by update traversals until its pass has made
// them.
#ifndef KRM_GEOTIFF_EXPORT_H
#define KRM_GEOTIFF_EXPORT_H 1

#include "GeoTiffOptions.h"
#include "GeoTiffWriter.h"

#include <osg/Node>

#include <ostream>
#include <string>

// The value of the cells outside the mesh and where the water never came.
const float GEOTIFF_NODATA = -9999.0f;

// The raster's cells at most: GDAL counts them in 32 bits.
const size_t GEOTIFF_MAX_CELLS = size_t(1) << 31;

// The map the options name as a raster, with what it holds, its
// coordinate system (empty for none) and the line that says there is none,
// and the wet threshold it was made with.
struct GeoTiffRaster
{
    MapRaster raster;
    RasterMeaning meaning;
    std::string wkt, note;
    double wetThreshold = 0.01;
};

// The raster of the scene at root; false after one line, starting with
// failure, that says why.
bool makeGeoTiffRaster(osg::Node* root, const GeoTiffOptions& options, const std::string& failure, std::ostream& out,
                       GeoTiffRaster* made);

// Writes the map of the scene at root; the exit status (0, or 1 after one
// line that says why, with nothing left at the path).
int runGeoTiffExport(osg::Node* root, const GeoTiffOptions& options, const std::string& app, std::ostream& out);

#endif
