/*
 * Opens the model file a second time for point probes and reads series through all steps of the
 * scene. open() comes first: it checks the path against the watch, reads the mesh once and counts
 * the usable stage rows, which every series read then relies on. Steps from that count up to the
 * scene's number are filled with NaN, so a short file still gives a full series. As the file can
 * change during a read, the check for another run is made again after the mesh is read. Methods
 * here take the netCDF lock while it is already held, so it has to nest.
 */
#include "KRMProbeFile.h"
#include "KRMFileLayout.h"
#include "NetcdfLock.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>


namespace
{
    const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

    std::string netcdfProblem(const std::string& what, int status)
    {
        return what + ": " + nc_strerror(status);
    }
}

// With a null buffer realpath allocates the result, which is freed here once copied. A path that
// cannot be resolved, such as one that does not exist, comes back as given and may still be
// relative.
std::string getAbsolutePath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), 0);
    if (!resolved) return path;
    std::string result(resolved);
    free(resolved);
    return result;
}

KRMProbeFile::KRMProbeFile(const std::string& path, const std::shared_ptr<KRMFileWatch>& watch, size_t npoints,
                           size_t nvolumes, size_t steps, bool growing):
    _path(path),
    _npoints(npoints),
    _nvolumes(nvolumes),
    _steps(steps),
    _watch(watch),
    _growing(growing),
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

// The flag makes a second call harmless: open() closes after a failed read, and the destructor
// closes again.
void KRMProbeFile::close()
{
    NetcdfLock lock;
    if (_open) nc_close(_ncid);
    _open = false;
}

bool KRMProbeFile::open(std::string& message)
{
    if (_open)
    {
        // Rows counted again after the check: a new run's would not be ours.
        if (!isStillTheRun(message)) return false;
        // A file that does not grow keeps the mesh, the layout and the row count of its first
        // open.
        if (!_growing) return true;
        // The layout holds the row counts of the moment it was made, so without a new one
        // countRows would stop at the old number of complete rows.
        _layout = describeFileLayout(_path, _layoutChoice);
        NetcdfLock lock;
        return countRows(message);
    }

    // The reader's watch tells whether the path still names the file the
    // scene was read from, as it was then.
    std::string written;
    // Without a watch the path is taken as the opened file, and nothing but the shapes and values
    // read below can show a difference.
    switch (_watch ? _watch->checkPath(written) : KRMFileWatch::PATH_OPENED)
    {
        case KRMFileWatch::PATH_GONE:
            message = _path + ": the model file is gone since the scene was loaded";
            return false;
        case KRMFileWatch::PATH_OTHER:
            message = _path + ": the model file has been replaced since the scene was loaded";
            return false;
        case KRMFileWatch::PATH_WRITTEN_OVER:
            message = written;
            return false;
        case KRMFileWatch::PATH_OPENED:
            break;
    }

    {
        NetcdfLock lock;
        // Shared when followed: netCDF's buffers would hide the rows written since.
        int opened = nc_open(_path.c_str(), _growing ? NC_NOWRITE | NC_SHARE : NC_NOWRITE, &_ncid);
        if (opened != NC_NOERR)
        {
            message = netcdfProblem(_path + ": cannot open the model file", opened);
            return false;
        }
        // Set before the mesh is read, so that close() releases the id if that read fails.
        _open = true;
    }
    // The second check catches a run that started between checkPath and the end of the read. On
    // either failure everything read is dropped and the file closed, so the next call begins from
    // the start and not with half a mesh.
    if (readMesh(message) && isStillTheRun(message)) return true;
    close();
    _x.clear();
    _y.clear();
    _z.clear();
    _corners.clear();
    return false;
}

bool KRMProbeFile::isStillTheRun(std::string& message)
{
    // Another file at the path, or none, leaves the one opened as it was.
    std::string written;
    // Gone or renamed over counts as still the run: the open id goes on reading the old file. This
    // is looser than the first open, which goes by name and has to refuse both.
    if (!_watch || _watch->checkPath(written) != KRMFileWatch::PATH_WRITTEN_OVER) return true;
    message = written;
    return false;
}

void KRMProbeFile::setNumberOfSteps(size_t steps)
{
    // The row count is left as it is until the next countRows, which a growing file gets at its
    // next open(). Steps added before then read as NaN.
    _steps = steps;
}

// Lengths are compared in the order of the variable's dimensions, and SIZE_MAX accepts any length.
// With {SIZE_MAX, 300}, a variable of 40 by 300 passes, while 40 by 299 or a single dimension of
// 300 is refused.
bool KRMProbeFile::checkShape(const char* name, const std::vector<size_t>& lengths, std::string& message)
{
    // The caller holds the netCDF lock.
    int varid = 0, ndims = 0;
    int dimids[NC_MAX_VAR_DIMS];
    int status = nc_inq_varid(_ncid, name, &varid);
    if (status == NC_NOERR) status = nc_inq_varndims(_ncid, varid, &ndims);
    // The number of dimensions is checked before the ids are fetched, as nc_inq_vardimid writes
    // that many into the fixed array.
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
    if (!_layout->hasOwnMesh() && !checkShape(name, {_npoints}, message)) return false;
    int varid = 0;
    nc_inq_varid(_ncid, name, &varid);
    KRMValueCoding coding;
    values.resize(_npoints);
    // readCoding wants the part and not the name. The names are compared as text, because equal
    // names need not share a pointer; whatever is neither x nor y is taken as the bed.
    const KRMFileLayout::Part part = name == std::string(_layout->getName(KRMFileLayout::POINT_X)) ? KRMFileLayout::POINT_X
                                   : name == std::string(_layout->getName(KRMFileLayout::POINT_Y)) ? KRMFileLayout::POINT_Y
                                                                                                   : KRMFileLayout::BED;
    int status = _layout->readCoding(_ncid, varid, part, coding);
    if (status == NC_NOERR && _npoints > 0) status = _layout->readPointValues(_ncid, varid, values.data());
    if (status != NC_NOERR)
    {
        message = netcdfProblem(_path + ": cannot read " + name, status);
        return false;
    }
    for (size_t i = 0; i < _npoints; ++i)
    {
        // Missing is tested on the stored value, before the next line overwrites it with the
        // unpacked one.
        bool missing = coding.isMissing(values[i]);
        values[i] = coding.unpack(values[i]);
        // One bad point refuses the whole mesh, unlike the stage, where a bad value costs a single
        // step.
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
    // Described again at each attempt to open, since the file may have been cut or completed since
    // the last one.
    _layout = describeFileLayout(_path, _layoutChoice);
    const KRMFileLayout& layout = *_layout;
    // Held to the end of the method, so the helpers that expect the caller to hold it can be
    // called from here.
    NetcdfLock lock;
    // A file cut inside its mesh would read the rest as zeros: points
    // inside the mesh would seem outside it.
    const std::string cut = layout.getCutMeshPart();
    if (!cut.empty())
    {
        message = _path + ": the file was cut short after the scene was loaded: it no longer holds the mesh "
                          "(variable " + cut + " is cut); load it again once it is whole";
        return false;
    }
    const bool ownMesh = layout.hasOwnMesh();
    if (ownMesh)
    {
        // Made again as at load: the same file gives the same triangles.
        size_t points = 0, triangles = 0, steps = 0;
        std::vector<std::string> notes;
        std::string problem = layout.prepareMesh(_ncid, points, triangles, steps, notes);
        // The sizes must match those of the load, because the arrays below are sized by them and
        // the shape checks are skipped for such a layout.
        if (problem.empty() && (points != _npoints || triangles != _nvolumes))
            problem = "the mesh is no longer the one it was loaded with";
        if (!problem.empty())
        {
            message = _path + ": " + problem;
            return false;
        }
    }
    if (!readCoordinate(layout.getName(KRMFileLayout::POINT_X), _x, message) ||
        !readCoordinate(layout.getName(KRMFileLayout::POINT_Y), _y, message) ||
        !readCoordinate(layout.getName(KRMFileLayout::BED), _z, message))
        return false;

    const char* triangles = layout.getName(KRMFileLayout::TRIANGLES);
    // Three corners a triangle, stored one triangle after another: those of triangle 4 are at 12,
    // 13 and 14 in the array sized below.
    if (!ownMesh && !checkShape(triangles, {_nvolumes, 3}, message)) return false;
    int varid = 0;
    nc_inq_varid(_ncid, triangles, &varid);
    _corners.resize(3 * _nvolumes);
    int status = _nvolumes > 0 ? _layout->readTriangles(_ncid, varid, _corners.data()) : NC_NOERR;
    if (status != NC_NOERR)
    {
        message = netcdfProblem(_path + ": cannot read " + triangles, status);
        return false;
    }
    // Corners index the coordinate arrays, so each must lie from 0 to _npoints - 1: with 5 points,
    // 4 is accepted and 5 refused.
    for (int corner : _corners)
    {
        if (corner < 0 || static_cast<size_t>(corner) >= _npoints)
        {
            message = _path + ": variable " + triangles + " has a corner outside the points";
            return false;
        }
    }

    // Any number of rows: a file still being written has more than at load.
    const char* water = layout.getName(KRMFileLayout::WATER);
    if (!ownMesh && !checkShape(water, {SIZE_MAX, _npoints}, message)) return false;
    // The id and the coding are kept for the later series reads and for countRows, which finds the
    // time dimension through this variable.
    nc_inq_varid(_ncid, water, &_stageid);
    status = layout.readCoding(_ncid, _stageid, KRMFileLayout::WATER, _stageCoding);
    if (status != NC_NOERR)
    {
        message = netcdfProblem(_path + ": variable " + water, status);
        return false;
    }
    return countRows(message);
}

bool KRMProbeFile::countRows(std::string& message)
{
    // The caller holds the netCDF lock. A followed file's header is read
    // again for the records appended.
    int dimids[2];
    size_t stored = 0;
    // The sync makes netCDF take up the new record count; without it the dimension would keep the
    // length it had when the file was opened.
    int status = _growing ? nc_sync(_ncid) : NC_NOERR;
    if (status == NC_NOERR) status = nc_inq_vardimid(_ncid, _stageid, dimids);
    if (status == NC_NOERR) status = nc_inq_dimlen(_ncid, dimids[0], &stored);
    if (status != NC_NOERR)
    {
        message = netcdfProblem(_path + ": variable " + _layout->getName(KRMFileLayout::WATER), status);
        return false;
    }
    // The smallest of three counts wins: with 100 steps in the scene, 80 records in the header and
    // 79 complete rows, _rows ends at 79. With 50 steps it is 50, so a series never runs past the
    // caller's array.
    _rows = std::min(_steps, stored);

    // A classic file cut short reads the missing bytes as zeros.
    const size_t complete = _layout->getCompleteWaterRows();
    if (complete < _rows) _rows = complete;
    // Sized here, once for each count, so that readStageSeries has room for exactly _rows floats.
    // Other types are read straight into the caller's doubles and need no column.
    if (_stageCoding.isPlainFloat()) _floatColumn.resize(_rows);
    return true;
}

bool KRMProbeFile::readFaceSeries(size_t triangle, double* values, bool& onFace, std::string& message)
{
    const long face = _layout->getTriangleFace(triangle);
    onFace = face >= 0;
    // No face is not a failure: the result is true and values are left as they were, so the caller
    // must look at onFace before using them.
    if (!onFace) return true;
    // With 79 rows and 100 steps this fills 79 to 99; the read below covers 0 to 78.
    for (size_t t = _rows; t < _steps; ++t) values[t] = NOT_A_NUMBER;
    const int status = _layout->readFaceSeries(_ncid, static_cast<size_t>(face), _rows, values);
    if (status == NC_NOERR) return true;
    NetcdfLock lock;
    std::ostringstream problem;
    problem << _path << ": cannot read the water of face " << face;
    message = netcdfProblem(problem.str(), status);
    return false;
}

bool KRMProbeFile::readSpeedSeries(size_t triangle, const int* corners, const double* weights, double* values,
                                   std::string& message)
{
    // Filled before the read, so the steps past the rows are set even when the read fails. The
    // earlier ones count only if the result is true.
    for (size_t t = _rows; t < _steps; ++t) values[t] = NOT_A_NUMBER;
    const int status = _layout->readSpeedSeries(_ncid, triangle, corners, weights, _rows, values);
    if (status == NC_NOERR) return true;
    NetcdfLock lock;
    message = netcdfProblem(_path + ": cannot read the water's velocity", status);
    return false;
}

bool KRMProbeFile::readStageSeries(int point, double* values, std::string& message)
{
    for (size_t t = _rows; t < _steps; ++t) values[t] = NOT_A_NUMBER;
    // With no complete row the series is NaN throughout and still a success, and netCDF is not
    // asked for an empty column.
    if (_rows == 0) return true;

    const bool plain = _stageCoding.isPlainFloat();
    // Plain floats go into the column and are widened below. For other types the column pointer is
    // null, and the stored doubles land in values, where the loop decodes them in place.
    const int status = _layout->readWaterSeries(_ncid, _stageid, static_cast<size_t>(point), _rows,
                                                plain ? _floatColumn.data() : 0, values);
    if (status != NC_NOERR)
    {
        NetcdfLock lock;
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
            // A plain float needs no unpacking: past the missing test, its stored value is the
            // stage itself.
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
