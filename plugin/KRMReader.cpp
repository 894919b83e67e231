/*
 * Opens a netCDF model file, checks it, and loads its mesh and times, from which it builds the
 * bed's vertices, indices and normals. The constructor does all of this in a fixed order: sizes
 * are checked before buffers are allocated, shapes before values are read, and corners before they
 * index the bed. A required step that fails closes the file and returns early, leaving _valid
 * false. The netCDF status codes gather in _status until checkNetcdfStatus empties it. The stage
 * values are not read here: they get a buffer of one row and a count of the rows the file holds in
 * full. After a successful load the file stays open until the destructor.
 */
#include "KRMReader.h"
#include "KRMClassicLayout.h"
#include "TriangleNormal.h"

#include <osg/Notify>

#include <netcdf.h>

#include <climits>
#include <cstring>
#include <new>
#include <sstream>

#include <unistd.h>

namespace
{
    // The number of values a variable of this shape holds, or false when the
    // product does not fit in a size_t.
    bool valueCount(const size_t* lengths, int ndims, size_t& count)
    {
        // Starting from 1 makes a variable without dimensions count as one value.
        count = 1;
        for (int i = 0; i < ndims; ++i)
        {
            if (__builtin_mul_overflow(count, lengths[i], &count)) return false;
        }
        return true;
    }

    // Where the system does not tell, SIZE_MAX stands for "no known bound", so checkDimensions
    // refuses a model only if its size overflows.
    size_t physicalMemory()
    {
        long pages = sysconf(_SC_PHYS_PAGES);
        long pageSize = sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || pageSize <= 0) return SIZE_MAX;
        return static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
    }

    const size_t MiB = 1024 * 1024;

    // Longer attribute text is no unit name; it is left unread.
    const size_t MAX_UNITS_LENGTH = 256;
}

KRMReader::KRMReader(const std::string& filename):
    _filename(0),
    _valid(false),
    _ncid(0),
    _nvolumesid(0),
    _nverticesid(0),
    _npointsid(0),
    _ntimestepsid(0),
    _nvolumes(0),
    _nvertices(0),
    _npoints(0),
    _ntimesteps(0),
    _xid(0),
    _yid(0),
    _zid(0),
    _volumesid(0),
    _timeid(0),
    _stageid(0),
    _px(0),
    _py(0),
    _pz(0),
    _ptime(0),
    _pstage(0),
    _pvolumes(0),
    _bedslopeVertices(0),
    _bedslopeNormals(0),
    _stageVertices(0),
    _bedslopeIndices(0),
    _stageNormals(0),
    _stageIndices(0),
    _fileOpen(false),
    _pkeep(0),
    _completeStageRows(0),
    _ptimeValues(0)
{
    _filename = new std::string(filename);

    int status = nc_open(_filename->c_str(), NC_NOWRITE, &_ncid);
    // Remembered apart from the id, because an id of 0 does not show whether the open worked.
    _fileOpen = (status == NC_NOERR);
    _status.push_back(status);
    if (checkNetcdfStatus()) return;

    _status.push_back(nc_inq_dimid(_ncid, "number_of_volumes", &_nvolumesid));
    _status.push_back(nc_inq_dimid(_ncid, "number_of_vertices", &_nverticesid));
    _status.push_back(nc_inq_dimid(_ncid, "number_of_points", &_npointsid));
    _status.push_back(nc_inq_dimid(_ncid, "number_of_timesteps", &_ntimestepsid));
    // The ids must be known good before they are used: one that was not found would still be 0,
    // which is the id of the file's first dimension.
    if (checkNetcdfStatus()) return;

    _status.push_back(nc_inq_dimlen(_ncid, _nvolumesid, &_nvolumes));
    _status.push_back(nc_inq_dimlen(_ncid, _nverticesid, &_nvertices));
    _status.push_back(nc_inq_dimlen(_ncid, _npointsid, &_npoints));
    _status.push_back(nc_inq_dimlen(_ncid, _ntimestepsid, &_ntimesteps));
    if (checkNetcdfStatus()) return;

    osg::notify(osg::INFO) << "[KRMReader]" << std::endl;
    osg::notify(osg::INFO) << "    nvolumes: " << _nvolumes << std::endl;
    osg::notify(osg::INFO) << "    nvertices: " << _nvertices << std::endl;
    osg::notify(osg::INFO) << "    npoints: " << _npoints << std::endl;
    osg::notify(osg::INFO) << "    ntimesteps: " << _ntimesteps << std::endl;

    // The sizes come straight from the file, so they are judged before anything is allocated or
    // multiplied by them.
    if (!checkDimensions()) return;

    _status.push_back(nc_inq_varid(_ncid, "x", &_xid));
    _status.push_back(nc_inq_varid(_ncid, "y", &_yid));
    _status.push_back(nc_inq_varid(_ncid, "z", &_zid));
    _status.push_back(nc_inq_varid(_ncid, "volumes", &_volumesid));
    _status.push_back(nc_inq_varid(_ncid, "time", &_timeid));
    _status.push_back(nc_inq_varid(_ncid, "stage", &_stageid));
    if (checkNetcdfStatus()) return;

    // nc_get_var_* writes as many values as the variable has in the file, whatever the buffer's
    // length. A variable larger than its buffer has to be refused before the reads below.
    if (!checkVariableShapes()) return;
    if (!allocateBuffers()) return;

    _status.push_back(nc_get_var_float(_ncid, _xid, _px));
    _status.push_back(nc_get_var_float(_ncid, _yid, _py));
    _status.push_back(nc_get_var_float(_ncid, _zid, _pz));
    _status.push_back(nc_get_var_float(_ncid, _timeid, _ptime));
    _status.push_back(nc_get_var_int(_ncid, _volumesid, _pvolumes));
    if (checkNetcdfStatus()) return;

    // Times in double precision: a float keeps whole seconds only up to 194
    // days, and "seconds since" a distant date needs more.
    _ptimeValues = new (std::nothrow) double[_ntimesteps];
    if (!_ptimeValues)
    {
        refuse("not enough memory to read the times");
        return;
    }
    // netCDF converts to the type asked for, so the same variable fills both the float and the
    // double array.
    _status.push_back(nc_get_var_double(_ncid, _timeid, _ptimeValues));
    if (checkNetcdfStatus()) return;

    // The units are optional: a missing or odd attribute leaves them empty.
    nc_type unitsType = NC_NAT;
    size_t unitsLength = 0;
    // These results are tested on the spot and not put in _status, where a missing attribute would
    // refuse the whole file.
    if (nc_inq_att(_ncid, _timeid, "units", &unitsType, &unitsLength) == NC_NOERR)
    {
        if (unitsType == NC_CHAR && unitsLength <= MAX_UNITS_LENGTH)
        {
            // Attribute text need not end in a null, so there is one character more than its
            // length, already zero.
            std::vector<char> text(unitsLength + 1, '\0');
            if (nc_get_att_text(_ncid, _timeid, "units", text.data()) == NC_NOERR) _timeUnits = text.data();
        }
        else if (unitsType == NC_STRING && unitsLength == 1)
        {
            char* text = 0;
            if (nc_get_att_string(_ncid, _timeid, "units", &text) == NC_NOERR && text &&
                std::strlen(text) <= MAX_UNITS_LENGTH)
                _timeUnits = text;
            // netCDF allocated this string, so it goes back to netCDF even when it was too long to
            // keep.
            if (text) nc_free_string(1, &text);
        }
    }

    if (!checkComplete()) return;

    if (!checkCorners()) return;

    // Reached only when every required check has passed; _valid is set last, so it also vouches
    // for the bed arrays.
    buildBedslope();
    _valid = true;
}

KRMReader::~KRMReader()
{
    // closeFile clears the flag, so a file closed after a failure is not closed a second time. The
    // buffers start as null and deleting null does nothing, so this works after an early return at
    // any point.
    if (_fileOpen) nc_close(_ncid);
    delete _filename;
    delete [] _px;
    delete [] _py;
    delete [] _pz;
    delete [] _ptime;
    delete [] _pstage;
    delete [] _pvolumes;
    delete [] _pkeep;
    delete [] _ptimeValues;
}

unsigned int KRMReader::getNumberOfBedslopeIndices() const
{
    // 0 until buildBedslope has run, and so for a file that was refused.
    return _bedslopeIndices ? _bedslopeIndices->size() : 0;
}

unsigned int KRMReader::getNumberOfStageIndices() const
{
    return _stageIndices ? _stageIndices->size() : 0;
}

// Returns true on failure, the opposite of the other check methods here. Only the first bad code
// is reported, as later ones often follow from it. The list is emptied either way, so the next
// call judges only the codes added since.
bool KRMReader::checkNetcdfStatus()
{
    bool failed = false;
    for (int status : _status)
    {
        if (status != NC_NOERR)
        {
            osg::notify(osg::WARN) << nc_strerror(status) << std::endl;
            closeFile();
            failed = true;
            break;
        }
    }
    _status.clear();
    return failed;
}

void KRMReader::closeFile()
{
    if (_fileOpen) nc_close(_ncid);
    _fileOpen = false;
}

// Does not stop the load by itself: the caller must return false or leave the constructor, which
// keeps _valid false.
void KRMReader::refuse(const std::string& what)
{
    osg::notify(osg::WARN) << *_filename << ": " << what << std::endl;
    closeFile();
}

// Tests run from the cheapest bound to the memory sum, and the first that fails supplies the
// message. The order matters, since the sum relies on the bounds before it.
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
        // The bound is on triangles, so that their corners still fit an int: 715827882 * 3 is
        // 2147483646, one below INT_MAX.
        problem << "number_of_volumes is " << _nvolumes << ", more than the " << INT_MAX / 3 << " triangles one surface can draw";
    }
    else if (_ntimesteps > static_cast<size_t>(UINT_MAX))
    {
        problem << "number_of_timesteps is " << _ntimesteps << ", more than " << UINT_MAX;
    }
    else
    {
        // The reader's own buffers and bed arrays, plus one vertex per point
        // for every step: less than the least a load takes. The bounds above
        // keep these sums far from overflowing.
        size_t reader = _npoints * (5 * sizeof(float) + sizeof(osg::Vec3)) +
                        _nvolumes * (3 * sizeof(int) + 3 * sizeof(GLuint) + sizeof(osg::Vec3) + 1) +
                        _ntimesteps * (sizeof(float) + sizeof(double));
        size_t frames = 0;
        // The steps' share is the one product the bounds do not cover. For example, 100000 points
        // over 1000 steps take 1200000000 bytes, about 1144 MiB, before the reader's own share is
        // added.
        bool overflow = __builtin_mul_overflow(_ntimesteps, _npoints * sizeof(osg::Vec3), &frames) ||
                        __builtin_add_overflow(frames, reader, &frames);
        size_t available = physicalMemory();
        if (overflow || frames > available)
        {
            problem << "the model needs at least " << (overflow ? SIZE_MAX : frames) / MiB
                    << " MiB to load, more than the " << available / MiB << " MiB of memory here";
        }
    }
    // Nothing written to the message means that no test failed.
    if (problem.tellp() == 0) return true;
    refuse(problem.str());
    return false;
}

bool KRMReader::checkVariableShapes()
{
    struct Expected { const char* name; int varid; size_t count; };
    // The count is compared only for x, y, z and time; volumes and stage are tested by shape
    // further down. The product cannot overflow after checkDimensions.
    const Expected whole[] = {
        {"x", _xid, _npoints},
        {"y", _yid, _npoints},
        {"z", _zid, _npoints},
        {"time", _timeid, _ntimesteps},
        {"volumes", _volumesid, _nvolumes * _nvertices},
        {"stage", _stageid, 0},
    };

    for (const Expected& variable : whole)
    {
        int ndims = 0;
        int dimids[NC_MAX_VAR_DIMS];
        size_t lengths[NC_MAX_VAR_DIMS];
        _status.push_back(nc_inq_varndims(_ncid, variable.varid, &ndims));
        // The number of dimensions has to be known good first, as it bounds the loop that fills
        // the two fixed arrays.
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
        // For x, y, z and time only this total matters: a shape of (1, 500) passes for 500 points,
        // because the variable is read whole in one call.
        bool fits = valueCount(lengths, ndims, count);
        if (variable.varid == _stageid)
        {
            // Read row by row: one row must be exactly one value per point.
            if (ndims != 2 || lengths[1] != _npoints)
                problem << "variable stage must have the shape (time steps, " << _npoints << " points)";
        }
        else if (variable.varid == _volumesid)
        {
            // The right count stored corners-first would draw other triangles.
            if (ndims != 2 || lengths[0] != _nvolumes || lengths[1] != _nvertices)
                problem << "variable volumes must have the shape (" << _nvolumes << " volumes, "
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

// A failed allocation gives null rather than an exception, so it becomes an ordinary refusal.
// Buffers that were obtained before it are left for the destructor.
bool KRMReader::allocateBuffers()
{
    _px = new (std::nothrow) float[_npoints];
    _py = new (std::nothrow) float[_npoints];
    _pz = new (std::nothrow) float[_npoints];
    _ptime = new (std::nothrow) float[_ntimesteps];
    _pvolumes = new (std::nothrow) int[_nvolumes * _nvertices];
    // One row only: a float for each point, not for each point and step.
    _pstage = new (std::nothrow) float[_npoints];
    _pkeep = new (std::nothrow) unsigned char[_nvolumes];
    if (_px && _py && _pz && _ptime && _pvolumes && _pstage && _pkeep) return true;
    refuse("not enough memory to read the mesh");
    return false;
}

// One bad corner refuses the whole file, since the indices are later used on the vertex array
// without another test. With 10 points, 0 to 9 pass and -1 or 10 do not.
bool KRMReader::checkCorners()
{
    const size_t ncorners = _nvolumes * _nvertices;
    for (size_t i = 0; i < ncorners; ++i)
    {
        int corner = _pvolumes[i];
        if (corner < 0 || static_cast<size_t>(corner) >= _npoints)
        {
            std::ostringstream problem;
            // Corners lie three to a volume, so value 7 belongs to volume 7 / 3 = 2, counted from
            // 0.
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
    // Only the classic formats read short: a netCDF-4 file cut short fails
    // to open. Time is left alone, as the scene does not use it.
    _completeStageRows = _ntimesteps;
    KRMClassicLayout layout;
    // A file whose layout cannot be read this way counts as complete, with all its time steps.
    if (!layout.read(*_filename)) return true;
    // The mesh is needed whole, so a cut in one of these variables refuses the file. A cut in
    // stage only costs steps.
    for (const char* name : {"x", "y", "z", "volumes"})
    {
        if (layout.hasVariable(name) && !layout.isComplete(name))
        {
            refuse(std::string("the file ends inside variable ") + name + ": it is cut short");
            return false;
        }
    }
    if (layout.hasVariable("stage") && !layout.isComplete("stage"))
    {
        uint64_t rows = layout.getCompleteRows("stage");
        // Only ever lowers the count. If 40 of 100 rows are whole it becomes 40, while _ntimesteps
        // stays 100.
        if (rows < _completeStageRows) _completeStageRows = static_cast<size_t>(rows);
    }
    return true;
}

// Needs the coordinates and corners already read and checked. Vertices keep the file's point
// order, so a corner index from the file is also an index into this array.
void KRMReader::buildBedslope()
{
    _bedslopeVertices = new osg::Vec3Array;
    _bedslopeVertices->reserve(_npoints);
    for (size_t i = 0; i < _npoints; ++i)
        _bedslopeVertices->push_back(osg::Vec3(_px[i], _py[i], _pz[i]));

    const size_t ncorners = _nvolumes * _nvertices;
    _bedslopeIndices = new osg::UIntArray;
    _bedslopeIndices->reserve(ncorners);
    // No corner is negative after checkCorners, so the change to unsigned keeps its value.
    for (size_t i = 0; i < ncorners; ++i)
        _bedslopeIndices->push_back(static_cast<GLuint>(_pvolumes[i]));

    // Every corner is known to lie inside the vertex array (checkCorners).
    const osg::Vec3Array& bed = *_bedslopeVertices;
    _bedslopeNormals = new osg::Vec3Array;
    _bedslopeNormals->reserve(_nvolumes);
    for (size_t v = 0; v < _nvolumes; ++v)
    {
        // The fixed 3 matches _nvertices, which checkDimensions has held to 3. Volume 2 starts at
        // value 6, and normal v belongs to the indices 3v to 3v + 2.
        const int* k = _pvolumes + 3 * v;
        _bedslopeNormals->push_back(triangleNormal(bed[k[0]], bed[k[1]], bed[k[2]]));
    }
}
