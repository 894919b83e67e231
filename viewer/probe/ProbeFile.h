// The receptors a client cares about (buildings, gauges) from a file: a CSV
// table with a header naming its name, x and y columns (other columns are
// allowed), or a layer of points in any vector format GDAL reads
// (GeoPackage, GeoJSON, Shapefile), named by its "name" field, else its
// first text field, else numbered.
#ifndef KRM_PROBE_FILE_H
#define KRM_PROBE_FILE_H 1

#include "ProbePlace.h"

#include <cstddef>
#include <string>
#include <vector>

// The most points one file may give: a table of receptors, not a mesh.
const std::size_t PROBE_FILE_MAX_POINTS = 100000;

// Appends the file's points to places, in the file's order; false with one
// line of reason, naming the file (and the line or the feature), and
// nothing appended, when it cannot be read as receptors.
bool readProbeFile(const std::string& path, std::vector<ProbePlace>* places, std::string* error);

#endif
