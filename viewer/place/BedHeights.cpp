/*
 * Finds the bed's height under a point by sorting the triangles into square buckets once and then
 * testing those of a single bucket. read must succeed before getHeight can answer. Both turn x and
 * y into a cell with the same origin and cell size, so a change to that sum in one needs the same
 * in the other.
 */
#include "BedHeights.h"
#include "MapSample.h"

#include <algorithm>
#include <cmath>

bool BedHeights::read(osg::Node* modelRoot)
{
    if (!readBedMesh(modelRoot, &_mesh) || !_mesh.vertices.valid() || _mesh.vertices->empty()) return false;
    osg::BoundingBox box;
    for (const osg::Vec3& v : *_mesh.vertices) box.expandBy(v);
    const size_t triangles = _mesh.indices.size() / 3;
    const double w = std::max<double>(box.xMax() - box.xMin(), 1e-6), h = std::max<double>(box.yMax() - box.yMin(), 1e-6);
    // About one triangle per bucket.
    _cell = std::max(std::sqrt(w * h / std::max<size_t>(triangles, 1)), 1e-6);
    _columns = std::min(4096, static_cast<int>(std::ceil(w / _cell)) + 1);
    _rows = std::min(4096, static_cast<int>(std::ceil(h / _cell)) + 1);
    // Sized again from the final counts, so that a grid cut to 4096 still spans the mesh. A bed of
    // 100 by 50 with 5000 triangles gets cells of 1, 101 columns and 51 rows; the extra one takes
    // points on the far edge.
    _cell = std::max(w / (_columns - 1 > 0 ? _columns - 1 : 1), h / (_rows - 1 > 0 ? _rows - 1 : 1));
    _x0 = box.xMin();
    _y0 = box.yMin();
    _buckets.assign(static_cast<size_t>(_columns) * _rows, std::vector<unsigned int>());
    const osg::Vec3Array& v = *_mesh.vertices;
    for (size_t t = 0; t < triangles; ++t)
    {
        const osg::Vec3& a = v[_mesh.indices[3 * t]];
        const osg::Vec3& b = v[_mesh.indices[3 * t + 1]];
        const osg::Vec3& c = v[_mesh.indices[3 * t + 2]];
        // A triangle goes into every bucket its bounding box touches, so a point's own bucket
        // holds whatever triangle lies over it.
        const int i0 = std::max(0, static_cast<int>(std::floor((std::min({a.x(), b.x(), c.x()}) - _x0) / _cell)));
        const int i1 = std::min(_columns - 1, static_cast<int>(std::floor((std::max({a.x(), b.x(), c.x()}) - _x0) / _cell)));
        const int j0 = std::max(0, static_cast<int>(std::floor((std::min({a.y(), b.y(), c.y()}) - _y0) / _cell)));
        const int j1 = std::min(_rows - 1, static_cast<int>(std::floor((std::max({a.y(), b.y(), c.y()}) - _y0) / _cell)));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i) _buckets[static_cast<size_t>(j) * _columns + i].push_back(static_cast<unsigned int>(t));
    }
    return true;
}

bool BedHeights::getHeight(double x, double y, double* z) const
{
    if (_buckets.empty()) return false;
    const int i = static_cast<int>(std::floor((x - _x0) / _cell)), j = static_cast<int>(std::floor((y - _y0) / _cell));
    if (i < 0 || j < 0 || i >= _columns || j >= _rows) return false;
    const osg::Vec3Array& v = *_mesh.vertices;
    for (unsigned int t : _buckets[static_cast<size_t>(j) * _columns + i])
    {
        const osg::Vec3* corner[3] = {&v[_mesh.indices[3 * t]], &v[_mesh.indices[3 * t + 1]], &v[_mesh.indices[3 * t + 2]]};
        const double xs[3] = {corner[0]->x(), corner[1]->x(), corner[2]->x()};
        const double ys[3] = {corner[0]->y(), corner[1]->y(), corner[2]->y()};
        double weights[3];
        // A box can touch the bucket while the triangle misses the point; the first triangle that
        // covers it gives the height.
        if (!getTriangleWeights(xs, ys, x, y, weights)) continue;
        *z = weights[0] * corner[0]->z() + weights[1] * corner[1]->z() + weights[2] * corner[2]->z();
        return true;
    }
    return false;
}
