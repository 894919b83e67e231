/*
 * Samples a map on a triangle mesh at the centres of a grid's cells. sizeMapRaster fixes the
 * columns and rows and refuses a grid over the limit; rasteriseMap expects those counts with the
 * same cell size. It goes triangle by triangle, tests only the cells whose centres fall in the
 * triangle's box, and interpolates between the corners with barycentric weights.
 */
#include "MapRaster.h"

#include <algorithm>
#include <cmath>

namespace
{
    // A centre this close to an edge, relative to the triangle's size, is on
    // it: centres of a grid aligned with the mesh fall on its diagonals.
    const double EDGE_TOLERANCE = 1e-9;
}

bool sizeMapRaster(double width, double height, double cell, size_t maxCells, size_t* columns, size_t* rows,
                   std::string* error)
{
    // Written as a negation so that NaN is refused too.
    if (!(cell > 0.0) || !std::isfinite(cell))
    {
        *error = "the cell size must be above 0";
        return false;
    }
    // Rounded up so the grid covers the whole box: a width of 95 with cells of 10 gives 10
    // columns, the last reaching 5 past the edge. A width of 0 still gives one.
    const double across = std::max(1.0, std::ceil(width / cell));
    const double down = std::max(1.0, std::ceil(height / cell));
    // The product is taken in double, where it cannot wrap round, and the counts become size_t
    // only once they are known to fit.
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

void rasteriseMap(const osg::Vec3Array& vertices, const std::vector<unsigned int>& indices,
                  const std::vector<double>& values, const std::vector<bool>& wet, MapValueKind kind,
                  const osg::Vec3d& origin, double cell, size_t columns, size_t rows, float nodata,
                  MapRaster* raster)
{
    // The grid hangs from the mesh's upper left corner. All the work below stays in scene
    // coordinates; the origin is added only to the raster's left and top.
    double xmin = 0.0, ymax = 0.0;
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        if (i == 0 || vertices[i].x() < xmin) xmin = vertices[i].x();
        if (i == 0 || vertices[i].y() > ymax) ymax = vertices[i].y();
    }
    raster->columns = columns;
    raster->rows = rows;
    raster->cell = cell;
    raster->left = origin.x() + xmin;
    raster->top = origin.y() + ymax;
    raster->values.assign(columns * rows, nodata);
    // Kept apart from the values because a cell in a dry triangle is settled although it still
    // holds nodata; a later triangle sharing that edge must not fill it.
    std::vector<bool> covered(columns * rows, false);

    for (size_t q = 0; q + 2 < indices.size(); q += 3)
    {
        const unsigned int k[3] = {indices[q], indices[q + 1], indices[q + 2]};
        const bool anyWet = wet[k[0]] || wet[k[1]] || wet[k[2]];
        double x[3], y[3];
        for (int c = 0; c < 3; ++c)
        {
            x[c] = vertices[k[c]].x();
            y[c] = vertices[k[c]].y();
        }
        // Twice the signed area. Corners may run either way round, since the weights below carry
        // the same sign and it cancels. A flat triangle is skipped, as it would divide by zero.
        const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        if (area == 0.0 || !std::isfinite(area)) continue;

        // The cells whose centres the triangle's box holds.
        const double lo[2] = {std::min({x[0], x[1], x[2]}), std::min({y[0], y[1], y[2]})};
        const double hi[2] = {std::max({x[0], x[1], x[2]}), std::max({y[0], y[1], y[2]})};
        // The centre of column c lies (c + 0.5) * cell from xmin. With cells of 10, a triangle
        // from 12 to 38 gives ceil(0.7) = 1 to floor(3.3) = 3, the centres 15, 25 and 35. Rows
        // count down from ymax, so the triangle's top gives the first row.
        const double c0 = std::max(0.0, std::ceil((lo[0] - xmin) / cell - 0.5));
        const double c1 = std::min(static_cast<double>(columns) - 1.0, std::floor((hi[0] - xmin) / cell - 0.5));
        const double r0 = std::max(0.0, std::ceil((ymax - hi[1]) / cell - 0.5));
        const double r1 = std::min(static_cast<double>(rows) - 1.0, std::floor((ymax - lo[1]) / cell - 0.5));
        // A triangle may fall between centres: from 16 to 24 the range is 2 to 1, which is empty.
        // Leaving here also keeps a negative bound from being cast to size_t.
        if (c0 > c1 || r0 > r1) continue;

        // The weights a wet-corner map gives each corner: 0 for a dry one.
        double use[3] = {1.0, 1.0, 1.0};
        if (kind == MAP_WET_CORNERS)
            for (int c = 0; c < 3; ++c) use[c] = wet[k[c]] ? 1.0 : 0.0;

        for (size_t r = static_cast<size_t>(r0); r <= static_cast<size_t>(r1); ++r)
        {
            const double cy = ymax - (static_cast<double>(r) + 0.5) * cell;
            for (size_t c = static_cast<size_t>(c0); c <= static_cast<size_t>(c1); ++c)
            {
                const size_t at = r * columns + c;
                if (covered[at]) continue;
                const double cx = xmin + (static_cast<double>(c) + 0.5) * cell;
                // Barycentric weights: each corner's share of the area.
                double w[3];
                // For corners (0,0), (10,0) and (0,10) the area term is 100, and a centre at (2.5,
                // 2.5) gets the weights 0.5, 0.25 and 0.25. A negative weight means the centre is
                // beyond the opposite edge.
                w[0] = ((x[1] - cx) * (y[2] - cy) - (x[2] - cx) * (y[1] - cy)) / area;
                w[1] = ((x[2] - cx) * (y[0] - cy) - (x[0] - cx) * (y[2] - cy)) / area;
                w[2] = 1.0 - w[0] - w[1];
                if (w[0] < -EDGE_TOLERANCE || w[1] < -EDGE_TOLERANCE || w[2] < -EDGE_TOLERANCE) continue;
                covered[at] = true;
                if (!anyWet) continue;
                double sum = 0.0, weight = 0.0;
                for (int corner = 0; corner < 3; ++corner)
                {
                    // The tolerance lets slightly negative weights through, so they are raised to
                    // 0 before use.
                    const double share = std::max(0.0, w[corner]) * use[corner];
                    // Skipping is more than a shortcut: a dry corner's value can be NaN, and 0
                    // times NaN would spoil the sum.
                    if (share == 0.0) continue;
                    // Dividing by weight at the end rescales what is left: shares 0.5 and 0.25
                    // with values 4 and 1 and a dry third corner give 2.25 / 0.75 = 3.
                    sum += share * values[k[corner]];
                    weight += share;
                }
                // A centre on the edge between two dry corners of a wet
                // triangle has no wet weight: no value.
                if (weight > 0.0) raster->values[at] = static_cast<float>(sum / weight);
            }
        }
    }
}
