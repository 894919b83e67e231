#ifndef KRM_TEXT_ATTRIBUTE_H
#define KRM_TEXT_ATTRIBUTE_H 1

#include <cstddef>
#include <string>

class KRMFileLayout;

// A text attribute of a variable (NC_GLOBAL for the file's), stored as
// characters or as one string, of at most maxLength characters; false, with
// text untouched, when there is none or it is anything else. The caller
// holds the netCDF lock.
bool readTextAttribute(int ncid, int varid, const char* name, size_t maxLength, std::string& text);

// The file's coordinate system as well-known text: the crs_wkt, else the
// spatial_ref, of the CF grid_mapping variable that the water, the bed, x or
// y (the first that names one) names. Empty when there is none. code, when
// given, gets that variable's EPSG code as "EPSG:N" (from an epsg, EPSG,
// EPSG_code or epsg_code attribute, a number or a text of N, "EPSG:N"),
// empty when it has none or one of another form. The caller holds the
// netCDF lock.
std::string readCoordinateSystem(int ncid, const KRMFileLayout& layout, std::string* code = 0);

#endif
