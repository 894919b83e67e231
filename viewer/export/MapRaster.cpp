/*
 * Lays a grid of square cells over a mesh and paints the mesh's triangles into it. The grid is
 * sized first, from the mesh's box or from a corner snapped to multiples of the cell, and the
 * resulting columns and rows are handed to a rasteriser. Point maps and face maps share one
 * triangle loop and differ only in the callback that gives a covered cell its value. Vertices are
 * relative to the origin while the grid's corner is in file coordinates, and row 0 is the top row.
 */
#include "MapRaster.h"

#include <algorithm>
#include <cmath>

bool sizeMapRaster(double width, double height, double cell, size_t maxCells, size_t* columns, size_t* rows,
                   std::string* error)
{
    // Written as a negated comparison so that NaN is refused along with 0 and negative sizes.
    if (!(cell > 0.0) || !std::isfinite(cell))
    {
        *error = "the cell size must be above 0";
        return false;
    }
    // A part cell counts as a whole one, so a width of 25 with a cell of 10 takes 3 columns; a box
    // with no width still gets 1.
    const double across = std::max(1.0, std::ceil(width / cell));
    const double down = std::max(1.0, std::ceil(height / cell));
    // The product is tested as a double, before the casts, so a huge or infinite count is refused
    // instead of wrapping round.
    if (!(across * down <= static_cast<double>(maxCells)))
    {
        *error = "a cell of " + std::to_string(cell) + " makes a raster of more than " + std::to_string(maxCells) +
                 " cells";
        return false;
    }
    *columns = static_cast<size_t>(across);
    *rows = static_cast<size_t>(down);
    return true;
}

bool snapMapGrid(double xmin, double ymin, double xmax, double ymax, double cell, size_t maxCells, double* left,
                 double* top, size_t* columns, size_t* rows, std::string* error)
{
    // With a cell of 10, an xmin of 103 snaps to 100 and a ymax of 247 to 250. The corner only
    // moves outwards, so the box stays covered, and grids of the same cell line up with each
    // other.
    const double snappedLeft = std::floor(xmin / cell) * cell;
    const double snappedTop = std::ceil(ymax / cell) * cell;
    // Measured from the snapped corner, not from the box, since the shift can add a column or a
    // row. This call also refuses a bad cell size, which the divisions above have already used.
    if (!sizeMapRaster(xmax - snappedLeft, snappedTop - ymin, cell, maxCells, columns, rows, error)) return false;
    // The size check alone would let a NaN corner through: std::max(1.0, NaN) gives 1.
    if (!std::isfinite(snappedLeft) || !std::isfinite(snappedTop))
    {
        *error = "the grid cannot be placed on whole multiples of the cell";
        return false;
    }
    *left = snappedLeft;
    *top = snappedTop;
    return true;
}

namespace
{
    // The upper left corner of the mesh's box, in file coordinates.
    void getMeshCorner(const osg::Vec3Array& vertices, const osg::Vec3d& origin, double* left, double* top)
    {
        double xmin = 0.0, ymax = 0.0;
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            // The first vertex seeds both limits, as 0 may lie outside the mesh's range; with no
            // vertices the corner is the origin itself.
            if (i == 0 || vertices[i].x() < xmin) xmin = vertices[i].x();
            if (i == 0 || vertices[i].y() > ymax) ymax = vertices[i].y();
        }
        *left = origin.x() + xmin;
        *top = origin.y() + ymax;
    }

    // The cells whose centres lie in a triangle (on its edge included; the
    // first triangle wins) take what valueAt gives for the triangle's
    // weights there (NaN: nodata); the rest nodata. valueAt(q, k, w): the
    // triangle's first index in indices, its corners, the weights. The
    // grid's upper left corner is at left, top (file coordinates).
    template<class ValueAt>
    void rasteriseTriangles(const osg::Vec3Array& vertices, const MeshIndices& indices,
                            const osg::Vec3d& origin, double left, double top, double cell, size_t columns,
                            size_t rows, float nodata, MapRaster* raster, const ValueAt& valueAt)
    {
        // The cells' centres are found in the scene's coordinates.
        const double xmin = left - origin.x(), ymax = top - origin.y();
        raster->columns = columns;
        raster->rows = rows;
        raster->cell = cell;
        raster->left = left;
        raster->top = top;
        raster->values.assign(columns * rows, nodata);
        // Kept apart from the values because a triangle can claim a cell and still leave it
        // nodata; a neighbour sharing that edge must not fill it afterwards.
        std::vector<bool> covered(columns * rows, false);

        for (size_t q = 0; q + 2 < indices.size(); q += 3)
        {
            const unsigned int k[3] = {indices[q], indices[q + 1], indices[q + 2]};
            double x[3], y[3];
            for (int c = 0; c < 3; ++c)
            {
                x[c] = vertices[k[c]].x();
                y[c] = vertices[k[c]].y();
            }
            // Twice the signed area. Only zero and non-finite areas are skipped, so triangles of
            // either winding go on.
            const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            if (area == 0.0 || !std::isfinite(area)) continue;

            // The cells whose centres the triangle's box holds.
            const double lo[2] = {std::min({x[0], x[1], x[2]}), std::min({y[0], y[1], y[2]})};
            const double hi[2] = {std::max({x[0], x[1], x[2]}), std::max({y[0], y[1], y[2]})};
            // Column c has its centre at xmin + (c + 0.5) * cell, solved here for c. With xmin 0
            // and a cell of 10, a triangle from x 12 to 38 gives ceil(0.7) = 1 to floor(3.3) = 3,
            // the centres 15, 25 and 35.
            const double c0 = std::max(0.0, std::ceil((lo[0] - xmin) / cell - 0.5));
            const double c1 = std::min(static_cast<double>(columns) - 1.0, std::floor((hi[0] - xmin) / cell - 0.5));
            // Rows count downwards from ymax, so the triangle's highest y gives its first row.
            const double r0 = std::max(0.0, std::ceil((ymax - hi[1]) / cell - 0.5));
            const double r1 = std::min(static_cast<double>(rows) - 1.0, std::floor((ymax - lo[1]) / cell - 0.5));
            // A triangle that falls between centres, or off the grid, leaves an empty range.
            // Testing it as doubles also keeps an upper limit of -1 from reaching the casts to
            // size_t.
            if (c0 > c1 || r0 > r1) continue;

            for (size_t r = static_cast<size_t>(r0); r <= static_cast<size_t>(r1); ++r)
            {
                const double cy = ymax - (static_cast<double>(r) + 0.5) * cell;
                for (size_t c = static_cast<size_t>(c0); c <= static_cast<size_t>(c1); ++c)
                {
                    const size_t at = r * columns + c;
                    if (covered[at]) continue;
                    const double cx = xmin + (static_cast<double>(c) + 0.5) * cell;
                    double w[3];
                    // The box is only a first sieve; a centre in it but outside the triangle stays
                    // free for another triangle.
                    if (!getTriangleWeights(x, y, cx, cy, w)) continue;
                    covered[at] = true;
                    const double value = valueAt(q, k, w);
                    if (!std::isnan(value)) raster->values[at] = static_cast<float>(value);
                }
            }
        }
    }
}

void rasteriseMapOnGrid(const osg::Vec3Array& vertices, const MeshIndices& indices,
                        const MapValues& values, const std::vector<bool>& wet, MapValueKind kind,
                        const osg::Vec3d& origin, double left, double top, double cell, size_t columns, size_t rows,
                        float nodata, MapRaster* raster)
{
    rasteriseTriangles(vertices, indices, origin, left, top, cell, columns, rows, nodata, raster,
        [&](size_t, const unsigned int k[3], const double w[3]) {
            // One wet corner is enough for the triangle to be drawn, and the kind then settles how
            // its dry corners count. With all three dry the cell stays nodata.
            const bool anyWet = wet[k[0]] || wet[k[1]] || wet[k[2]];
            return anyWet ? interpolateMapValue(k, w, values, wet, kind) : std::nan("");
        });
}

void rasteriseMap(const osg::Vec3Array& vertices, const MeshIndices& indices,
                  const MapValues& values, const std::vector<bool>& wet, MapValueKind kind,
                  const osg::Vec3d& origin, double cell, size_t columns, size_t rows, float nodata,
                  MapRaster* raster)
{
    double left = 0.0, top = 0.0;
    // The columns and rows must have been sized from this same box, or the grid will not fit the
    // mesh.
    getMeshCorner(vertices, origin, &left, &top);
    rasteriseMapOnGrid(vertices, indices, values, wet, kind, origin, left, top, cell, columns, rows, nodata, raster);
}

void rasteriseFaceMap(const osg::Vec3Array& vertices, const MeshIndices& indices,
                      const std::vector<unsigned int>& triangleFaces, const MapValues& values,
                      const std::vector<bool>& wet, const osg::Vec3d& origin, bool onGrid, double left, double top,
                      double cell, size_t columns, size_t rows, float nodata, MapRaster* raster)
{
    // Without onGrid the left and top passed in are ignored and replaced by the mesh's corner.
    if (!onGrid) getMeshCorner(vertices, origin, &left, &top);
    rasteriseTriangles(vertices, indices, origin, left, top, cell, columns, rows, nodata, raster,
        [&](size_t q, const unsigned int*, const double*) {
            // Three indices make a triangle, so q = 6 is triangle 2.
            const size_t triangle = q / 3;
            // A triangle with no face listed gets an index one past the last value, which the test
            // below turns into nodata.
            const unsigned int face = triangle < triangleFaces.size() ? triangleFaces[triangle] : values.size();
            return face < values.size() && face < wet.size() && wet[face] ? values[face] : std::nan("");
        });
}
