#include "KRMProbeFile.h"
#include "KRMClassicLayout.h"
#include "NetcdfLock.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>

#include <sys/stat.h>

namespace
{
    const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

    std::string netcdfProblem(const std::string& what, int status)
    {
        return what + ": " + nc_strerror(status);
    }
}

std::string getAbsolutePath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), 0);
    if (!resolved) return path;
    std::string result(resolved);
    free(resolved);
    return result;
}

KRMFileIdentity identifyFile(const std::string& path)
{
    KRMFileIdentity identity;
    struct stat status;
    if (stat(path.c_str(), &status) == 0)
    {
        identity.known = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    return identity;
}

KRMProbeFile::KRMProbeFile(const std::string& path, const KRMFileIdentity& identity, size_t npoints,
                           size_t nvolumes, size_t steps):
    _path(path),
    _npoints(npoints),
    _nvolumes(nvolumes),
    _steps(steps),
    _identity(identity),
    _open(false),
    _ncid(0),
    _stageid(0),
    _rows(0)
{
}

KRMProbeFile::~KRMProbeFile()
{
    close();
}

void KRMProbeFile::close()
{
    NetcdfLock lock;
    if (_open) nc_close(_ncid);
    _open = false;
}

bool KRMProbeFile::open(std::string& message)
{
    if (_open) return true;

    KRMFileIdentity now = identifyFile(_path);
    if (!now.known)
    {
        message = _path + ": the model file is gone since the scene was loaded";
        return false;
    }
    if (_identity.known && (now.device != _identity.device || now.inode != _identity.inode))
    {
        message = _path + ": the model file has been replaced since the scene was loaded";
        return false;
    }

    {
        NetcdfLock lock;
        int opened = nc_open(_path.c_str(), NC_NOWRITE, &_ncid);
        if (opened != NC_NOERR)
        {
            message = netcdfProblem(_path + ": cannot open the model file", opened);
            return false;
        }
        _open = true;
    }
    if (readMesh(message)) return true;
    close();
    _x.clear();
    _y.clear();
    _z.clear();
    _corners.clear();
    return false;
}

bool KRMProbeFile::checkShape(const char* name, const std::vector<size_t>& lengths, std::string& message)
{
    // The caller holds the netCDF lock.
    int varid = 0, ndims = 0;
    int dimids[NC_MAX_VAR_DIMS];
    int status = nc_inq_varid(_ncid, name, &varid);
    if (status == NC_NOERR) status = nc_inq_varndims(_ncid, varid, &ndims);
    if (status == NC_NOERR && (ndims < 0 || ndims > NC_MAX_VAR_DIMS)) status = NC_EINVAL;
    if (status == NC_NOERR) status = nc_inq_vardimid(_ncid, varid, dimids);
    if (status != NC_NOERR)
    {
        message = netcdfProblem(_path + ": variable " + name, status);
        return false;
    }
    bool same = static_cast<size_t>(ndims) == lengths.size();
    for (int i = 0; same && i < ndims; ++i)
    {
        size_t length = 0;
        same = nc_inq_dimlen(_ncid, dimids[i], &length) == NC_NOERR &&
               (length == lengths[i] || lengths[i] == SIZE_MAX);
    }
    if (!same)
    {
        message = _path + ": variable " + name + " no longer has the shape it was loaded with";
        return false;
    }
    return true;
}

bool KRMProbeFile::readCoordinate(const char* name, std::vector<double>& values, std::string& message)
{
    // The caller holds the netCDF lock.
    if (!checkShape(name, {_npoints}, message)) return false;
    int varid = 0;
    nc_inq_varid(_ncid, name, &varid);
    KRMValueCoding coding;
    values.resize(_npoints);
    int status = coding.read(_ncid, varid);
    if (status == NC_NOERR && _npoints > 0) status = nc_get_var_double(_ncid, varid, values.data());
    if (status != NC_NOERR)
    {
        message = netcdfProblem(_path + ": cannot read " + name, status);
        return false;
    }
    for (size_t i = 0; i < _npoints; ++i)
    {
        bool missing = coding.isMissing(values[i]);
        values[i] = coding.unpack(values[i]);
        if (missing || !std::isfinite(values[i]))
        {
            std::ostringstream problem;
            problem << _path << ": variable " << name << ": the value of point " << i << " is not a number";
            message = problem.str();
            return false;
        }
    }
    return true;
}

bool KRMProbeFile::readMesh(std::string& message)
{
    NetcdfLock lock;
    if (!readCoordinate("x", _x, message) || !readCoordinate("y", _y, message) || !readCoordinate("z", _z, message))
        return false;

    if (!checkShape("volumes", {_nvolumes, 3}, message)) return false;
    int varid = 0;
    nc_inq_varid(_ncid, "volumes", &varid);
    _corners.resize(3 * _nvolumes);
    int status = _nvolumes > 0 ? nc_get_var_int(_ncid, varid, _corners.data()) : NC_NOERR;
    if (status != NC_NOERR)
    {
        message = netcdfProblem(_path + ": cannot read volumes", status);
        return false;
    }
    for (int corner : _corners)
    {
        if (corner < 0 || static_cast<size_t>(corner) >= _npoints)
        {
            message = _path + ": variable volumes has a corner outside the points";
            return false;
        }
    }

    // Any number of rows: a file still being written has more than at load.
    if (!checkShape("stage", {SIZE_MAX, _npoints}, message)) return false;
    nc_inq_varid(_ncid, "stage", &_stageid);
    int dimids[2];
    size_t stored = 0;
    status = nc_inq_vardimid(_ncid, _stageid, dimids);
    if (status == NC_NOERR) status = nc_inq_dimlen(_ncid, dimids[0], &stored);
    if (status == NC_NOERR) status = _stageCoding.read(_ncid, _stageid);
    if (status != NC_NOERR)
    {
        message = netcdfProblem(_path + ": variable stage", status);
        return false;
    }
    _rows = std::min(_steps, stored);

    // A classic file cut short reads the missing bytes as zeros.
    KRMClassicLayout layout;
    if (layout.read(_path) && layout.hasVariable("stage"))
    {
        uint64_t complete = layout.getCompleteRows("stage");
        if (complete < _rows) _rows = static_cast<size_t>(complete);
    }
    if (_stageCoding.isPlainFloat()) _floatColumn.resize(_rows);
    return true;
}

bool KRMProbeFile::readStageSeries(int point, double* values, std::string& message)
{
    for (size_t t = _rows; t < _steps; ++t) values[t] = NOT_A_NUMBER;
    if (_rows == 0) return true;

    const bool plain = _stageCoding.isPlainFloat();
    size_t start[2] = {0, static_cast<size_t>(point)};
    size_t count[2] = {_rows, 1};
    int status = NC_NOERR;
    {
        NetcdfLock lock;
        if (plain) status = nc_get_vara_float(_ncid, _stageid, start, count, _floatColumn.data());
        else status = nc_get_vara_double(_ncid, _stageid, start, count, values);
    }
    if (status != NC_NOERR)
    {
        std::ostringstream problem;
        problem << _path << ": cannot read the stage of point " << point;
        message = netcdfProblem(problem.str(), status);
        return false;
    }

    // As the frames take them: a missing or infinite value has no stage.
    for (size_t t = 0; t < _rows; ++t)
    {
        bool missing = false;
        double value = 0.0;
        if (plain)
        {
            missing = _stageCoding.isMissing(_floatColumn[t]);
            value = _floatColumn[t];
        }
        else
        {
            missing = _stageCoding.isMissing(values[t]);
            value = _stageCoding.unpack(values[t]);
        }
        values[t] = missing || !std::isfinite(value) ? NOT_A_NUMBER : value;
    }
    return true;
}
