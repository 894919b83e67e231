/*
 * Turns the classic header, read once in the constructor, into row counts and the name of the
 * first mesh variable found cut, and reads the file's variables for callers that hold an open
 * netCDF id. The counts are fixed from then on, so a file that has grown needs a new object. Each
 * read takes the netCDF lock itself and returns netCDF's status as it is, leaving messages and the
 * decoding of values to the caller.
 */
#include "KRMKrmLayout.h"
#include "NetcdfLock.h"

#include <netcdf.h>

#include <cstdint>

namespace
{
    // A count at or above ALL_ROWS becomes ALL_ROWS, so the cast cannot drop high bits where
    // size_t is narrower than 64 bits.
    size_t rows(uint64_t count)
    {
        return count < KRMFileLayout::ALL_ROWS ? static_cast<size_t>(count) : KRMFileLayout::ALL_ROWS;
    }
}

// KRMReader::readModel pairs these by index with its ids for volumes, vertices, points and steps:
// a changed order here must be changed there too.
const char* const KRMKrmLayout::DIMENSIONS[4] = {"number_of_volumes", "number_of_vertices", "number_of_points",
                                                 "number_of_timesteps"};

KRMKrmLayout::KRMKrmLayout(const std::string& path):
    _classic(false),
    _completeWaterRows(ALL_ROWS),
    _begunWaterRows(ALL_ROWS),
    _completeTimes(ALL_ROWS)
{
    // Only the classic formats read short: a netCDF-4 file cut short fails
    // to open, and its rows are all there.
    _classic = _header.read(path);
    // The counts stay at ALL_ROWS and the cut part stays empty, which callers take as a whole
    // file.
    if (!_classic) return;
    for (Part part : {POINT_X, POINT_Y, BED, TRIANGLES})
    {
        const char* name = getName(part);
        if (_header.hasVariable(name) && !_header.isComplete(name))
        {
            _cutMeshPart = name;
            break;
        }
    }
    const char* water = getName(WATER);
    if (_header.hasVariable(water))
    {
        // The reader sizes the scene by the begun rows, while the probe reads no further than the
        // complete ones.
        _completeWaterRows = rows(_header.getCompleteRows(water));
        _begunWaterRows = rows(_header.getBegunRows(water));
    }
    const char* time = getName(TIME);
    if (_header.hasVariable(time)) _completeTimes = rows(_header.getCompleteRows(time));
}

const char* KRMKrmLayout::getName(Part part) const
{
    switch (part)
    {
        case POINT_X: return "x";
        case POINT_Y: return "y";
        case BED: return "z";
        case TRIANGLES: return "volumes";
        case TIME: return "time";
        case WATER: return "stage";
    }
    return "";
}

int KRMKrmLayout::readPointValues(int ncid, int varid, double* values) const
{
    NetcdfLock lock;
    return nc_get_var_double(ncid, varid, values);
}

int KRMKrmLayout::readTriangles(int ncid, int varid, int* corners) const
{
    // Stored from 0, as the reader counts them.
    NetcdfLock lock;
    return nc_get_var_int(ncid, varid, corners);
}

int KRMKrmLayout::readWaterRow(int ncid, int varid, size_t step, size_t points, float* row, double* stored) const
{
    size_t start[2] = {step, 0};
    size_t count[2] = {1, points};
    ptrdiff_t stride[2] = {1, 1};
    NetcdfLock lock;
    // The caller picks the type by the pointer: with row set, stored is not touched; with row
    // null, stored must have room for the points.
    if (row) return nc_get_vars_float(ncid, varid, start, count, stride, row);
    return nc_get_vars_double(ncid, varid, start, count, stride, stored);
}

int KRMKrmLayout::readWaterSeries(int ncid, int varid, size_t point, size_t steps, float* plain,
                                  double* stored) const
{
    // One value a row: netCDF reads the column strided through the records.
    size_t start[2] = {0, point};
    size_t count[2] = {steps, 1};
    NetcdfLock lock;
    if (plain) return nc_get_vara_float(ncid, varid, start, count, plain);
    return nc_get_vara_double(ncid, varid, start, count, stored);
}

int KRMKrmLayout::readTimes(int ncid, int varid, size_t first, size_t count, double* values) const
{
    size_t start[1] = {first};
    size_t length[1] = {count};
    NetcdfLock lock;
    return nc_get_vara_double(ncid, varid, start, length, values);
}
