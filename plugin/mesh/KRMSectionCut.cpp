#include "KRMSectionCut.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Lengths below this share of the larger of the segment and 1 are
    // rounding: a corner that close to the line lies on it, two crossings
    // that close are one.
    const double LENGTH_TOLERANCE = 1e-9;

    double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

    // A crossing of one segment: its share t along it, and where it is.
    struct Crossing
    {
        double t;
        bool corner;   // on a mesh corner, not inside an edge
        KRMTriangleLocator::Location where;
    };

    KRMTriangleLocator::Location onEdge(size_t triangle, const int* corners, int a, int b, double s)
    {
        KRMTriangleLocator::Location where;
        where.triangle = triangle;
        for (int i = 0; i < 3; ++i)
        {
            where.corners[i] = corners[i];
            where.weights[i] = 0.0;
        }
        where.weights[a] = 1.0 - s;
        where.weights[b] += s;
        return where;
    }

    // The crossings of the segment from (x0, y0) by (dx, dy) with the
    // triangle's edges, t strictly inside (0, 1) by more than the tolerance.
    void crossTriangle(const KRMTriangleLocator& locator, size_t triangle, double x0, double y0, double dx, double dy,
                       double tolerance, std::vector<Crossing>& crossings)
    {
        const int* corners = locator.getCorners(triangle);
        const double* x = locator.getX();
        const double* y = locator.getY();
        const double length2 = dx * dx + dy * dy;
        const double length = std::sqrt(length2);
        auto addCorner = [&](int i, double px, double py) {
            const double t = (px * dx + py * dy) / length2;
            if (t * length <= tolerance || (1.0 - t) * length <= tolerance) return;
            crossings.push_back({t, true, onEdge(triangle, corners, i, i, 0.0)});
        };
        for (int i = 0; i < 3; ++i)
        {
            const int j = (i + 1) % 3;
            const double ax = x[corners[i]] - x0, ay = y[corners[i]] - y0;
            const double ex = x[corners[j]] - x[corners[i]], ey = y[corners[j]] - y[corners[i]];
            const double edge = std::sqrt(ex * ex + ey * ey);
            if (!(edge > 0.0)) continue;
            const double denominator = cross(dx, dy, ex, ey);
            // A corner this close to the line lies on it, wherever the edge goes.
            const double distanceA = std::fabs(cross(ax, ay, dx, dy)) / length;
            const double distanceB = std::fabs(cross(ax + ex, ay + ey, dx, dy)) / length;
            if (std::fabs(denominator) <= LENGTH_TOLERANCE * length * edge)
            {
                // Parallel: along the line only when on it, then its corners.
                if (distanceA > tolerance) continue;
                addCorner(i, ax, ay);
                addCorner(j, ax + ex, ay + ey);
                continue;
            }
            const double t = cross(ax, ay, ex, ey) / denominator;
            const double s = cross(ax, ay, dx, dy) / denominator;
            if (t * length < -tolerance || (t - 1.0) * length > tolerance) continue;
            if (distanceA <= tolerance && s * edge <= tolerance * 2.0 + edge * LENGTH_TOLERANCE)
                addCorner(i, ax, ay);
            else if (distanceB <= tolerance && (1.0 - s) * edge <= tolerance * 2.0 + edge * LENGTH_TOLERANCE)
                addCorner(j, ax + ex, ay + ey);
            else if (s > 0.0 && s < 1.0 && t * length > tolerance && (1.0 - t) * length > tolerance)
                crossings.push_back({t, false, onEdge(triangle, corners, i, j, s)});
        }
    }
}

void cutSection(const KRMTriangleLocator& locator, const double* lineX, const double* lineY, size_t count,
                std::vector<KRMSectionPoint>& points)
{
    points.clear();
    if (count == 0) return;
    const double* x = locator.getX();
    const double* y = locator.getY();

    // A vertex of the line, located in the mesh (on its boundary within
    // the locator's tolerance counts).
    auto addVertex = [&](double px, double py, double chainage) {
        KRMSectionPoint point;
        point.x = px;
        point.y = py;
        point.chainage = chainage;
        point.inside = locator.locate(px, py, point.where);
        points.push_back(point);
    };

    addVertex(lineX[0], lineY[0], 0.0);
    double chainage = 0.0;
    std::vector<uint32_t> triangles;
    std::vector<Crossing> crossings;
    for (size_t v = 0; v + 1 < count; ++v)
    {
        const double x0 = lineX[v], y0 = lineY[v];
        const double dx = lineX[v + 1] - x0, dy = lineY[v + 1] - y0;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0.0)) continue;
        const double tolerance = LENGTH_TOLERANCE * std::max(1.0, length);

        locator.findTriangles(x0, y0, lineX[v + 1], lineY[v + 1], triangles);
        crossings.clear();
        for (uint32_t t : triangles) crossTriangle(locator, t, x0, y0, dx, dy, tolerance, crossings);
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing& a, const Crossing& b) { return a.t < b.t; });

        // Crossings as close as rounding are one: a corner over an edge's.
        for (size_t c = 0; c < crossings.size();)
        {
            size_t end = c + 1;
            size_t chosen = c;
            while (end < crossings.size() && (crossings[end].t - crossings[c].t) * length <= tolerance)
            {
                if (crossings[end].corner && !crossings[chosen].corner) chosen = end;
                ++end;
            }
            const Crossing& crossing = crossings[chosen];
            KRMSectionPoint point;
            point.inside = true;
            point.where = crossing.where;
            if (crossing.corner)
            {
                int k = 0;
                while (k < 2 && !(crossing.where.weights[k] > 0.0)) ++k;
                point.x = x[crossing.where.corners[k]];
                point.y = y[crossing.where.corners[k]];
                point.chainage = chainage + crossing.t * length;
            }
            else
            {
                point.x = x0 + crossing.t * dx;
                point.y = y0 + crossing.t * dy;
                point.chainage = chainage + crossing.t * length;
            }
            points.push_back(point);
            c = end;
        }
        chainage += length;
        addVertex(lineX[v + 1], lineY[v + 1], chainage);
    }

    // Between two points the line is in one triangle or in none: its middle
    // tells which.
    for (size_t p = 0; p + 1 < points.size(); ++p)
    {
        const KRMSectionPoint& a = points[p];
        const KRMSectionPoint& b = points[p + 1];
        if (!(b.chainage > a.chainage)) continue;
        KRMTriangleLocator::Location middle;
        points[p].gapAfter = !locator.locate(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), middle);
    }
}
