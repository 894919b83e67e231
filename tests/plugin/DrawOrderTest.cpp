// The order the bed and the steps draw their triangles in, through the real
// registry: the mesh's triangles, each once with its own normal, in the
// vertex cache's order, and the steps' water the same as in the mesh's
// order; the probe still finds its points by the mesh's own numbering.
#include "KRMSceneLayout.h"
#include "KRMStageFrame.h"
#include "KRMTriangleOrder.h"
#include "StreamedSceneTest.h"
#include "TestSupport.h"
#include "TriangleNormal.h"

#include <osg/ValueObject>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

namespace
{
    // Big enough to be ordered (KRMTriangleOrder.h) and to have a coarse
    // copy of its bed (KRMCoarseBed.h), made while the steps are.
    const int SIDE = 140;

    typedef std::array<GLuint, 3> Triangle;

    // Every triangle with its normal, in drawing order.
    std::vector<std::pair<Triangle, osg::Vec3> > trianglesOf(const Surface& surface)
    {
        std::vector<std::pair<Triangle, osg::Vec3> > triangles;
        EXPECT_EQ(surface.indices.size(), 3 * surface.normals.size());
        for (size_t p = 0; 3 * p + 2 < surface.indices.size() && p < surface.normals.size(); ++p)
        {
            Triangle t = {surface.indices[3 * p], surface.indices[3 * p + 1], surface.indices[3 * p + 2]};
            triangles.push_back(std::make_pair(t, surface.normals[p]));
        }
        return triangles;
    }

    std::map<Triangle, osg::Vec3> asSet(const std::vector<std::pair<Triangle, osg::Vec3> >& triangles)
    {
        std::map<Triangle, osg::Vec3> set(triangles.begin(), triangles.end());
        EXPECT_EQ(set.size(), triangles.size()) << "a triangle drawn twice";
        return set;
    }

    // Step 0 wet on the left half, step 1 everywhere, step 2 dry.
    KRMModel model()
    {
        return gridModel(SIDE, SIDE, 0.05f, 3, [](int i, int j, int t) {
            const float bed = 0.05f * j;
            if (t == 0) return i < SIDE / 2 ? bed + 0.3f + 0.01f * (i % 3) : bed;
            return t == 1 ? bed + 0.5f + 0.02f * ((i * 7 + j) % 5) : bed;
        });
    }

    // The step's water as the mesh's own order builds it.
    std::map<Triangle, osg::Vec3> meshOrderWater(const KRMModel& m, unsigned int t)
    {
        const size_t npoints = m.x.size(), nvolumes = m.volumes.size() / 3;
        osg::ref_ptr<osg::Vec3Array> bedNormals = new osg::Vec3Array;
        for (size_t q = 0; q < nvolumes; ++q)
        {
            const int* k = &m.volumes[3 * q];
            auto at = [&m](int p) { return osg::Vec3(m.x[p], m.y[p], m.z[p]); };
            bedNormals->push_back(triangleNormal(at(k[0]), at(k[1]), at(k[2])));
        }
        const KRMFrameMesh mesh = {m.x.data(), m.y.data(), m.z.data(), m.volumes.data(), npoints, nvolumes};
        std::vector<unsigned char> keep(nvolumes);
        KRMStageFrame frame;
        buildFrameArrays(mesh, m.stage[t].data(), *bedNormals, keep.data(), frame);
        Surface surface;
        surface.indices.assign(frame.indices->begin(), frame.indices->end());
        surface.normals.assign(frame.normals->begin(), frame.normals->end());
        return asSet(trianglesOf(surface));
    }
}

TEST(DrawOrder, TheBedAndEveryStepDrawTheMeshsTrianglesInAnotherOrder)
{
    TempDir dir;
    const KRMModel m = model();
    writeModelOrFail(dir.path("grid.krm"), m);
    const std::vector<unsigned int> corners(m.volumes.begin(), m.volumes.end());
    const size_t ntriangles = corners.size() / 3;

    for (const char* options : {"full", "stream"})
    {
        SCOPED_TRACE(options);
        Scene scene = loadScene(dir.path("grid.krm"), options);
        ASSERT_TRUE(scene.sequence);
        Player player;

        // The bed: every mesh triangle once, corners in their order, with
        // the normal of its corners; in an order that needs fewer vertex
        // transforms than the mesh's.
        const Surface bed = drawnSurface(KRMScene::getBedGeode(scene.root.get()));
        const std::vector<std::pair<Triangle, osg::Vec3> > drawn = trianglesOf(bed);
        ASSERT_EQ(drawn.size(), ntriangles);
        std::map<Triangle, osg::Vec3> meshTriangles;
        for (size_t q = 0; q < ntriangles; ++q)
        {
            Triangle t = {corners[3 * q], corners[3 * q + 1], corners[3 * q + 2]};
            meshTriangles[t] = triangleNormal(bed.vertices[t[0]], bed.vertices[t[1]], bed.vertices[t[2]]);
        }
        EXPECT_EQ(asSet(drawn), meshTriangles);
        const std::vector<uint32_t> asGiven;
        size_t moved = 0;
        for (size_t p = 0; p < ntriangles; ++p)
        {
            const Triangle& t = drawn[p].first;
            Triangle inMesh = {corners[3 * p], corners[3 * p + 1], corners[3 * p + 2]};
            moved += t != inMesh;
        }
        EXPECT_GT(moved, ntriangles / 2);
        const std::vector<unsigned int> bedCorners(bed.indices.begin(), bed.indices.end());
        const double inMeshOrder = getVerticesPerTriangle(corners.data(), ntriangles, m.x.size(), asGiven);
        const double inDrawnOrder = getVerticesPerTriangle(bedCorners.data(), ntriangles, m.x.size(), asGiven);
        EXPECT_LT(inDrawnOrder, 0.8 * inMeshOrder);

        // Each step: the triangles and normals of the mesh's order.
        for (unsigned int t = 0; t < 3; ++t)
        {
            SCOPED_TRACE("step " + std::to_string(t));
            player.show(scene, t, 0.5 * (t + 1));
            ASSERT_TRUE(isBuilt(scene.sequence, t));
            const std::map<Triangle, osg::Vec3> water = asSet(trianglesOf(stepArrays(scene.sequence, t)));
            EXPECT_EQ(water, meshOrderWater(m, t));
            if (t == 1) { EXPECT_EQ(water.size(), ntriangles); }
        }
    }
}

TEST(DrawOrder, TheProbeFindsPointsInTheMeshsOwnTriangles)
{
    TempDir dir;
    const KRMModel m = model();
    writeModelOrFail(dir.path("grid.krm"), m);
    Scene scene = loadScene(dir.path("grid.krm"), "full");
    ASSERT_TRUE(scene.sequence);

    // Inside cells all over the mesh: the bed is linear in y there.
    osg::ref_ptr<osg::DoubleArray> xs = new osg::DoubleArray, ys = new osg::DoubleArray;
    for (double y = 0.3; y < SIDE - 1; y += 7.9)
        for (double x = 0.6; x < SIDE - 1; x += 6.7)
        {
            xs->push_back(x);
            ys->push_back(y);
        }
    osg::Parameters in, out;
    in.push_back(xs.get());
    in.push_back(ys.get());
    ASSERT_TRUE(osg::runNamedCallbackObjects(scene.sequence, KRMScene::PROBE, in, out));
    const osg::DoubleArray* bed = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i]->getName() == KRMScene::PROBE_BED) bed = dynamic_cast<const osg::DoubleArray*>(out[i].get());
    ASSERT_TRUE(bed);
    ASSERT_EQ(bed->size(), xs->size());
    for (size_t p = 0; p < xs->size(); ++p) EXPECT_NEAR((*bed)[p], 0.05 * (*ys)[p], 1e-5) << "at " << p;
}
