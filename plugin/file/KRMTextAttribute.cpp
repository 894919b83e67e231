/*
 * Reads text attributes from netCDF and follows them to the coordinate system of a mesh file.
 * readCoordinateSystem goes from a data variable to the grid mapping variable it names, then takes
 * the EPSG code and the well-known text from there. A code passes through normaliseEpsgCode
 * whether it was stored as a number or as text, so callers see one form. Nothing is kept between
 * calls, and no function here takes the netCDF lock itself.
 */
#include "KRMTextAttribute.h"
#include "KRMFileLayout.h"

#include <netcdf.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
    // A coordinate system's text runs to a few kilobytes.
    const size_t MAX_WKT_LENGTH = 64 * 1024;
    const size_t MAX_NAME_LENGTH = NC_MAX_NAME;
    // EPSG codes run to five digits; a few more leave room.
    const size_t MAX_CODE_DIGITS = 9;

    // "EPSG:N" from N or "EPSG:N" (any case, blanks around); empty for any
    // other text, so that what reaches GDAL is a code and nothing else.
    std::string normaliseEpsgCode(std::string text)
    {
        const size_t first = text.find_first_not_of(" \t");
        const size_t last = text.find_last_not_of(" \t");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        std::string prefix = text.substr(0, 5);
        for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Blanks are trimmed only around the whole text, so "EPSG: 28992" fails the digit test
        // below.
        if (prefix == "EPSG:") text = text.substr(5);
        if (text.empty() || text.size() > MAX_CODE_DIGITS) return std::string();
        for (char c : text)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::string();
        // Leading zeros are dropped and a code of zeros alone is refused: " epsg:0028992 " becomes
        // "EPSG:28992".
        const size_t nonZero = text.find_first_not_of('0');
        if (nonZero == std::string::npos) return std::string();
        return "EPSG:" + text.substr(nonZero);
    }

    // The grid mapping's EPSG code, as a number or a text attribute.
    std::string readEpsgCode(int ncid, int varid)
    {
        // The first of these attributes that exists decides: if its value is unusable the result
        // is empty, and the later names are not tried.
        for (const char* name : {"epsg", "EPSG", "EPSG_code", "epsg_code"})
        {
            nc_type type = NC_NAT;
            size_t length = 0;
            if (nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR) continue;
            std::string text;
            if (type == NC_CHAR || type == NC_STRING)
            {
                if (!readTextAttribute(ncid, varid, name, MAX_NAME_LENGTH, text)) return std::string();
                return normaliseEpsgCode(text);
            }
            long long number = 0;
            if (length != 1 || type == NC_FLOAT || type == NC_DOUBLE ||
                nc_get_att_longlong(ncid, varid, name, &number) != NC_NOERR || number <= 0)
                return std::string();
            // Not std::to_string: its digit table is a unique symbol, and
            // one of those keeps the plug-in from ever unloading.
            char digits[32];
            std::snprintf(digits, sizeof digits, "%lld", number);
            return normaliseEpsgCode(digits);
        }
        return std::string();
    }
}

bool readTextAttribute(int ncid, int varid, const char* name, size_t maxLength, std::string& text)
{
    nc_type type = NC_NAT;
    size_t length = 0;
    if (nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR) return false;
    if (type == NC_CHAR && length <= maxLength)
    {
        // netCDF does not end character attributes with a zero, so one extra byte is kept for it.
        // The assignment below also stops at the first zero inside the text.
        std::vector<char> chars(length + 1, '\0');
        if (nc_get_att_text(ncid, varid, name, chars.data()) != NC_NOERR) return false;
        text = chars.data();
        return true;
    }
    if (type == NC_STRING && length == 1)
    {
        // The library allocates this string, so it is freed on every path that got one, even when
        // it is too long to accept.
        char* value = 0;
        bool ok = nc_get_att_string(ncid, varid, name, &value) == NC_NOERR && value &&
                  std::strlen(value) <= maxLength;
        if (ok) text = value;
        if (value) nc_free_string(1, &value);
        return ok;
    }
    return false;
}

std::string readCoordinateSystem(int ncid, const KRMFileLayout& layout, std::string* code)
{
    if (code) code->clear();
    // The first part with a readable grid_mapping settles the search, even when the variable it
    // names does not exist or holds no text.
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
        if (code) *code = readEpsgCode(ncid, mappingid);
        if (readTextAttribute(ncid, mappingid, "crs_wkt", MAX_WKT_LENGTH, wkt) && !wkt.empty()) return wkt;
        if (readTextAttribute(ncid, mappingid, "spatial_ref", MAX_WKT_LENGTH, wkt) && !wkt.empty()) return wkt;
        return std::string();
    }
    return std::string();
}
