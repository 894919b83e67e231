// The water surface of one time step: every point at its stage, and the
// triangles that hold water and are not steep on both water and bed.
#include "KRMReader.h"
#include "TriangleNormal.h"

#include <osg/Notify>

#include <netcdf.h>

#include <cmath>

namespace
{
    const double MIN_DEPTH_SUM = 0.01;
    const double MIN_UP_COMPONENT = 0.5;   // a unit normal below this rises more than 60 degrees
}

osg::Vec3Array* KRMReader::getStageVertexArray(unsigned int timestep)
{
    // 1. The stage row. A row that cannot be read (most often a file cut
    // short while the model was still writing it) gives a dry frame: the
    // points at the bed, no triangles, and never the last frame's values.
    size_t start[2] = {timestep, 0};
    size_t count[2] = {1, _npoints};
    ptrdiff_t stride[2] = {1, 1};
    int status = nc_get_vars_float(_ncid, _stageid, start, count, stride, _pstage);
    bool haveRow = (status == NC_NOERR);
    if (!haveRow)
    {
        osg::notify(osg::WARN) << *_filename << ": time step " << timestep
                               << ": cannot read stage: " << nc_strerror(status) << std::endl;
    }
    const float* surface = haveRow ? _pstage : _pz;

    // 2. One vertex per point.
    _stageVertices = new osg::Vec3Array;
    _stageVertices->reserve(_npoints);
    for (size_t i = 0; i < _npoints; ++i)
        _stageVertices->push_back(osg::Vec3(_px[i], _py[i], surface[i]));

    // 3. The frame's triangles.
    _stageNormals = new osg::Vec3Array;
    _stageIndices = new osg::UIntArray;
    if (!haveRow) return _stageVertices;

    // 4. Decide every volume first, so that the arrays are allocated once at
    // their final size; the normal of a kept triangle is computed again when
    // it is appended (it is cheaper than keeping all of them).
    const osg::Vec3Array& water = *_stageVertices;
    const osg::Vec3Array& bedNormals = *_bedslopeNormals;
    size_t kept = 0;
    for (size_t q = 0; q < _nvolumes; ++q)
    {
        const int* k = _pvolumes + 3 * q;
        float d0 = std::fabs(water[k[0]].z() - _pz[k[0]]);
        float d1 = std::fabs(water[k[1]].z() - _pz[k[1]]);
        float d2 = std::fabs(water[k[2]].z() - _pz[k[2]]);
        float depthSum = (d0 + d1) + d2;

        bool keep = !(depthSum < MIN_DEPTH_SUM);
        if (keep)
        {
            osg::Vec3 n = triangleNormal(water[k[0]], water[k[1]], water[k[2]]);
            bool waterSteep = n.z() < MIN_UP_COMPONENT;
            bool bedSteep = bedNormals[q].z() < MIN_UP_COMPONENT;
            keep = !(waterSteep && bedSteep);
        }
        _pkeep[q] = keep;
        kept += keep;
    }

    _stageIndices->reserve(3 * kept);
    _stageNormals->reserve(kept);
    for (size_t q = 0; q < _nvolumes; ++q)
    {
        if (!_pkeep[q]) continue;
        const int* k = _pvolumes + 3 * q;
        _stageIndices->push_back(static_cast<GLuint>(k[0]));
        _stageIndices->push_back(static_cast<GLuint>(k[1]));
        _stageIndices->push_back(static_cast<GLuint>(k[2]));
        _stageNormals->push_back(triangleNormal(water[k[0]], water[k[1]], water[k[2]]));
    }

    // 5.
    return _stageVertices;
}
