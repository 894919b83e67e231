// The water surface of one time step: every point at its stage, and the
// triangles that hold water and are not steep on both water and bed.
#include "KRMReader.h"
#include "KRMStageFrame.h"
#include "NetcdfLock.h"
#include "TriangleNormal.h"

#include <osg/Notify>

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <sstream>

namespace
{
    const double MIN_DEPTH_SUM = 0.01;
    const double MIN_UP_COMPONENT = 0.5;   // a unit normal below this rises more than 60 degrees

    // The loops below take plain pointers: stores through the reader's
    // members could alias them and would force every member to be reloaded.

    // Marks the volumes that enter the frame and gives their number. The
    // water normal decides only where the bed is steep.
    size_t decideVolumes(const int* corners, size_t nvolumes, const float* stage, const float* bed,
                         const osg::Vec3* water, const osg::Vec3* bedNormals, unsigned char* keep)
    {
        size_t kept = 0;
        for (size_t q = 0; q < nvolumes; ++q)
        {
            const int* k = corners + 3 * q;
            float d0 = std::fabs(stage[k[0]] - bed[k[0]]);
            float d1 = std::fabs(stage[k[1]] - bed[k[1]]);
            float d2 = std::fabs(stage[k[2]] - bed[k[2]]);
            float depthSum = (d0 + d1) + d2;

            bool enters = !(depthSum < MIN_DEPTH_SUM);
            if (enters && bedNormals[q].z() < MIN_UP_COMPONENT)
            {
                osg::Vec3 n = triangleNormal(water[k[0]], water[k[1]], water[k[2]]);
                enters = !(n.z() < MIN_UP_COMPONENT);
            }
            keep[q] = enters;
            kept += enters;
        }
        return kept;
    }

    // Appends the corners and the normal of every volume that enters, to
    // arrays reserved at their final size: each value is written once.
    void writeKeptTriangles(const int* corners, size_t nvolumes, const unsigned char* keep,
                            const osg::Vec3* water, osg::UIntArray& indices, osg::Vec3Array& normals)
    {
        for (size_t q = 0; q < nvolumes; ++q)
        {
            if (!keep[q]) continue;
            const int* k = corners + 3 * q;
            indices.push_back(static_cast<GLuint>(k[0]));
            indices.push_back(static_cast<GLuint>(k[1]));
            indices.push_back(static_cast<GLuint>(k[2]));
            normals.push_back(triangleNormal(water[k[0]], water[k[1]], water[k[2]]));
        }
    }

    // The largest stage above the bed; a NaN never compares greater.
    float deepestWater(const float* stage, const float* bed, size_t npoints)
    {
        float deepest = 0.0f;
        for (size_t i = 0; i < npoints; ++i)
        {
            float depth = stage[i] - bed[i];
            if (depth > deepest) deepest = depth;
        }
        return deepest;
    }

    // The points at a surface's heights, made as the vertex array is
    // constructed from it: a sized array would be zero-filled first, a second
    // pass over fresh memory.
    class SurfacePoints
    {
    public:
        typedef std::random_access_iterator_tag iterator_category;
        typedef osg::Vec3 value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const osg::Vec3* pointer;
        typedef osg::Vec3 reference;

        SurfacePoints(const float* x, const float* y, const float* z, size_t i): _x(x), _y(y), _z(z), _i(i) {}
        osg::Vec3 operator*() const { return osg::Vec3(_x[_i], _y[_i], _z[_i]); }
        SurfacePoints& operator++() { ++_i; return *this; }
        SurfacePoints operator++(int) { SurfacePoints before = *this; ++_i; return before; }
        difference_type operator-(const SurfacePoints& other) const
        {
            return static_cast<difference_type>(_i) - static_cast<difference_type>(other._i);
        }
        bool operator==(const SurfacePoints& other) const { return _i == other._i; }
        bool operator!=(const SurfacePoints& other) const { return _i != other._i; }

    private:
        const float* _x;
        const float* _y;
        const float* _z;
        size_t _i;
    };
}

bool KRMFrameWorkspace::allocate(size_t npoints, size_t nvolumes, bool stored)
{
    _row.reset(new (std::nothrow) float[npoints]);
    _keep.reset(new (std::nothrow) unsigned char[nvolumes]);
    if (stored) _stored.reset(new (std::nothrow) double[npoints]);
    return _row && _keep && (!stored || _stored);
}

void reportFrameMessage(const KRMStageFrame& frame)
{
    if (frame.message.empty()) return;
    NetcdfLock lock;
    osg::notify(osg::WARN) << frame.message << std::endl;
}

bool KRMReader::readStageRow(unsigned int timestep, float* row, double* stored, std::string& message) const
{
    std::ostringstream problem;
    problem << *_filename << ": time step " << timestep << ": ";

    // A row past the end of a file cut short would read as zeros.
    if (timestep >= _completeStageRows)
    {
        problem << "the file ends before this step's stage (cut short while being written?)";
        message = problem.str();
        return false;
    }

    // A file cut or written over since it was opened, before and after.
    if (!_fileWatch.allowsRow(timestep, message)) return false;

    // A coding that unpacks nothing was reported at load: every point is dry.
    if (_stageCoding.hasProblem())
    {
        std::copy(_pz, _pz + _npoints, row);
        return true;
    }

    size_t start[2] = {timestep, 0};
    size_t count[2] = {1, _npoints};
    ptrdiff_t stride[2] = {1, 1};
    int status = NC_NOERR;
    {
        NetcdfLock lock;
        if (_stageCoding.isPlainFloat()) status = nc_get_vars_float(_ncid, _stageid, start, count, stride, row);
        else status = nc_get_vars_double(_ncid, _stageid, start, count, stride, stored);
        if (status != NC_NOERR)
        {
            problem << "cannot read stage: " << nc_strerror(status);
            message = problem.str();
            return false;
        }
    }
    if (!_fileWatch.allowsRow(timestep, message)) return false;

    // A missing value is a dry point; so is an infinite one, which would
    // leave the scene with no bounds to view it by, and a NaN, whose
    // triangles the GL would drop with the water around them.
    size_t missing = 0;
    const KRMValueCoding& coding = _stageCoding;
    for (size_t i = 0; i < _npoints; ++i)
    {
        bool dry = false;
        float value = 0.0f;
        if (coding.isPlainFloat())
        {
            value = row[i];
            dry = coding.isMissing(value);
        }
        else
        {
            dry = coding.isMissing(stored[i]);
            value = narrowToFloat(coding.unpack(stored[i]));
        }
        if (dry || !std::isfinite(value))
        {
            value = _pz[i];
            ++missing;
        }
        row[i] = value;
    }
    if (missing == _npoints && _npoints > 0)
    {
        problem << "no stage value was written (every point is missing)";
        message = problem.str();
    }
    return true;
}

bool KRMReader::buildStageFrame(unsigned int timestep, KRMFrameWorkspace& workspace,
                                const osg::Vec3Array& bedNormals, KRMStageFrame& frame) const
{
    // 1. The stage row. A row that cannot be read gives a dry frame: the
    // points at the bed, no triangles, and never another frame's values.
    frame.message.clear();
    bool haveRow = readStageRow(timestep, workspace.getRow(), workspace.getStored(), frame.message);
    const float* surface = haveRow ? workspace.getRow() : _pz;

    // 2. One vertex per point.
    frame.vertices = new osg::Vec3Array(SurfacePoints(_px, _py, surface, 0),
                                        SurfacePoints(_px, _py, surface, _npoints));
    const osg::Vec3* water = frame.vertices->asVector().data();

    // 3. The frame's triangles.
    frame.normals = new osg::Vec3Array;
    frame.indices = new osg::UIntArray;
    frame.deepest = 0.0f;
    if (!haveRow) return false;
    frame.deepest = deepestWater(surface, _pz, _npoints);

    // 4. Decide every volume first, so that the arrays are allocated once at
    // their final size; a kept triangle's normal is computed when written.
    unsigned char* keep = workspace.getKeep();
    size_t kept = decideVolumes(_pvolumes, _nvolumes, surface, _pz, water, bedNormals.asVector().data(), keep);
    frame.indices->reserve(3 * kept);
    frame.normals->reserve(kept);
    writeKeptTriangles(_pvolumes, _nvolumes, keep, water, *frame.indices, *frame.normals);
    return true;
}

float KRMReader::getStepDepth(unsigned int timestep, KRMFrameWorkspace& workspace) const
{
    std::string message;
    if (!readStageRow(timestep, workspace.getRow(), workspace.getStored(), message)) return 0.0f;
    return deepestWater(workspace.getRow(), _pz, _npoints);
}

osg::Vec3Array* KRMReader::getStageVertexArray(unsigned int timestep)
{
    KRMStageFrame frame;
    buildStageFrame(timestep, _workspace, *_bedslopeNormals, frame);
    reportFrameMessage(frame);
    // Handed out without a reference, as the reader's arrays always are.
    _stageNormals = frame.normals.release();
    _stageIndices = frame.indices.release();
    _stageVertices = frame.vertices.release();
    return _stageVertices;
}

const float* KRMReader::readStage(unsigned int timestep, KRMFrameWorkspace& workspace, std::string& message) const
{
    if (!readStageRow(timestep, workspace.getRow(), workspace.getStored(), message)) return 0;
    return workspace.getRow();
}

float getDeepestWater(const float* stage, const float* bed, size_t npoints)
{
    return deepestWater(stage, bed, npoints);
}
