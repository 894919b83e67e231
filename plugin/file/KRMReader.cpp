#include "KRMReader.h"
#include "KRMTextAttribute.h"
#include "KRMKrmLayout.h"
#include "KRMMemory.h"
#include "KRMNotify.h"
#include "KRMSceneLayout.h"
#include "KRMTriangleOrder.h"
#include "KRMWinding.h"
#include "NetcdfLock.h"
#include "TriangleNormal.h"

#include <osg/Math>
#include <osg/Notify>

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>
#include <thread>

namespace
{
    // Below this, float32 holds a coordinate to the millimetre and stored
    // files keep their vertices as they are.
    const double SMALL_COORDINATE = 16384.0;

    // Longer attribute text is no unit name; it is left unread.
    const size_t MAX_UNITS_LENGTH = 256;
    // Threads that order the bed's triangles, as many as build frames.
    const unsigned int ORDER_THREADS = 8;

    // The library's text format (.osgt) writes a double with six digits and
    // reads it back with a parser of its own that is a little off for some
    // numbers. The origin is the first whole number of metres at or below
    // the corner, in steps of six significant digits, that comes back
    // unchanged: a saved scene stays where it was.
    double roundOrigin(double corner)
    {
        double step = 1.0;
        while (std::fabs(corner) / step >= 1e6) step *= 10.0;
        double origin = std::floor(corner / step) * step;
        if (origin > corner) origin -= step;
        for (int tries = 0; tries < 100; ++tries, origin -= step)
        {
            std::ostringstream text;
            text << origin;
            if (osg::asciiToDouble(text.str().c_str()) == origin) return origin;
        }
        return corner;
    }
}

KRMReader::KRMReader(const std::string& filename, SizeCheck* sizeCheck, bool orient, bool follow):
    KRMReader(filename, describeFileLayout(filename), sizeCheck, orient, follow)
{
}

KRMReader::KRMReader(const std::string& filename, std::unique_ptr<KRMFileLayout> layout, SizeCheck* sizeCheck,
                     bool orient, bool follow, bool bedNormals):
    _filename(0),
    _layout(std::move(layout)),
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
    _pvolumes(0),
    _bedslopeVertices(0),
    _bedslopeNormals(0),
    _stageVertices(0),
    _bedslopeIndices(0),
    _stageNormals(0),
    _stageIndices(0),
    _fileOpen(false),
    _completeStageRows(0),
    _storedStageRows(0),
    _timeRows(0),
    _ptimeValues(0),
    // Not make_shared: its type tag is a unique symbol, and the library
    // could then no longer be unloaded.
    _fileWatch(new KRMFileWatch),
    _follow(follow),
    _withBedNormals(bedNormals)
{
    _filename = new std::string(filename);
    readFile(sizeCheck, orient);
}

void KRMReader::readFile(SizeCheck* sizeCheck, bool orient)
{
    // The rows a classic file holds, before anything is sized by the record
    // count its header claims. The lock is taken for each group of netCDF
    // calls only: the checks between them keep no other model waiting.
    readLayout();
    if (!readModel(sizeCheck)) return;

    if (!checkComplete()) return;

    if (!checkCorners()) return;

    orientVolumes(orient);

    // The bed's arrays grow through the library's vectors, which throw.
    try
    {
        buildBedslope();
    }
    catch (const std::bad_alloc&)
    {
        std::ostringstream problem;
        problem << "not enough memory for the bed: the model needs at least "
                << formatBytes(estimateSceneBytes(_npoints, _nvolumes, 0)) << ", "
                << formatBytes(getAvailableMemory()) << " are available";
        refuse(problem.str());
        return;
    }
    _valid = true;
}

bool KRMReader::readModel(SizeCheck* sizeCheck)
{
    {
        NetcdfLock lock;
        int status = nc_open(_filename->c_str(), _follow ? NC_NOWRITE | NC_SHARE : NC_NOWRITE, &_ncid);
        _fileOpen = (status == NC_NOERR);
        _status.push_back(status);
        if (checkNetcdfStatus()) return false;

        if (!_layout->hasOwnMesh())
        {
            const char* const* dimensions = KRMKrmLayout::DIMENSIONS;
            int* const dimensionIds[] = {&_nvolumesid, &_nverticesid, &_npointsid, &_ntimestepsid};
            for (size_t i = 0; i < 4; ++i) _status.push_back(nc_inq_dimid(_ncid, dimensions[i], dimensionIds[i]));
            if (!checkNamesFound(false, dimensions, 4)) return false;

            _status.push_back(nc_inq_dimlen(_ncid, _nvolumesid, &_nvolumes));
            _status.push_back(nc_inq_dimlen(_ncid, _nverticesid, &_nvertices));
            _status.push_back(nc_inq_dimlen(_ncid, _npointsid, &_npoints));
            _status.push_back(nc_inq_dimlen(_ncid, _ntimestepsid, &_ntimesteps));
            if (checkNetcdfStatus()) return false;

            osg::notify(osg::INFO) << "[KRMReader]" << std::endl;
            osg::notify(osg::INFO) << "    nvolumes: " << _nvolumes << std::endl;
            osg::notify(osg::INFO) << "    nvertices: " << _nvertices << std::endl;
            osg::notify(osg::INFO) << "    npoints: " << _npoints << std::endl;
            osg::notify(osg::INFO) << "    ntimesteps: " << _ntimesteps << std::endl;
        }
    }
    // A layout of faces finds its sizes and makes its triangles itself,
    // taking the lock for its reads only.
    if (_layout->hasOwnMesh() && !prepareOwnMesh()) return false;

    // The steps of the scene: those whose stage row has begun and whose time
    // lies wholly in the file. A time cut short would read as 0.
    _completeStageRows = std::min(_completeStageRows.load(), _ntimesteps);
    _storedStageRows = std::min(std::min(_storedStageRows, _timeRows), _ntimesteps);

    if (!checkDimensions() || !checkSizes(sizeCheck)) return false;

    {
        NetcdfLock lock;
        const KRMFileLayout& layout = *_layout;
        const char* const variables[] = {layout.getName(KRMFileLayout::POINT_X), layout.getName(KRMFileLayout::POINT_Y),
                                         layout.getName(KRMFileLayout::BED), layout.getName(KRMFileLayout::TRIANGLES),
                                         layout.getName(KRMFileLayout::TIME), layout.getName(KRMFileLayout::WATER)};
        int* const variableIds[] = {&_xid, &_yid, &_zid, &_volumesid, &_timeid, &_stageid};
        for (size_t i = 0; i < 6; ++i) _status.push_back(nc_inq_varid(_ncid, variables[i], variableIds[i]));
        if (!checkNamesFound(true, variables, 6)) return false;

        if (!_layout->hasOwnMesh() && !checkVariableShapes()) return false;

        // A value's type says how many of its digits mean anything.
        const int typedIds[] = {_timeid, _zid, _stageid};
        bool* const floats[] = {&_timeFloat, &_bedFloat, &_stageFloat};
        for (size_t i = 0; i < 3; ++i)
        {
            nc_type type = NC_NAT;
            *floats[i] = nc_inq_vartype(_ncid, typedIds[i], &type) == NC_NOERR &&
                         (type == NC_FLOAT || type == NC_BYTE || type == NC_UBYTE || type == NC_SHORT ||
                          type == NC_USHORT);
        }
    }

    _status.push_back(_layout->readCoding(_ncid, _stageid, KRMFileLayout::WATER, _stageCoding));
    if (checkNetcdfStatus()) return false;
    std::string codingProblem = _stageCoding.getProblem();
    if (!codingProblem.empty())
        krmNotify(osg::WARN, *_filename + ": variable " + _layout->getName(KRMFileLayout::WATER) + ": " + codingProblem + ": every step is drawn dry");

    if (!allocateBuffers()) return false;

    if (!readCoordinates()) return false;
    {
        NetcdfLock lock;
        _status.push_back(_layout->readTriangles(_ncid, _volumesid, _pvolumes));
        if (checkNetcdfStatus()) return false;
    }
    return readTimes();
}

bool KRMReader::prepareOwnMesh()
{
    std::vector<std::string> notes;
    const std::string problem = _layout->prepareMesh(_ncid, _npoints, _nvolumes, _ntimesteps, notes);
    for (const std::string& note : notes) krmNotify(osg::NOTICE, *_filename + ": " + note);
    if (!problem.empty())
    {
        refuse(problem);
        return false;
    }
    _nvertices = 3;
    // The records of a followed file are counted along the water's time.
    NetcdfLock lock;
    int water = 0, ndims = 0;
    int dimids[NC_MAX_VAR_DIMS];
    if (nc_inq_varid(_ncid, _layout->getName(KRMFileLayout::WATER), &water) == NC_NOERR &&
        nc_inq_varndims(_ncid, water, &ndims) == NC_NOERR && ndims > 0 && ndims <= NC_MAX_VAR_DIMS &&
        nc_inq_vardimid(_ncid, water, dimids) == NC_NOERR)
        _ntimestepsid = dimids[0];
    return true;
}

bool KRMReader::readCoordinate(int varid, const char* name, double* values)
{
    KRMValueCoding coding;
    const KRMFileLayout::Part part = varid == _xid ? KRMFileLayout::POINT_X
                                   : varid == _yid ? KRMFileLayout::POINT_Y : KRMFileLayout::BED;
    _status.push_back(_layout->readCoding(_ncid, varid, part, coding));
    if (checkNetcdfStatus()) return false;
    std::string codingProblem = coding.getProblem();
    if (!codingProblem.empty())
    {
        refuse(std::string("variable ") + name + ": " + codingProblem);
        return false;
    }
    {
        NetcdfLock lock;
        _status.push_back(_layout->readPointValues(_ncid, varid, values));
        if (checkNetcdfStatus()) return false;
    }
    // The checks without the lock.
    for (size_t i = 0; i < _npoints; ++i)
    {
        bool missing = coding.isMissing(values[i]);
        values[i] = coding.unpack(values[i]);
        if (missing || !std::isfinite(values[i]))
        {
            std::ostringstream problem;
            problem << "variable " << name << ": the value of point " << i
                    << (missing ? " is missing" : " is not a finite number");
            refuse(problem.str());
            return false;
        }
    }
    return true;
}

bool KRMReader::readTimes()
{
    // Times in double precision: a float keeps whole seconds only up to 194
    // days, and "seconds since" a distant date needs more.
    // Only the steps in the file: a header may claim far more records.
    _ptimeValues = new (std::nothrow) double[_storedStageRows];
    if (!_ptimeValues)
    {
        refuse("not enough memory to read the times");
        return false;
    }
    NetcdfLock lock;
    size_t start[1] = {0};
    size_t count[1] = {_storedStageRows};
    _status.push_back(nc_get_vara_float(_ncid, _timeid, start, count, _ptime));
    _status.push_back(nc_get_vara_double(_ncid, _timeid, start, count, _ptimeValues));
    if (checkNetcdfStatus()) return false;

    // The units are optional: a missing or odd attribute leaves them empty.
    readTextAttribute(_ncid, _timeid, "units", MAX_UNITS_LENGTH, _timeUnits);
    _coordinateSystem = readCoordinateSystem(_ncid, *_layout, &_coordinateCode);
    // Optional as well: what the scale bar's length is in.
    readTextAttribute(_ncid, _xid, "units", MAX_UNITS_LENGTH, _coordinateUnits);
    return true;
}

bool KRMReader::readCoordinates()
{
    // In double: projected coordinates lose their precision in float32
    // before the origin is taken off.
    double* x = new (std::nothrow) double[_npoints];
    double* y = new (std::nothrow) double[_npoints];
    double* z = new (std::nothrow) double[_npoints];
    bool ok = x && y && z;
    if (!ok) refuse("not enough memory to read the mesh");
    const KRMFileLayout& layout = *_layout;
    ok = ok && readCoordinate(_xid, layout.getName(KRMFileLayout::POINT_X), x) &&
         readCoordinate(_yid, layout.getName(KRMFileLayout::POINT_Y), y) &&
         readCoordinate(_zid, layout.getName(KRMFileLayout::BED), z);
    if (ok)
    {
        double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
        for (size_t i = 0; i < _npoints; ++i)
        {
            if (i == 0 || x[i] < xmin) xmin = x[i];
            if (i == 0 || x[i] > xmax) xmax = x[i];
            if (i == 0 || y[i] < ymin) ymin = y[i];
            if (i == 0 || y[i] > ymax) ymax = y[i];
        }
        bool small = std::fabs(xmin) < SMALL_COORDINATE && std::fabs(xmax) < SMALL_COORDINATE &&
                     std::fabs(ymin) < SMALL_COORDINATE && std::fabs(ymax) < SMALL_COORDINATE;
        _origin = small ? osg::Vec3d(0.0, 0.0, 0.0)
                        : osg::Vec3d(roundOrigin(xmin), roundOrigin(ymin), 0.0);
        for (size_t i = 0; i < _npoints; ++i)
        {
            _px[i] = narrowToFloat(x[i] - _origin.x());
            _py[i] = narrowToFloat(y[i] - _origin.y());
            _pz[i] = narrowToFloat(z[i]);
        }
        // A double beyond float's range becomes infinite only now.
        for (size_t i = 0; i < _npoints && ok; ++i)
        {
            const char* name = !std::isfinite(_px[i]) ? layout.getName(KRMFileLayout::POINT_X) :
                               !std::isfinite(_py[i]) ? layout.getName(KRMFileLayout::POINT_Y) :
                               !std::isfinite(_pz[i]) ? layout.getName(KRMFileLayout::BED) : 0;
            if (name)
            {
                std::ostringstream problem;
                problem << "variable " << name << ": the value of point " << i << " is not a finite number";
                refuse(problem.str());
                ok = false;
            }
        }
    }
    delete [] x;
    delete [] y;
    delete [] z;
    return ok;
}

KRMReader::~KRMReader()
{
    closeFile();
    delete _filename;
    delete [] _px;
    delete [] _py;
    delete [] _pz;
    delete [] _ptime;
    delete [] _pvolumes;
    delete [] _ptimeValues;
}

unsigned int KRMReader::getNumberOfBedslopeIndices() const
{
    return _bedslopeIndices ? _bedslopeIndices->size() : 0;
}

unsigned int KRMReader::getNumberOfStageIndices() const
{
    return _stageIndices ? _stageIndices->size() : 0;
}

bool KRMReader::checkNetcdfStatus()
{
    NetcdfLock lock;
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
    NetcdfLock lock;
    if (_fileOpen) nc_close(_ncid);
    _fileOpen = false;
}

void KRMReader::refuse(const std::string& what)
{
    krmNotify(osg::WARN, *_filename + ": " + what);
    closeFile();
}

bool KRMReader::allocateBuffers()
{
    _px = new (std::nothrow) float[_npoints];
    _py = new (std::nothrow) float[_npoints];
    _pz = new (std::nothrow) float[_npoints];
    _ptime = new (std::nothrow) float[_storedStageRows];
    _pvolumes = new (std::nothrow) int[_nvolumes * _nvertices];
    bool workspace = allocateWorkspace(_workspace);
    if (_px && _py && _pz && _ptime && _pvolumes && workspace) return true;
    refuse("not enough memory to read the mesh");
    return false;
}

bool KRMReader::allocateWorkspace(KRMFrameWorkspace& workspace, bool rowsOnly) const
{
    return workspace.allocate(_npoints, rowsOnly ? 0 : _nvolumes, !_stageCoding.isPlainFloat(),
                              getNumberOfWaterFaces());
}

osg::FloatArray* KRMReader::createFaceBedArray() const
{
    const size_t faces = getNumberOfWaterFaces();
    if (faces == 0) return 0;
    osg::ref_ptr<osg::FloatArray> bed = new (std::nothrow) osg::FloatArray;
    if (!bed) return 0;
    try
    {
        bed->resize(faces);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    _layout->getFaceBed(&bed->front());
    return bed.release();
}

osg::UIntArray* KRMReader::createTriangleFaceArray() const
{
    if (getNumberOfWaterFaces() == 0) return 0;
    osg::ref_ptr<osg::UIntArray> faces = new (std::nothrow) osg::UIntArray;
    if (!faces) return 0;
    try
    {
        faces->reserve(_nvolumes);
        for (size_t v = 0; v < _nvolumes; ++v)
        {
            // Every triangle of such a mesh comes from a face.
            const long face = _layout->getTriangleFace(v);
            faces->push_back(face >= 0 ? static_cast<GLuint>(face) : 0u);
        }
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    return faces.release();
}

void KRMReader::releaseMesh()
{
    delete [] _px;
    delete [] _py;
    delete [] _pvolumes;
    _px = _py = 0;
    _pvolumes = 0;
    // Its own frame's buffers too, never used without the mesh.
    _workspace.allocate(0, 0, false);
}

void KRMReader::readLayout()
{
    // What the header says of the rows, before anything is sized by the
    // record count it claims.
    if (!_layout) _layout = describeFileLayout(*_filename);
    _completeStageRows = _layout->getCompleteWaterRows();
    _storedStageRows = _layout->getBegunWaterRows();
    _timeRows = _layout->getCompleteTimes();
    _fileWatch->open(*_filename, _layout.get(), _follow);
}

void KRMReader::orientVolumes(bool turn)
{
    // Before the bed is built: its indices and normals, and every step's
    // triangles, come from the corners as they are left here.
    size_t clockwise = orientTriangles(_px, _py, _pz, _pvolumes, _nvolumes, turn);
    if (clockwise == 0) return;
    std::ostringstream message;
    message << *_filename << ": " << clockwise << " of " << _nvolumes << " triangles run clockwise seen from above";
    if (turn)
    {
        message << ": turned counter-clockwise (option \"" << KRMScene::ORIENT_OPTION << "\")";
        krmNotify(osg::INFO, message.str());
    }
    else
    {
        message << ": they are never drawn as water; the option \"" << KRMScene::ORIENT_OPTION << "\" turns them up";
        krmNotify(osg::WARN, message.str());
    }
}

void KRMReader::buildBedslope()
{
    _bedslopeVertices = new osg::Vec3Array;
    _bedslopeVertices->reserve(_npoints);
    for (size_t i = 0; i < _npoints; ++i)
        _bedslopeVertices->push_back(osg::Vec3(_px[i], _py[i], _pz[i]));

    // The bed and every step draw the triangles in the vertex cache's order;
    // the corners keep the mesh's own (corners are never negative here). A
    // bed without normals is never drawn: the file's order, without the
    // order's time and its working memory (three times the indices' size).
    const unsigned int* corners = reinterpret_cast<const unsigned int*>(_pvolumes);
    const unsigned int cores = std::thread::hardware_concurrency();
    if (_withBedNormals)
        computeTriangleOrder(corners, _nvolumes, _npoints, std::max(1u, std::min(cores, ORDER_THREADS)), _drawnOrder);
    const uint32_t* order = _drawnOrder.empty() ? 0 : _drawnOrder.data();

    const size_t ncorners = _nvolumes * _nvertices;
    _bedslopeIndices = new osg::UIntArray;
    _bedslopeIndices->reserve(ncorners);
    for (size_t p = 0; p < _nvolumes; ++p)
    {
        const int* k = _pvolumes + 3 * (order ? order[p] : p);
        for (int c = 0; c < 3; ++c) _bedslopeIndices->push_back(static_cast<GLuint>(k[c]));
    }

    if (!_withBedNormals) return;
    // Every corner is known to lie inside the vertex array (checkCorners).
    const osg::Vec3Array& bed = *_bedslopeVertices;
    _bedslopeNormals = new osg::Vec3Array;
    _bedslopeNormals->reserve(_nvolumes);
    for (size_t p = 0; p < _nvolumes; ++p)
    {
        const GLuint* k = &(*_bedslopeIndices)[3 * p];
        _bedslopeNormals->push_back(triangleNormal(bed[k[0]], bed[k[1]], bed[k[2]]));
    }
}

bool KRMReader::isStoredAsFloat(KRMFileLayout::Part part) const
{
    return part == KRMFileLayout::TIME ? _timeFloat : part == KRMFileLayout::BED ? _bedFloat
         : part == KRMFileLayout::WATER ? _stageFloat : false;
}
