#include "KRMWinding.h"
#include "TriangleNormal.h"

#include <utility>

size_t orientTriangles(const float* x, const float* y, const float* z, int* corners, size_t ntriangles, bool turn)
{
    size_t clockwise = 0;
    for (size_t v = 0; v < ntriangles; ++v)
    {
        int* k = corners + 3 * v;
        // The bed's own normal, so that the count is exactly the triangles
        // the frames leave out for it.
        osg::Vec3 n = triangleNormal(osg::Vec3(x[k[0]], y[k[0]], z[k[0]]), osg::Vec3(x[k[1]], y[k[1]], z[k[1]]),
                                     osg::Vec3(x[k[2]], y[k[2]], z[k[2]]));
        if (!(n.z() < 0.0f)) continue;
        ++clockwise;
        if (turn) std::swap(k[1], k[2]);
    }
    return clockwise;
}
