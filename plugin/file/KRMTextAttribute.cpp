#include "KRMTextAttribute.h"
#include "KRMFileLayout.h"

#include <netcdf.h>

#include <cstring>
#include <vector>

namespace
{
    // A coordinate system's text runs to a few kilobytes.
    const size_t MAX_WKT_LENGTH = 64 * 1024;
    const size_t MAX_NAME_LENGTH = NC_MAX_NAME;
}

bool readTextAttribute(int ncid, int varid, const char* name, size_t maxLength, std::string& text)
{
    nc_type type = NC_NAT;
    size_t length = 0;
    if (nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR) return false;
    if (type == NC_CHAR && length <= maxLength)
    {
        std::vector<char> chars(length + 1, '\0');
        if (nc_get_att_text(ncid, varid, name, chars.data()) != NC_NOERR) return false;
        text = chars.data();
        return true;
    }
    if (type == NC_STRING && length == 1)
    {
        char* value = 0;
        bool ok = nc_get_att_string(ncid, varid, name, &value) == NC_NOERR && value &&
                  std::strlen(value) <= maxLength;
        if (ok) text = value;
        if (value) nc_free_string(1, &value);
        return ok;
    }
    return false;
}

std::string readCoordinateSystem(int ncid, const KRMFileLayout& layout)
{
    for (KRMFileLayout::Part part : {KRMFileLayout::WATER, KRMFileLayout::BED, KRMFileLayout::POINT_X,
                                     KRMFileLayout::POINT_Y})
    {
        const char* variable = layout.getName(part);
        int varid = 0;
        std::string mapping;
        if (nc_inq_varid(ncid, variable, &varid) != NC_NOERR ||
            !readTextAttribute(ncid, varid, "grid_mapping", MAX_NAME_LENGTH, mapping))
            continue;
        int mappingid = 0;
        std::string wkt;
        if (nc_inq_varid(ncid, mapping.c_str(), &mappingid) != NC_NOERR) return std::string();
        if (readTextAttribute(ncid, mappingid, "crs_wkt", MAX_WKT_LENGTH, wkt) && !wkt.empty()) return wkt;
        if (readTextAttribute(ncid, mappingid, "spatial_ref", MAX_WKT_LENGTH, wkt) && !wkt.empty()) return wkt;
        return std::string();
    }
    return std::string();
}
