// The water surface of one time step: every point at its stage, and the
// triangles that hold water and are not steep on both water and bed.
#include "KRMStageFrame.h"
#include "KRMGeneratedValues.h"
#include "KRMNotify.h"
#include "TriangleNormal.h"

#include <cmath>
#include <new>

namespace
{
    const double MIN_DEPTH_SUM = 0.01;
    const double MIN_UP_COMPONENT = 0.5;   // a unit normal below this rises more than 60 degrees

    // The loops below take plain pointers: stores through the mesh's
    // members could alias them and would force every member to be reloaded.

    // The volume drawn at position p.
    inline size_t drawnVolume(const uint32_t* order, size_t p) { return order ? order[p] : p; }

    // Marks the volumes that enter the frame, by drawn position, and gives
    // their number. The water normal decides only where the bed is steep;
    // water(k) is point k at its stage.
    template<class Water>
    size_t decideVolumes(const int* corners, const uint32_t* order, size_t nvolumes, const float* stage,
                         const float* bed, const Water& water, const osg::Vec3* bedNormals, unsigned char* keep)
    {
        size_t kept = 0;
        for (size_t q = 0; q < nvolumes; ++q)
        {
            const int* k = corners + 3 * drawnVolume(order, q);
            float d0 = std::fabs(stage[k[0]] - bed[k[0]]);
            float d1 = std::fabs(stage[k[1]] - bed[k[1]]);
            float d2 = std::fabs(stage[k[2]] - bed[k[2]]);
            float depthSum = (d0 + d1) + d2;

            bool enters = !(depthSum < MIN_DEPTH_SUM);
            if (enters && bedNormals[q].z() < MIN_UP_COMPONENT)
            {
                osg::Vec3 n = triangleNormal(water(k[0]), water(k[1]), water(k[2]));
                enters = !(n.z() < MIN_UP_COMPONENT);
            }
            keep[q] = enters;
            kept += enters;
        }
        return kept;
    }

    // Appends the corners and the normal of every volume that enters, to
    // arrays reserved at their final size: each value is written once.
    void writeKeptTriangles(const int* corners, const uint32_t* order, size_t nvolumes, const unsigned char* keep,
                            const osg::Vec3* water, osg::UIntArray& indices, osg::Vec3Array& normals)
    {
        for (size_t q = 0; q < nvolumes; ++q)
        {
            if (!keep[q]) continue;
            const int* k = corners + 3 * drawnVolume(order, q);
            indices.push_back(static_cast<GLuint>(k[0]));
            indices.push_back(static_cast<GLuint>(k[1]));
            indices.push_back(static_cast<GLuint>(k[2]));
            normals.push_back(triangleNormal(water[k[0]], water[k[1]], water[k[2]]));
        }
    }

    // The runs of volumes that enter, by drawn position: each the first
    // index of the bed's triangles and the count of indices. Counted first,
    // so that the array is allocated once.
    void writeKeptRuns(size_t nvolumes, const unsigned char* keep, osg::UIntArray& runs)
    {
        size_t count = 0;
        for (size_t q = 0; q < nvolumes; ++q) count += keep[q] && (q == 0 || !keep[q - 1]);
        runs.reserve(2 * count);
        for (size_t q = 0; q < nvolumes;)
        {
            if (!keep[q])
            {
                ++q;
                continue;
            }
            const size_t first = q;
            while (q < nvolumes && keep[q]) ++q;
            runs.push_back(static_cast<GLuint>(3 * first));
            runs.push_back(static_cast<GLuint>(3 * (q - first)));
        }
    }

    // The frame of a compact scene: the stage row copied, the same
    // triangles in the same order as the default frame's, as runs of the
    // drawn order, no vertices and no normals.
    void buildCompactFrameArrays(const KRMFrameMesh& mesh, const float* stage, const osg::Vec3Array& bedNormals,
                                 unsigned char* keep, KRMStageFrame& frame)
    {
        const float* surface = stage ? stage : mesh.bed;
        auto height = [surface](size_t i) { return surface[i]; };
        frame.stage = makeGeneratedArray<osg::FloatArray>(height, mesh.npoints);
        frame.compact = mesh.compact;
        frame.vertices = 0;
        frame.normals = 0;
        frame.indices = 0;
        frame.runs = new osg::UIntArray;
        frame.deepest = 0.0f;
        if (!stage) return;
        frame.deepest = getDeepestWater(surface, mesh.bed, mesh.npoints);

        const float* x = mesh.x;
        const float* y = mesh.y;
        auto water = [x, y, surface](int i) { return osg::Vec3(x[i], y[i], surface[i]); };
        decideVolumes(mesh.corners, mesh.order, mesh.nvolumes, surface, mesh.bed, water, bedNormals.asVector().data(),
                      keep);
        writeKeptRuns(mesh.nvolumes, keep, *frame.runs);
    }
}

bool KRMFrameWorkspace::allocate(size_t npoints, size_t nvolumes, bool stored, size_t faces)
{
    _row.reset(new (std::nothrow) float[npoints]);
    _keep.reset(new (std::nothrow) unsigned char[nvolumes]);
    if (stored) _stored.reset(new (std::nothrow) double[npoints]);
    if (faces > 0) _faceRow.reset(new (std::nothrow) float[faces]);
    return _row && _keep && (!stored || _stored) && (faces == 0 || _faceRow);
}

void reportFrameMessage(const KRMStageFrame& frame)
{
    if (!frame.message.empty()) krmNotify(osg::WARN, frame.message);
}

float getDeepestWater(const float* stage, const float* bed, size_t npoints)
{
    // A NaN never compares greater.
    float deepest = 0.0f;
    for (size_t i = 0; i < npoints; ++i)
    {
        float depth = stage[i] - bed[i];
        if (depth > deepest) deepest = depth;
    }
    return deepest;
}

float getDeepestStoredWater(const float* stored, const float* bed, size_t npoints, float fill, size_t& missing)
{
    float deepest = 0.0f;
    missing = 0;
    for (size_t i = 0; i < npoints; ++i)
    {
        const bool isMissing = stored[i] == fill || !std::isfinite(stored[i]);
        missing += isMissing ? 1 : 0;
        const float depth = (isMissing ? bed[i] : stored[i]) - bed[i];
        if (depth > deepest) deepest = depth;
    }
    return deepest;
}

void buildFrameArrays(const KRMFrameMesh& mesh, const float* stage, const osg::Vec3Array& bedNormals,
                      unsigned char* keep, KRMStageFrame& frame)
{
    if (mesh.compact)
    {
        buildCompactFrameArrays(mesh, stage, bedNormals, keep, frame);
        return;
    }
    frame.stage = 0;
    frame.runs = 0;
    frame.compact = 0;

    // 1. One vertex per point; a dry frame's at the bed.
    const float* surface = stage ? stage : mesh.bed;
    // Made as the array is constructed, each vertex written once.
    const float* x = mesh.x;
    const float* y = mesh.y;
    auto point = [x, y, surface](size_t i) { return osg::Vec3(x[i], y[i], surface[i]); };
    frame.vertices = makeGeneratedArray<osg::Vec3Array>(point, mesh.npoints);
    const osg::Vec3* water = frame.vertices->asVector().data();

    // 2. The frame's triangles.
    frame.normals = new osg::Vec3Array;
    frame.indices = new osg::UIntArray;
    frame.deepest = 0.0f;
    if (!stage) return;
    frame.deepest = getDeepestWater(surface, mesh.bed, mesh.npoints);

    // 3. Decide every volume first, so that the arrays are allocated once at
    // their final size; a kept triangle's normal is computed when written.
    auto waterPoint = [water](int i) { return water[i]; };
    size_t kept = decideVolumes(mesh.corners, mesh.order, mesh.nvolumes, surface, mesh.bed, waterPoint,
                                bedNormals.asVector().data(), keep);
    frame.indices->reserve(3 * kept);
    frame.normals->reserve(kept);
    writeKeptTriangles(mesh.corners, mesh.order, mesh.nvolumes, keep, water, *frame.indices, *frame.normals);
}
