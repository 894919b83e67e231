// The water surface of one time step: every point at its stage, and the
// triangles that hold water and are not steep on both water and bed.
#include "KRMReader.h"
#include "NetcdfLock.h"
#include "TriangleNormal.h"

#include <osg/Notify>

#include <netcdf.h>

#include <cmath>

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

    // Writes the corners and the normal of every volume that enters.
    void writeKeptTriangles(const int* corners, size_t nvolumes, const unsigned char* keep,
                            const osg::Vec3* water, GLuint* indices, osg::Vec3* normals)
    {
        for (size_t q = 0; q < nvolumes; ++q)
        {
            if (!keep[q]) continue;
            const int* k = corners + 3 * q;
            *indices++ = static_cast<GLuint>(k[0]);
            *indices++ = static_cast<GLuint>(k[1]);
            *indices++ = static_cast<GLuint>(k[2]);
            *normals++ = triangleNormal(water[k[0]], water[k[1]], water[k[2]]);
        }
    }
}

bool KRMReader::readStageRow(unsigned int timestep, float* row, double* stored)
{
    // A row past the end of a file cut short would read as zeros.
    if (timestep >= _completeStageRows)
    {
        NetcdfLock lock;
        osg::notify(osg::WARN) << *_filename << ": time step " << timestep
                               << ": the file ends before this step's stage (cut short while being written?)"
                               << std::endl;
        return false;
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
            osg::notify(osg::WARN) << *_filename << ": time step " << timestep
                                   << ": cannot read stage: " << nc_strerror(status) << std::endl;
            return false;
        }
    }

    // A missing value is a dry point; so is an infinite one, which would
    // leave the scene with no bounds to view it by.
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
        if (dry || std::isinf(value))
        {
            value = _pz[i];
            ++missing;
        }
        row[i] = value;
    }
    if (missing == _npoints && _npoints > 0)
    {
        NetcdfLock lock;
        osg::notify(osg::WARN) << *_filename << ": time step " << timestep
                               << ": no stage value was written (every point is missing)" << std::endl;
    }
    return true;
}

osg::Vec3Array* KRMReader::getStageVertexArray(unsigned int timestep)
{
    // 1. The stage row. A row that cannot be read gives a dry frame: the
    // points at the bed, no triangles, and never the last frame's values.
    bool haveRow = readStageRow(timestep, _pstage, _pstageStored);
    const float* surface = haveRow ? _pstage : _pz;

    // 2. One vertex per point.
    _stageVertices = new osg::Vec3Array(_npoints);
    osg::Vec3* water = _stageVertices->asVector().data();
    for (size_t i = 0; i < _npoints; ++i) water[i].set(_px[i], _py[i], surface[i]);

    // 3. The frame's triangles.
    _stageNormals = new osg::Vec3Array;
    _stageIndices = new osg::UIntArray;
    if (!haveRow) return _stageVertices;

    // 4. Decide every volume first, so that the arrays are allocated once at
    // their final size; a kept triangle's normal is computed when written.
    size_t kept = decideVolumes(_pvolumes, _nvolumes, surface, _pz, water,
                                _bedslopeNormals->asVector().data(), _pkeep);
    _stageIndices->resize(3 * kept);
    _stageNormals->resize(kept);
    writeKeptTriangles(_pvolumes, _nvolumes, _pkeep, water,
                       _stageIndices->asVector().data(), _stageNormals->asVector().data());

    // 5.
    return _stageVertices;
}
