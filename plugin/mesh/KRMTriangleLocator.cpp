#include "KRMTriangleLocator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{
    // A point this far outside a triangle, as a share of the triangle,
    // still lies on its edge: rounding of a point given on the edge.
    const double EDGE_TOLERANCE = 1e-9;

    // Cells per triangle, and the most cell entries per triangle before the
    // grid is made coarser (a few long triangles would fill every cell).
    const double CELLS_PER_TRIANGLE = 1.0;
    const uint64_t MAX_ENTRIES_PER_TRIANGLE = 16;
}

KRMTriangleLocator::KRMTriangleLocator():
    _x(0),
    _y(0),
    _corners(0),
    _ntriangles(0),
    _xmin(0.0),
    _ymin(0.0),
    _xmax(0.0),
    _ymax(0.0),
    _cellWidth(1.0),
    _cellHeight(1.0),
    _nx(1),
    _ny(1)
{
}

size_t KRMTriangleLocator::cellX(double x) const
{
    double cell = std::floor((x - _xmin) / _cellWidth);
    if (!(cell > 0.0)) return 0;
    return cell >= static_cast<double>(_nx - 1) ? _nx - 1 : static_cast<size_t>(cell);
}

size_t KRMTriangleLocator::cellY(double y) const
{
    double cell = std::floor((y - _ymin) / _cellHeight);
    if (!(cell > 0.0)) return 0;
    return cell >= static_cast<double>(_ny - 1) ? _ny - 1 : static_cast<size_t>(cell);
}

void KRMTriangleLocator::build(const double* x, const double* y, const int* corners, size_t ntriangles)
{
    _x = x;
    _y = y;
    _corners = corners;
    _ntriangles = ntriangles;
    _cellStart.assign(2, 0);
    _cellTriangles.clear();
    _nx = _ny = 1;
    if (ntriangles == 0) return;

    // The bounds of the triangles' corners: points no triangle uses do not
    // widen the grid.
    _xmin = _xmax = x[corners[0]];
    _ymin = _ymax = y[corners[0]];
    for (size_t i = 0; i < 3 * ntriangles; ++i)
    {
        _xmin = std::min(_xmin, x[corners[i]]);
        _xmax = std::max(_xmax, x[corners[i]]);
        _ymin = std::min(_ymin, y[corners[i]]);
        _ymax = std::max(_ymax, y[corners[i]]);
    }

    // Square cells where the mesh allows, about one triangle each.
    const double width = _xmax - _xmin, height = _ymax - _ymin;
    const double cells = std::max(1.0, CELLS_PER_TRIANGLE * static_cast<double>(ntriangles));
    double nx = 1.0, ny = 1.0;
    if (width > 0.0 && height > 0.0)
    {
        nx = std::sqrt(cells * width / height);
        ny = std::sqrt(cells * height / width);
    }
    else if (width > 0.0) nx = cells;
    else if (height > 0.0) ny = cells;
    _nx = static_cast<size_t>(std::min(std::max(1.0, std::ceil(nx)), cells));
    _ny = static_cast<size_t>(std::min(std::max(1.0, std::ceil(ny)), cells));

    // The cells a triangle's bounding box meets, columns b[0] to b[1] and
    // rows b[2] to b[3]: worked out again in each pass rather than kept, which
    // would take four numbers a triangle on top of the lists.
    auto cellBounds = [&](size_t t, size_t* b) {
        const int* k = corners + 3 * t;
        b[0] = cellX(std::min(std::min(x[k[0]], x[k[1]]), x[k[2]]));
        b[1] = cellX(std::max(std::max(x[k[0]], x[k[1]]), x[k[2]]));
        b[2] = cellY(std::min(std::min(y[k[0]], y[k[1]]), y[k[2]]));
        b[3] = cellY(std::max(std::max(y[k[0]], y[k[1]]), y[k[2]]));
    };

    // Coarser until the entries stay a few per triangle.
    uint64_t entries = 0;
    for (;;)
    {
        _cellWidth = width > 0.0 ? width / static_cast<double>(_nx) : 1.0;
        _cellHeight = height > 0.0 ? height / static_cast<double>(_ny) : 1.0;
        entries = 0;
        for (size_t t = 0; t < ntriangles; ++t)
        {
            size_t b[4];
            cellBounds(t, b);
            entries += static_cast<uint64_t>(b[1] - b[0] + 1) * (b[3] - b[2] + 1);
        }
        if (entries <= MAX_ENTRIES_PER_TRIANGLE * ntriangles || (_nx == 1 && _ny == 1)) break;
        _nx = std::max<size_t>(1, _nx / 2);
        _ny = std::max<size_t>(1, _ny / 2);
    }

    // Count each cell's entries into its end, then place the triangles
    // from the last back, each one before the cell's end: the ends become
    // the starts, and every list is in increasing order, in one array.
    const size_t ncells = _nx * _ny;
    _cellStart.assign(ncells + 1, 0);
    for (size_t t = 0; t < ntriangles; ++t)
    {
        size_t b[4];
        cellBounds(t, b);
        for (size_t j = b[2]; j <= b[3]; ++j)
            for (size_t i = b[0]; i <= b[1]; ++i) ++_cellStart[j * _nx + i];
    }
    for (size_t c = 1; c < ncells; ++c) _cellStart[c] += _cellStart[c - 1];
    _cellStart[ncells] = entries;
    _cellTriangles.resize(entries);
    for (size_t t = ntriangles; t-- > 0;)
    {
        size_t b[4];
        cellBounds(t, b);
        for (size_t j = b[2]; j <= b[3]; ++j)
            for (size_t i = b[0]; i <= b[1]; ++i) _cellTriangles[--_cellStart[j * _nx + i]] = static_cast<uint32_t>(t);
    }
}

bool KRMTriangleLocator::weigh(size_t triangle, double px, double py, double* weights) const
{
    // Relative to the first corner, so that projected coordinates keep
    // their digits.
    const int* k = _corners + 3 * triangle;
    const double x0 = _x[k[0]], y0 = _y[k[0]];
    const double ax = _x[k[1]] - x0, ay = _y[k[1]] - y0;
    const double bx = _x[k[2]] - x0, by = _y[k[2]] - y0;
    const double dx = px - x0, dy = py - y0;
    const double area = ax * by - ay * bx;
    if (area == 0.0 || !std::isfinite(area)) return false;   // no triangle to be inside
    weights[1] = (dx * by - dy * bx) / area;
    weights[2] = (ax * dy - ay * dx) / area;
    weights[0] = 1.0 - weights[1] - weights[2];
    return weights[0] >= -EDGE_TOLERANCE && weights[1] >= -EDGE_TOLERANCE && weights[2] >= -EDGE_TOLERANCE;
}

bool KRMTriangleLocator::locate(double px, double py, Location& location) const
{
    if (_ntriangles == 0 || !std::isfinite(px) || !std::isfinite(py)) return false;
    const double marginX = EDGE_TOLERANCE * std::max(1.0, _xmax - _xmin);
    const double marginY = EDGE_TOLERANCE * std::max(1.0, _ymax - _ymin);
    if (px < _xmin - marginX || px > _xmax + marginX || py < _ymin - marginY || py > _ymax + marginY) return false;

    const size_t cell = cellY(py) * _nx + cellX(px);
    bool found = false;
    double deepest = 0.0;
    for (size_t e = _cellStart[cell]; e < _cellStart[cell + 1]; ++e)
    {
        const size_t t = _cellTriangles[e];
        double weights[3];
        if (!weigh(t, px, py, weights)) continue;
        const double depth = std::min(std::min(weights[0], weights[1]), weights[2]);
        if (found && depth <= deepest) continue;
        found = true;
        deepest = depth;
        location.triangle = t;
        for (int i = 0; i < 3; ++i)
        {
            location.corners[i] = _corners[3 * t + i];
            location.weights[i] = weights[i];
        }
    }
    if (!found) return false;

    // A point on an edge within the tolerance: onto the edge exactly.
    double sum = 0.0;
    for (double& weight : location.weights)
    {
        weight = std::max(0.0, weight);
        sum += weight;
    }
    for (double& weight : location.weights) weight /= sum;
    return true;
}

void KRMTriangleLocator::findTriangles(double x0, double y0, double x1, double y1,
                                       std::vector<uint32_t>& triangles) const
{
    triangles.clear();
    if (_ntriangles == 0 || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;

    // The segment clipped to the mesh's bounds, widened a little (t0 to t1
    // along it).
    const double marginX = EDGE_TOLERANCE * std::max(1.0, _xmax - _xmin);
    const double marginY = EDGE_TOLERANCE * std::max(1.0, _ymax - _ymin);
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - (_xmin - marginX), (_xmax + marginX) - x0, y0 - (_ymin - marginY),
                         (_ymax + marginY) - y0};
    for (int k = 0; k < 4; ++k)
    {
        if (p[k] == 0.0)
        {
            if (q[k] < 0.0) return;
            continue;
        }
        const double r = q[k] / p[k];
        if (p[k] < 0.0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
    }
    if (t0 > t1) return;
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    const double bx = x0 + t1 * dx, by = y0 + t1 * dy;

    // Row by row, the cells between where the segment enters and leaves
    // the row's band, one more on each side.
    const size_t rowFirst = cellY(std::min(ay, by)), rowLast = cellY(std::max(ay, by));
    const size_t jFirst = rowFirst > 0 ? rowFirst - 1 : 0, jLast = std::min(_ny - 1, rowLast + 1);
    for (size_t j = jFirst; j <= jLast; ++j)
    {
        double xa = std::min(ax, bx), xb = std::max(ax, bx);
        if (by != ay)
        {
            const double bandLow = _ymin + static_cast<double>(j) * _cellHeight;
            const double bandHigh = bandLow + _cellHeight;
            const double sLow = std::min(std::max((bandLow - ay) / (by - ay), 0.0), 1.0);
            const double sHigh = std::min(std::max((bandHigh - ay) / (by - ay), 0.0), 1.0);
            const double xLow = ax + sLow * (bx - ax), xHigh = ax + sHigh * (bx - ax);
            xa = std::min(xLow, xHigh);
            xb = std::max(xLow, xHigh);
        }
        const size_t columnFirst = cellX(xa), columnLast = cellX(xb);
        const size_t iFirst = columnFirst > 0 ? columnFirst - 1 : 0, iLast = std::min(_nx - 1, columnLast + 1);
        for (size_t i = iFirst; i <= iLast; ++i)
        {
            const size_t cell = j * _nx + i;
            triangles.insert(triangles.end(), _cellTriangles.begin() + static_cast<std::ptrdiff_t>(_cellStart[cell]),
                             _cellTriangles.begin() + static_cast<std::ptrdiff_t>(_cellStart[cell + 1]));
        }
    }
    std::sort(triangles.begin(), triangles.end());
    triangles.erase(std::unique(triangles.begin(), triangles.end()), triangles.end());
}
