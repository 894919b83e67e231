// What a model file must hold to be read: its dimensions and variables (a
// name not found is reported with the names the file has), the shapes of
// its variables, corners inside the mesh, the mesh wholly in the file, and a
// size that fits in the memory available.
#include "KRMClassicLayout.h"
#include "KRMReader.h"
#include "KRMKrmLayout.h"
#include "KRMMemory.h"
#include "KRMNotify.h"
#include "NetcdfLock.h"

#include <netcdf.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <vector>

namespace
{
    // Names listed of what a file has instead; a file of many is cut short.
    const int MAX_LISTED_NAMES = 30;

    // The number of values a variable of this shape holds, or false when the
    // product does not fit in a size_t.
    bool valueCount(const size_t* lengths, int ndims, size_t& count)
    {
        count = 1;
        for (int i = 0; i < ndims; ++i)
        {
            if (__builtin_mul_overflow(count, lengths[i], &count)) return false;
        }
        return true;
    }
}

bool KRMReader::checkNamesFound(bool variables, const char* const* names, size_t count)
{
    // Listed while the file is open: the check closes it on an error.
    bool failed = std::any_of(_status.begin(), _status.end(), [](int status) { return status != NC_NOERR; });
    std::string missing = failed ? describeMissing(variables, names, count) : std::string();
    if (!checkNetcdfStatus()) return true;
    // netCDF's own text first, as ever; then what a writer would rename.
    if (!missing.empty()) krmNotify(osg::WARN, *_filename + ": " + missing);
    return false;
}

std::string KRMReader::describeMissing(bool variables, const char* const* names, size_t count) const
{
    NetcdfLock lock;
    const char* kind = variables ? "variable" : "dimension";
    std::ostringstream line;
    size_t missing = 0;
    for (size_t i = 0; i < count; ++i)
    {
        int id = 0;
        int status = variables ? nc_inq_varid(_ncid, names[i], &id) : nc_inq_dimid(_ncid, names[i], &id);
        if (status == NC_NOERR) continue;
        line << (missing++ == 0 ? "" : ", ") << '"' << names[i] << '"';
    }
    if (missing == 0) return std::string();

    std::ostringstream text;
    text << "no " << kind << (missing > 1 ? "s " : " ") << line.str();
    int n = 0;
    if ((variables ? nc_inq_varids(_ncid, &n, 0) : nc_inq_dimids(_ncid, &n, 0, 0)) != NC_NOERR || n < 0)
        return text.str();
    if (n == 0)
    {
        text << "; the file has no " << kind << "s";
        return text.str();
    }
    // netCDF copies a classic header's names out without a bound, and a
    // damaged header's may be longer than any buffer for them.
    int format = 0;
    if (nc_inq_format(_ncid, &format) != NC_NOERR) return text.str();
    if (format != NC_FORMAT_NETCDF4 && format != NC_FORMAT_NETCDF4_CLASSIC)
    {
        const KRMClassicLayout* header = _layout->getClassicHeader();
        if (!header || header->getLongestName() > NC_MAX_NAME) return text.str();
    }
    std::vector<int> ids(n);
    if ((variables ? nc_inq_varids(_ncid, &n, ids.data()) : nc_inq_dimids(_ncid, &n, ids.data(), 0)) != NC_NOERR)
        return text.str();
    text << "; the file has: ";
    const int listed = std::min(n, MAX_LISTED_NAMES);
    for (int i = 0; i < listed; ++i)
    {
        char name[NC_MAX_NAME + 1] = "";
        size_t length = 0;
        int status = variables ? nc_inq_varname(_ncid, ids[i], name) : nc_inq_dim(_ncid, ids[i], name, &length);
        text << (i == 0 ? "" : ", ") << (status == NC_NOERR ? name : "?");
        // A dimension's length tells which it stands for.
        if (!variables && status == NC_NOERR) text << " (" << length << ")";
    }
    if (n > listed) text << ", and " << n - listed << " more";
    return text.str();
}

bool KRMReader::checkDimensions()
{
    std::ostringstream problem;
    if (_nvertices != 3)
    {
        problem << "number_of_vertices is " << _nvertices << ", but only triangles (3 corners) can be read";
    }
    else if (_npoints > static_cast<size_t>(INT_MAX))
    {
        // Corners are 32-bit signed indices: more points cannot be reached.
        problem << "number_of_points is " << _npoints << ", more than the " << INT_MAX << " a mesh can index";
    }
    else if (_nvolumes > static_cast<size_t>(INT_MAX / 3))
    {
        problem << "number_of_volumes is " << _nvolumes << ", more than the " << INT_MAX / 3 << " triangles one surface can draw";
    }
    else if (_storedStageRows > static_cast<size_t>(UINT_MAX))
    {
        problem << "number_of_timesteps is " << _ntimesteps << ", more than " << UINT_MAX;
    }
    if (problem.tellp() == 0) return true;
    refuse(problem.str());
    return false;
}

bool KRMReader::checkSizes(SizeCheck* sizeCheck)
{
    // The least a load takes, against what this process may still use.
    Sizes sizes = {_npoints, _nvolumes, _storedStageRows, getNumberOfWaterFaces()};
    std::string problem = sizeCheck ? sizeCheck->checkSizes(sizes)
                                    : checkSceneMemory(sizes.points, sizes.volumes, sizes.steps, false,
                                                       getAvailableMemory(), sizes.waterFaces);
    if (problem.empty()) return true;
    refuse(problem);
    return false;
}

bool KRMReader::checkVariableShapes()
{
    struct Expected { const char* name; int varid; size_t count; };
    const KRMFileLayout& layout = *_layout;
    const Expected whole[] = {
        {layout.getName(KRMFileLayout::POINT_X), _xid, _npoints},
        {layout.getName(KRMFileLayout::POINT_Y), _yid, _npoints},
        {layout.getName(KRMFileLayout::BED), _zid, _npoints},
        {layout.getName(KRMFileLayout::TIME), _timeid, _ntimesteps},
        {layout.getName(KRMFileLayout::TRIANGLES), _volumesid, _nvolumes * _nvertices},
        {layout.getName(KRMFileLayout::WATER), _stageid, 0},
    };

    for (const Expected& variable : whole)
    {
        int ndims = 0;
        int dimids[NC_MAX_VAR_DIMS];
        size_t lengths[NC_MAX_VAR_DIMS];
        _status.push_back(nc_inq_varndims(_ncid, variable.varid, &ndims));
        if (checkNetcdfStatus()) return false;
        if (ndims < 0 || ndims > NC_MAX_VAR_DIMS)
        {
            refuse(std::string("variable ") + variable.name + " has an impossible number of dimensions");
            return false;
        }
        _status.push_back(nc_inq_vardimid(_ncid, variable.varid, dimids));
        for (int i = 0; i < ndims; ++i) _status.push_back(nc_inq_dimlen(_ncid, dimids[i], &lengths[i]));
        if (checkNetcdfStatus()) return false;

        std::ostringstream problem;
        size_t count = 0;
        bool fits = valueCount(lengths, ndims, count);
        if (variable.varid == _stageid)
        {
            // Read row by row: one row must be exactly one value per point.
            if (ndims != 2 || lengths[1] != _npoints)
                problem << "variable " << variable.name << " must have the shape (time steps, " << _npoints << " points)";
        }
        else if (variable.varid == _volumesid)
        {
            // The right count stored corners-first would draw other triangles.
            if (ndims != 2 || lengths[0] != _nvolumes || lengths[1] != _nvertices)
                problem << "variable " << variable.name << " must have the shape (" << _nvolumes << " volumes, "
                        << _nvertices << " corners)";
        }
        else if (!fits || count != variable.count)
        {
            problem << "variable " << variable.name << " holds ";
            if (fits) problem << count;
            else problem << "more";
            problem << " values where " << variable.count << " are expected";
        }
        if (problem.tellp() != 0)
        {
            refuse(problem.str());
            return false;
        }
    }
    return true;
}

bool KRMReader::checkCorners()
{
    const size_t ncorners = _nvolumes * _nvertices;
    for (size_t i = 0; i < ncorners; ++i)
    {
        int corner = _pvolumes[i];
        if (corner < 0 || static_cast<size_t>(corner) >= _npoints)
        {
            std::ostringstream problem;
            problem << "volume " << i / _nvertices << " has the corner index " << corner
                    << ", outside the " << _npoints << " points (0 to " << static_cast<long long>(_npoints) - 1 << ")";
            refuse(problem.str());
            return false;
        }
    }
    return true;
}

bool KRMReader::checkComplete()
{
    const std::string cut = _layout->getCutMeshPart();
    if (cut.empty()) return true;
    refuse("the file ends inside variable " + cut + ": it is cut short");
    return false;
}
