/*
 * Makes one depth raster and draws the outline, the contours or both from it, so the two layers
 * share a grid. The raster comes first, then the outline, then the contours, and the first failure
 * ends the run with status 1. An outline already written stays when the contours fail.
 */
#include "VectorLayerExport.h"
#include "GeoTiffExport.h"
#include "VectorLayerWriter.h"

bool hasVectorLayers(const GeoTiffOptions& options)
{
    return !options.outlinePath.empty() || !options.contoursPath.empty();
}

int runVectorLayerExport(osg::Node* root, const GeoTiffOptions& options, bool sayNoCrs, const std::string& app,
                         std::ostream& out)
{
    const std::string& first = options.outlinePath.empty() ? options.contoursPath : options.outlinePath;
    // The options are copied so that a map or difference chosen for a GeoTIFF does not reach the
    // layers, which need plain depths; the other settings carry over.
    GeoTiffOptions depth = options;
    depth.map = MAX_DEPTH_MAP;
    depth.difference = false;
    GeoTiffRaster made;
    if (!makeGeoTiffRaster(root, depth, app + ": cannot write " + first + ": ", out, &made)) return 1;

    std::string error;
    if (!options.outlinePath.empty() &&
        !writeOutline(made.raster, GEOTIFF_NODATA, made.wetThreshold, made.wkt, options.outlinePath, &error))
    {
        out << app << ": " << error << std::endl;
        return 1;
    }
    if (!options.contoursPath.empty() &&
        !writeContours(made.raster, GEOTIFF_NODATA, options.contourInterval, made.wkt, options.contoursPath, &error))
    {
        out << app << ": " << error << std::endl;
        return 1;
    }
    if (sayNoCrs && !made.note.empty())
    {
        std::string paths = options.outlinePath;
        if (!options.contoursPath.empty()) paths += (paths.empty() ? "" : ", ") + options.contoursPath;
        out << app << ": " << paths << ": " << made.note << std::endl;
    }
    return 0;
}
