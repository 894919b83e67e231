// --outline and --contours: the flooded area and the depth's contours of a
// loaded model as vector layers, no window needed. Both are made from the
// depth raster the GeoTIFF of max-depth would hold (at --cell, on the same
// grid), or of the step asked for, so that they line up with it in a GIS.
#ifndef KRM_VECTOR_LAYER_EXPORT_H
#define KRM_VECTOR_LAYER_EXPORT_H 1

#include "GeoTiffOptions.h"

#include <osg/Node>

#include <ostream>
#include <string>

// Whether the options ask for a layer.
bool hasVectorLayers(const GeoTiffOptions& options);

// Writes the layers the options ask for; the exit status (0, or 1 after one
// line that says why, with nothing left at the path that failed). A model
// without a coordinate system is said once, unless sayNoCrs is false (the
// GeoTIFF of the same run has said it).
int runVectorLayerExport(osg::Node* root, const GeoTiffOptions& options, bool sayNoCrs, const std::string& app,
                         std::ostream& out);

#endif
