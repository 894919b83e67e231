#ifndef KRM_VALUE_CODING_H
#define KRM_VALUE_CODING_H 1

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

// A double as the nearest float, infinite beyond float's range (where a
// plain conversion is undefined).
inline float narrowToFloat(double value)
{
    if (std::fabs(value) > static_cast<double>(FLT_MAX) * (1.0 + DBL_EPSILON))
        return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// How a variable's stored values become model values, by the conventions
// netCDF users rely on (CF): _FillValue, missing_value and valid_range /
// valid_min / valid_max mark missing values, compared with the stored
// values; scale_factor and add_offset unpack the rest. A variable without a
// _FillValue uses netCDF's default fill value for its type (bytes and chars
// have none). The attributes are read once; the tests are then plain
// arithmetic that needs no lock. A missing_value list of any length is kept
// sorted, so that each test is a binary search: a list of a million values
// must not cost a million comparisons per value.
class KRMValueCoding
{
public:
    KRMValueCoding();

    // Reads the variable's type and attributes; gives the first netCDF
    // error, NC_NOERR when all went well. Takes the netCDF lock for its reads
    // only: the caller should not hold it, so that the sorting is done after
    // it is released.
    int read(int ncid, int varid);

    // Why no stored value can be decoded (a scale_factor or add_offset that
    // is not a finite number: every value unpacks to NaN or infinity), or
    // empty.
    std::string getProblem() const;
    bool hasProblem() const { return _packed && !(std::isfinite(_scale) && std::isfinite(_offset)); }

    // Not packed: netCDF's conversion to float gives the values, and the
    // missing test compares with the markers as floats.
    bool isPlainFloat() const { return !_packed; }

    bool isMissing(double stored) const;
    bool isMissing(float stored) const;

    // For a finite float value, isMissing is stored == getFillFloat() (when
    // there is a fill value) alone: no list and no valid range. A row's loop
    // can then test each value inline.
    bool marksFillOnly() const { return _missingFloats.empty() && !_hasMin && !_hasMax; }
    bool hasFill() const { return _hasFill; }
    float getFillFloat() const { return _fillFloat; }
    double unpack(double stored) const { return _packed ? stored * _scale + _offset : stored; }

protected:
    int readAttributes(int ncid, int varid);

    bool _hasFill;
    double _fill;
    // Sorted; a NaN marker is kept as a flag, since it sorts nowhere.
    std::vector<double> _missingValues;
    bool _missingNaN;
    bool _hasMin;
    double _validMin;
    bool _hasMax;
    double _validMax;
    bool _packed;
    double _scale;
    double _offset;
    // The markers rounded as netCDF rounds a stored double to float.
    float _fillFloat;
    std::vector<float> _missingFloats;
};

#endif
