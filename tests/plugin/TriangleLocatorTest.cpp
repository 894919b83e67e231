// The probe's triangle index against a search of every triangle: the same
// triangles found, the same weights, on meshes fine and coarse, with long
// slivers, holes, projected coordinates and degenerate triangles.
#include "KRMTriangleLocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    // Corners holds three point indices per triangle, so its length must stay a multiple of three;
    // triangle t owns entries 3t to 3t+2, the numbering that the tests also expect back from the
    // locator.
    struct Mesh
    {
        std::vector<double> x, y;
        std::vector<int> corners;
        size_t triangles() const { return corners.size() / 3; }
    };

    // A jittered grid of nx by ny points, two triangles per cell, some cells
    // left out (holes) when asked.
    Mesh jitteredGrid(int nx, int ny, double x0, double y0, double cell, bool holes, unsigned int seed)
    {
        Mesh mesh;
        std::mt19937 random(seed);
        // Two neighbours in a row move towards each other by at most 0.6 of a cell together, so
        // 0.4 of a cell stays between them along the row.
        std::uniform_real_distribution<double> jitter(-0.3 * cell, 0.3 * cell);
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
            {
                // Border points stay put, which keeps the outline an exact rectangle. With nx or
                // ny equal to 2 every point is on the border and nothing is jittered.
                bool border = i == 0 || j == 0 || i == nx - 1 || j == ny - 1;
                mesh.x.push_back(x0 + i * cell + (border ? 0.0 : jitter(random)));
                mesh.y.push_back(y0 + j * cell + (border ? 0.0 : jitter(random)));
            }
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i)
            {
                // Both 31 and 17 leave 3 when divided by 7, so the test holds where i + j is a
                // multiple of 7: the holes run in diagonal bands. The points of a left-out cell
                // remain in the mesh.
                if (holes && (i * 31 + j * 17) % 7 == 0) continue;
                int p = j * nx + i;
                // Both triangles share the diagonal from p to p + nx + 1. With nx = 40 the first
                // cell gives 0, 1, 41 and 0, 41, 40.
                mesh.corners.insert(mesh.corners.end(), {p, p + 1, p + nx + 1, p, p + nx + 1, p + nx});
            }
        return mesh;
    }

    // Every triangle that holds the point, and the best weights among them.
    bool bruteForce(const Mesh& mesh, double px, double py, double& deepest)
    {
        bool found = false;
        for (size_t t = 0; t < mesh.triangles(); ++t)
        {
            const int* k = &mesh.corners[3 * t];
            double ax = mesh.x[k[1]] - mesh.x[k[0]], ay = mesh.y[k[1]] - mesh.y[k[0]];
            double bx = mesh.x[k[2]] - mesh.x[k[0]], by = mesh.y[k[2]] - mesh.y[k[0]];
            double dx = px - mesh.x[k[0]], dy = py - mesh.y[k[0]];
            double area = ax * by - ay * bx;
            // Twice the signed area; at zero the division below has no meaning, so such a triangle
            // can never hold a point.
            if (area == 0.0) continue;
            // Dividing by the signed area makes the weights independent of the winding. For
            // corners (0,0), (1,0), (0,1) and the point (0.2,0.2) they are w1 = 0.2, w2 = 0.2, w0
            // = 0.6.
            double w1 = (dx * by - dy * bx) / area, w2 = (ax * dy - ay * dx) / area, w0 = 1.0 - w1 - w2;
            double depth = std::min(std::min(w0, w1), w2);
            // The smallest weight tells how deep the point lies. The tolerance keeps points on an
            // edge that rounding pushed just outside, so deepest can end slightly below zero; it
            // is left untouched when nothing is found.
            if (depth >= -1e-9 && (!found || depth > deepest))
            {
                found = true;
                deepest = depth;
            }
        }
        return found;
    }

    // Runs the same queries through the locator and bruteForce. The mesh needs at least one point
    // for its bounds; flat says that no triangle has an area, so that no query may hit.
    void expectAsBruteForce(const Mesh& mesh, unsigned int queries, unsigned int seed, bool flat)
    {
        KRMTriangleLocator locator;
        locator.build(mesh.x.data(), mesh.y.data(), mesh.corners.data(), mesh.triangles());
        double xmin = *std::min_element(mesh.x.begin(), mesh.x.end());
        double xmax = *std::max_element(mesh.x.begin(), mesh.x.end());
        double ymin = *std::min_element(mesh.y.begin(), mesh.y.end());
        double ymax = *std::max_element(mesh.y.begin(), mesh.y.end());
        std::mt19937 random(seed);
        // A tenth of the extent beyond each side, so that misses outside the mesh are tested too.
        std::uniform_real_distribution<double> u(-0.1, 1.1);
        unsigned int inside = 0;
        for (unsigned int q = 0; q < queries; ++q)
        {
            // Random points, and mesh points and edge midpoints exactly.
            double px = xmin + u(random) * (xmax - xmin), py = ymin + u(random) * (ymax - ymin);
            if (q % 4 == 1 && !mesh.corners.empty())
            {
                // Drawn from the corners, not from the points, since a point among holes may
                // belong to no triangle.
                int k = mesh.corners[random() % mesh.corners.size()];
                px = mesh.x[k];
                py = mesh.y[k];
            }
            else if (q % 4 == 2 && !mesh.corners.empty())
            {
                size_t t = random() % mesh.triangles();
                int a = mesh.corners[3 * t], b = mesh.corners[3 * t + 1];
                px = 0.5 * (mesh.x[a] + mesh.x[b]);
                py = 0.5 * (mesh.y[a] + mesh.y[b]);
            }
            double deepest = 0.0;
            bool expected = bruteForce(mesh, px, py, deepest);
            KRMTriangleLocator::Location where;
            bool found = locator.locate(px, py, where);
            // Stops this mesh at the first disagreement; the checks below need a valid location.
            ASSERT_EQ(found, expected) << "query " << q << " at " << px << " " << py;
            if (!found) continue;
            ++inside;
            double weightSum = 0.0, wx = 0.0, wy = 0.0;
            for (int i = 0; i < 3; ++i)
            {
                // Strict, although bruteForce accepts down to -1e-9: the locator must not hand out
                // negative weights, hence the max with 0.0 in the depth check below.
                EXPECT_GE(where.weights[i], 0.0);
                EXPECT_EQ(where.corners[i], mesh.corners[3 * where.triangle + i]);
                weightSum += where.weights[i];
                wx += where.weights[i] * mesh.x[where.corners[i]];
                wy += where.weights[i] * mesh.y[where.corners[i]];
            }
            EXPECT_NEAR(weightSum, 1.0, 1e-12);
            // Rounding grows with the coordinates: at y near 6.2 million the tolerance is about
            // 0.006, near the origin it stays 1e-9.
            const double scale = std::max(1.0, std::max(std::fabs(px), std::fabs(py)));
            EXPECT_NEAR(wx, px, 1e-9 * scale) << "the weights give the point back";
            EXPECT_NEAR(wy, py, 1e-9 * scale);
            // Depths are compared, not triangle numbers, because a point on a shared edge or
            // corner lies equally deep in several triangles.
            EXPECT_NEAR(std::min(std::min(where.weights[0], where.weights[1]), where.weights[2]),
                        std::max(0.0, deepest), 1e-12) << "the triangle it lies deepest in";
        }
        // Agreement alone would also hold if both sides found nothing, so a normal mesh must give
        // more than 1000 hits in 4000 queries.
        if (flat) EXPECT_EQ(inside, 0u);
        else EXPECT_GT(inside, queries / 4);
    }
}

TEST(TriangleLocator, FindsWhatASearchOfEveryTriangleFinds)
{
    struct Case { const char* name; Mesh mesh; bool flat; };
    Mesh slivers;
    // Long thin triangles across the whole mesh over a fine grid: the grid
    // must coarsen rather than list each sliver in every cell.
    slivers = jitteredGrid(30, 30, 0.0, 0.0, 1.0, false, 7);
    for (int i = 0; i < 200; ++i)
    {
        // Taken before the three points are appended, so that it is the index of the first of
        // them.
        int base = static_cast<int>(slivers.x.size());
        slivers.x.insert(slivers.x.end(), {0.0, 29.0, 29.0 - 0.001 * i});
        slivers.y.insert(slivers.y.end(), {0.05 * i, 29.0 - 0.05 * i, 29.0});
        slivers.corners.insert(slivers.corners.end(), {base, base + 1, base + 2});
    }
    Mesh degenerate = jitteredGrid(10, 10, 0.0, 0.0, 1.0, false, 3);
    // A repeated corner, three points along the straight bottom border, and a single point three
    // times: all have zero area.
    degenerate.corners.insert(degenerate.corners.end(), {0, 0, 1, 0, 1, 2, 5, 5, 5});
    Mesh line;
    line.x = {0, 1, 2, 3};
    line.y = {0, 0, 0, 0};
    line.corners = {0, 1, 2, 1, 2, 3};
    const Case cases[] = {
        {"grid", jitteredGrid(40, 25, 0.0, 0.0, 1.0, false, 1), false},
        {"holes", jitteredGrid(50, 50, -10.0, 20.0, 0.5, true, 2), false},
        {"projected", jitteredGrid(30, 60, 512345.125, 6201234.375, 2.0, true, 4), false},
        {"oneCell", jitteredGrid(2, 2, 0.0, 0.0, 1.0, false, 5), false},
        {"narrowStrip", jitteredGrid(400, 2, 0.0, 0.0, 1.0, false, 6), false},
        {"slivers", slivers, false},
        {"degenerate", degenerate, false},
        {"allOnALine", line, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectAsBruteForce(c.mesh, 4000, 11, c.flat);
    }
}

TEST(TriangleLocator, NoTrianglesOrNoFinitePointFindsNothing)
{
    KRMTriangleLocator empty;
    std::vector<double> x = {0, 1, 0}, y = {0, 0, 1};
    std::vector<int> corners = {0, 1, 2};
    KRMTriangleLocator::Location where;
    empty.build(x.data(), y.data(), corners.data(), 0);
    EXPECT_FALSE(empty.locate(0.2, 0.2, where));

    KRMTriangleLocator one;
    one.build(x.data(), y.data(), corners.data(), 1);
    // Inside the only triangle; the weights follow the corner order, the first being 1 - 0.2 -
    // 0.2.
    EXPECT_TRUE(one.locate(0.2, 0.2, where));
    EXPECT_DOUBLE_EQ(where.weights[0], 0.6);
    EXPECT_DOUBLE_EQ(where.weights[1], 0.2);
    EXPECT_DOUBLE_EQ(where.weights[2], 0.2);
    EXPECT_FALSE(one.locate(std::nan(""), 0.2, where));
    EXPECT_FALSE(one.locate(0.2, INFINITY, where));
    // Within the bounding box but past the slanted edge: the first weight would be -0.2.
    EXPECT_FALSE(one.locate(0.6, 0.6, where));
}
