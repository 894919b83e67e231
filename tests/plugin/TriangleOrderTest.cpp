// The vertex cache's triangle order on meshes of every shape: always a
// permutation of the triangles, fewer transforms than the mesh's own order
// where there is something to gain, and the mesh's order where it is small.
#include "KRMFileWriter.h"
#include "KRMTriangleOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{
    struct Mesh
    {
        std::string name;
        std::vector<unsigned int> corners;
        size_t npoints;
        bool gains;   // an order that needs fewer transforms exists
    };

    Mesh grid(int side)
    {
        std::vector<int> volumes = gridVolumes(side, side);
        return {"grid " + std::to_string(side), std::vector<unsigned int>(volumes.begin(), volumes.end()),
                static_cast<size_t>(side) * side, true};
    }

    // The grid's triangles in a random order: every piece of the mesh is
    // scattered over all of its points.
    Mesh shuffled(int side)
    {
        Mesh mesh = grid(side);
        const size_t n = mesh.corners.size() / 3;
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::mt19937 random(7);
        std::shuffle(order.begin(), order.end(), random);
        std::vector<unsigned int> corners;
        for (size_t t : order) corners.insert(corners.end(), &mesh.corners[3 * t], &mesh.corners[3 * t] + 3);
        mesh.corners = corners;
        mesh.name = "shuffled " + mesh.name;
        return mesh;
    }

    // Every triangle twice, and triangles without area (a corner repeated,
    // all three the same).
    Mesh twinsAndDegenerate(int side)
    {
        Mesh mesh = grid(side);
        const std::vector<unsigned int> once = mesh.corners;
        mesh.corners.insert(mesh.corners.end(), once.begin(), once.end());
        for (unsigned int p = 0; p + 1 < mesh.npoints; p += 3)
        {
            const unsigned int degenerate[] = {p, p, p + 1, p, p, p};
            mesh.corners.insert(mesh.corners.end(), degenerate, degenerate + 6);
        }
        mesh.name = "twins and degenerate " + std::to_string(side);
        mesh.gains = false;
        return mesh;
    }
}

TEST(TriangleOrder, APermutationOfTheTrianglesThatNeedsFewerTransforms)
{
    const std::vector<Mesh> meshes = {grid(60), grid(300), shuffled(120), twinsAndDegenerate(60)};
    for (const Mesh& mesh : meshes)
    {
        SCOPED_TRACE(mesh.name);
        const size_t n = mesh.corners.size() / 3;
        for (unsigned int threads : {1u, 3u, 8u})
        {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            std::vector<uint32_t> order;
            computeTriangleOrder(mesh.corners.data(), n, mesh.npoints, threads, order);
            ASSERT_EQ(order.size(), n);
            std::vector<uint32_t> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            for (size_t t = 0; t < n; ++t) ASSERT_EQ(sorted[t], t) << "not a permutation";
            const double asFiled = getVerticesPerTriangle(mesh.corners.data(), n, mesh.npoints, {});
            const double drawn = getVerticesPerTriangle(mesh.corners.data(), n, mesh.npoints, order);
            if (mesh.gains) EXPECT_LT(drawn, 0.8 * asFiled);
            else EXPECT_LE(drawn, asFiled * 1.05);
        }
    }
}

TEST(TriangleOrder, ASmallSurfaceKeepsTheMeshsOrder)
{
    const Mesh small = grid(40);   // 3042 triangles
    std::vector<uint32_t> order = {1, 2, 3};
    computeTriangleOrder(small.corners.data(), small.corners.size() / 3, small.npoints, 4, order);
    EXPECT_TRUE(order.empty());
    computeTriangleOrder(small.corners.data(), 0, small.npoints, 4, order);
    EXPECT_TRUE(order.empty());
}
