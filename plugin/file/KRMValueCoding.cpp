/*
 * Reads the netCDF attributes that say which stored values of a variable count as missing and how
 * they are packed, then tests single values against them. Attributes are fetched as doubles under
 * the netCDF lock; the missing-value list is then cleaned, sorted and copied in float precision
 * outside it. The two isMissing overloads rely on that preparation, so read has to succeed before
 * they give meaningful answers. Errors travel back as netCDF status codes, while an absent
 * attribute is not an error.
 */
#include "KRMValueCoding.h"

#include <netcdf.h>

#include "NetcdfLock.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Returns false without touching fill when the type has no usable default, so the result has
    // to be checked before fill is used.
    bool defaultFill(nc_type type, double& fill)
    {
        switch (type)
        {
            case NC_SHORT: fill = NC_FILL_SHORT; return true;
            case NC_USHORT: fill = NC_FILL_USHORT; return true;
            case NC_INT: fill = NC_FILL_INT; return true;
            case NC_UINT: fill = NC_FILL_UINT; return true;
            case NC_INT64: fill = static_cast<double>(NC_FILL_INT64); return true;
            case NC_UINT64: fill = static_cast<double>(NC_FILL_UINT64); return true;
            case NC_FLOAT: fill = NC_FILL_FLOAT; return true;
            case NC_DOUBLE: fill = NC_FILL_DOUBLE; return true;
            default: return false;   // bytes: the default fill is a valid value
        }
    }

    // A numeric attribute's values; none when it is absent or text.
    int readNumbers(int ncid, int varid, const char* name, std::vector<double>& values)
    {
        values.clear();
        nc_type type = NC_NAT;
        size_t length = 0;
        int status = nc_inq_att(ncid, varid, name, &type, &length);
        if (status == NC_ENOTATT) return NC_NOERR;
        if (status != NC_NOERR) return status;
        // Asking netCDF for text as doubles would fail, so such an attribute is treated like an
        // absent one: success with an empty list.
        if (type == NC_CHAR || type == NC_STRING || type > NC_MAX_ATOMIC_TYPE || length == 0) return NC_NOERR;
        values.resize(length);
        status = nc_get_att_double(ncid, varid, name, values.data());
        // A value out of a double's range is no value we could compare with.
        if (status == NC_ERANGE) status = NC_NOERR;
        if (status != NC_NOERR) values.clear();
        return status;
    }
}

// Scale 1 and offset 0 are neutral, so a variable with only one of the two attributes keeps a
// harmless value for the other.
KRMValueCoding::KRMValueCoding():
    _hasFill(false),
    _fill(0.0),
    _missingNaN(false),
    _hasMin(false),
    _validMin(0.0),
    _hasMax(false),
    _validMax(0.0),
    _packed(false),
    _scale(1.0),
    _offset(0.0),
    _fillFloat(0.0f)
{
}

int KRMValueCoding::read(int ncid, int varid)
{
    int status = readAttributes(ncid, varid);
    if (status != NC_NOERR) return status;

    // Without the lock: sorting a long list takes a while.
    _missingNaN = false;
    // NaN has no place in the order that sort and binary_search need, so it moves into a flag:
    // {NaN, 5, -1, 5} ends as _missingNaN true and the list {-1, 5}.
    auto firstNaN = std::remove_if(_missingValues.begin(), _missingValues.end(),
                                   [](double value) { return std::isnan(value); });
    // Has to be taken before the erase, which invalidates firstNaN.
    _missingNaN = firstNaN != _missingValues.end();
    _missingValues.erase(firstNaN, _missingValues.end());
    std::sort(_missingValues.begin(), _missingValues.end());
    _missingValues.erase(std::unique(_missingValues.begin(), _missingValues.end()), _missingValues.end());

    _fillFloat = narrowToFloat(_fill);
    _missingFloats.clear();
    _missingFloats.reserve(_missingValues.size());
    // Narrowing keeps the order; distinct doubles may meet in one float.
    for (double missing : _missingValues) _missingFloats.push_back(narrowToFloat(missing));
    // For example, 0.1 and 0.10000000001 become the same float. The list is still sorted, so equal
    // entries are adjacent, as unique requires.
    _missingFloats.erase(std::unique(_missingFloats.begin(), _missingFloats.end()), _missingFloats.end());
    return NC_NOERR;
}

std::string KRMValueCoding::getProblem() const
{
    if (!hasProblem()) return std::string();
    // When both factors are non-finite, only the scale is reported.
    const bool scale = !std::isfinite(_scale);
    const double value = scale ? _scale : _offset;
    return std::string("its ") + (scale ? "scale_factor" : "add_offset") + " is " +
           (std::isnan(value) ? "not a number" : "infinite") + ", so no stored value can be unpacked";
}

int KRMValueCoding::readAttributes(int ncid, int varid)
{
    // Held across all the attribute reads and released on return, before read starts sorting.
    NetcdfLock lock;
    nc_type type = NC_NAT;
    int status = nc_inq_vartype(ncid, varid, &type);
    if (status != NC_NOERR) return status;

    std::vector<double> values;
    if ((status = readNumbers(ncid, varid, "_FillValue", values)) != NC_NOERR) return status;
    // An explicit _FillValue replaces the type's default; only its first element counts.
    if (!values.empty())
    {
        _hasFill = true;
        _fill = values[0];
    }
    else
    {
        _hasFill = defaultFill(type, _fill);
    }

    if ((status = readNumbers(ncid, varid, "missing_value", _missingValues)) != NC_NOERR) return status;

    if ((status = readNumbers(ncid, varid, "valid_range", values)) != NC_NOERR) return status;
    // A complete valid_range takes precedence, and valid_min and valid_max are then not read. With
    // fewer than two values it is ignored.
    if (values.size() >= 2)
    {
        _hasMin = _hasMax = true;
        _validMin = values[0];
        _validMax = values[1];
    }
    else
    {
        if ((status = readNumbers(ncid, varid, "valid_min", values)) != NC_NOERR) return status;
        if (!values.empty()) { _hasMin = true; _validMin = values[0]; }
        if ((status = readNumbers(ncid, varid, "valid_max", values)) != NC_NOERR) return status;
        if (!values.empty()) { _hasMax = true; _validMax = values[0]; }
    }

    if ((status = readNumbers(ncid, varid, "scale_factor", values)) != NC_NOERR) return status;
    if (!values.empty()) { _packed = true; _scale = values[0]; }
    if ((status = readNumbers(ncid, varid, "add_offset", values)) != NC_NOERR) return status;
    if (!values.empty()) { _packed = true; _offset = values[0]; }
    return NC_NOERR;
}

namespace
{
    // NaN markers match NaN values, which == never does. The list is
    // sorted and holds no NaN; -0 and 0 are equivalent in its order, as
    // they are equal to ==.
    template <typename T>
    bool isMarked(T stored, bool hasFill, T fill, const std::vector<T>& missingValues, bool missingNaN)
    {
        // Settles NaN here, so the binary search never receives one.
        if (std::isnan(stored)) return (hasFill && std::isnan(fill)) || missingNaN;
        if (hasFill && stored == fill) return true;
        return std::binary_search(missingValues.begin(), missingValues.end(), stored);
    }
}

bool KRMValueCoding::isMissing(double stored) const
{
    // The limits are inclusive and apply to the value as stored, before unpacking: with a range of
    // 0 to 100, 100 is kept and 100.5 is missing.
    return isMarked(stored, _hasFill, _fill, _missingValues, _missingNaN) || (_hasMin && stored < _validMin) ||
           (_hasMax && stored > _validMax);
}

bool KRMValueCoding::isMissing(float stored) const
{
    // Markers are compared in float precision, because a stored 0.1f widened to double would not
    // equal a double marker of 0.1. The limits stay doubles.
    return isMarked(stored, _hasFill, _fillFloat, _missingFloats, _missingNaN) || (_hasMin && stored < _validMin) ||
           (_hasMax && stored > _validMax);
}
