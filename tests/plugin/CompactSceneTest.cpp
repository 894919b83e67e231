// The compact scene (-O compact) through the real registry: the default
// scene's layout and values, with x and y once for every step and each
// step its stage and its wet triangles; full, streamed and without steps.
#include "StreamedSceneTest.h"

#include "DrawCount.h"

#include <osg/Texture>
#include <osgDB/ClassInterface>

#include <algorithm>
#include <array>
#include <map>

namespace
{
    typedef std::array<GLuint, 3> Triangle;

    // A geometry's triangles as a sorted list: the compact scene draws
    // them in an order of its own.
    std::vector<Triangle> triangleSet(osg::Geometry& geometry)
    {
        const std::vector<GLuint> indices = triangleIndices(geometry);
        std::vector<Triangle> triangles;
        for (size_t i = 0; i + 2 < indices.size(); i += 3) triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
        std::sort(triangles.begin(), triangles.end());
        return triangles;
    }

    osg::Geometry* bedGeometry(const Scene& scene)
    {
        osg::Geode* bed = KRMScene::getBedGeode(scene.root.get());
        return bed && bed->getNumDrawables() ? bed->getDrawable(0)->asGeometry() : 0;
    }

    // Each step of the compact scene is the default's: its points at the
    // same heights, the same triangles, the same box, and x and y shared.
    void expectCompactMatchesDefault(const Scene& plain, const Scene& compact, unsigned int t,
                                     const osg::Vec2Array* points)
    {
        SCOPED_TRACE(testing::Message() << "step " << t);
        osg::Geometry* expected = stepGeometry(plain.sequence, t);
        osg::Geometry* got = stepGeometry(compact.sequence, t);
        ASSERT_TRUE(expected && got);
        const osg::Vec3Array* vertices = dynamic_cast<const osg::Vec3Array*>(expected->getVertexArray());
        ASSERT_TRUE(vertices);
        EXPECT_EQ(points, got->getVertexArray()) << "x and y are one array for every step";
        const osg::FloatArray* stage =
            dynamic_cast<const osg::FloatArray*>(got->getVertexAttribArray(KRMScene::STAGE_ATTRIBUTE));
        ASSERT_TRUE(stage);
        ASSERT_EQ(vertices->size(), stage->size());
        ASSERT_EQ(vertices->size(), points->size());
        for (size_t i = 0; i < vertices->size(); ++i)
        {
            EXPECT_EQ((*vertices)[i].x(), (*points)[i].x());
            EXPECT_EQ((*vertices)[i].y(), (*points)[i].y());
            EXPECT_EQ((*vertices)[i].z(), (*stage)[i]) << "point " << i;
        }
        const osg::FloatArray* bed =
            dynamic_cast<const osg::FloatArray*>(got->getVertexAttribArray(KRMScene::BED_ATTRIBUTE));
        const osg::FloatArray* plainBed =
            dynamic_cast<const osg::FloatArray*>(expected->getVertexAttribArray(KRMScene::BED_ATTRIBUTE));
        ASSERT_TRUE(bed && plainBed);
        EXPECT_EQ(plainBed->asVector(), bed->asVector());
        EXPECT_EQ(triangleSet(*expected), triangleSet(*got));
        EXPECT_EQ(expected->getBoundingBox()._min, got->getBoundingBox()._min);
        EXPECT_EQ(expected->getBoundingBox()._max, got->getBoundingBox()._max);
        // No normals: the program works them out.
        const osg::StateSet* state = got->getStateSet();
        EXPECT_FALSE(state && state->getTextureAttribute(KRMScene::NORMAL_UNIT, osg::StateAttribute::TEXTURE));
        EXPECT_TRUE(state && state->getAttribute(osg::StateAttribute::PROGRAM));
    }
}

TEST(CompactScene, FullLoadHoldsTheDefaultStepsWithSharedPoints)
{
    TempDir dir;
    const std::string path = dir.path("rising.krm");
    writeModelOrFail(path, risingModel(6, 9));
    Scene plain = loadScene(path, "full");
    Scene compact = loadScene(path, "full compact");
    ASSERT_TRUE(plain.sequence && compact.sequence) << compact.out;
    expectSameLayout(plain, compact);
    EXPECT_TRUE(compact.warnings.empty()) << compact.warnings.front();

    bool flag = false;
    EXPECT_TRUE(compact.sequence->getUserValue(KRMScene::COMPACT, flag) && flag);
    EXPECT_FALSE(plain.sequence->getUserValue(KRMScene::COMPACT, flag));

    // The bed: the same points and triangles, its normals with them.
    osg::Geometry* bed = bedGeometry(compact);
    ASSERT_TRUE(bed && bedGeometry(plain));
    EXPECT_EQ(readSurface(KRMScene::getBedGeode(plain.root.get())).vertices,
              readSurface(KRMScene::getBedGeode(compact.root.get())).vertices);
    EXPECT_EQ(triangleSet(*bedGeometry(plain)), triangleSet(*bed));

    osg::Geometry* first = stepGeometry(compact.sequence, 0);
    ASSERT_TRUE(first);
    const osg::Vec2Array* points = dynamic_cast<const osg::Vec2Array*>(first->getVertexArray());
    ASSERT_TRUE(points);
    for (unsigned int t = 0; t < compact.sequence->getNumChildren(); ++t)
        expectCompactMatchesDefault(plain, compact, t, points);
    EXPECT_EQ(stepDeepest(plain.sequence), stepDeepest(compact.sequence));
    EXPECT_EQ(depthRange(plain.sequence), depthRange(compact.sequence));
}

TEST(CompactScene, StreamedStepsAreTheFullCompactOnes)
{
    TempDir dir;
    const std::string path = dir.path("rising.krm");
    writeModelOrFail(path, risingModel(8, 7));
    Scene full = loadScene(path, "full");
    Scene streamed = loadScene(path, "stream compact");
    ASSERT_TRUE(full.sequence && streamed.sequence) << streamed.out;
    expectSameLayout(full, streamed);
    Player player;
    const osg::Vec2Array* points = 0;
    for (unsigned int t = 0; t < streamed.sequence->getNumChildren(); ++t)
    {
        player.show(streamed, t, 0.1 * t);
        ASSERT_TRUE(isBuilt(streamed.sequence, t)) << "step " << t;
        if (!points) points = dynamic_cast<const osg::Vec2Array*>(stepGeometry(streamed.sequence, t)->getVertexArray());
        ASSERT_TRUE(points);
        expectCompactMatchesDefault(full, streamed, t, points);
    }
}

TEST(CompactScene, OptionLeavesOtherLoadsAsTheyAre)
{
    TempDir dir;
    const std::string path = dir.path("rising.krm");
    writeModelOrFail(path, risingModel(4));
    // Without steps there is nothing to share: the scene is the nosteps one.
    Scene noSteps = loadScene(path, "nosteps compact");
    ASSERT_TRUE(noSteps.sequence);
    bool flag = false;
    EXPECT_FALSE(noSteps.sequence->getUserValue(KRMScene::COMPACT, flag));
    osg::Geometry* empty = stepGeometry(noSteps.sequence, 0);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->getVertexArray());
    // The default scene keeps its buffer of normals on every step.
    Scene plain = loadScene(path, "full");
    ASSERT_TRUE(plain.sequence);
    for (unsigned int t = 0; t < plain.sequence->getNumChildren(); ++t)
    {
        osg::Geometry* step = stepGeometry(plain.sequence, t);
        ASSERT_TRUE(step && step->getStateSet());
        EXPECT_TRUE(step->getStateSet()->getTextureAttribute(KRMScene::NORMAL_UNIT, osg::StateAttribute::TEXTURE));
        EXPECT_TRUE(dynamic_cast<const osg::Vec3Array*>(step->getVertexArray()));
    }
}

// A mesh big enough for the vertex cache's order and the bed's coarse copy:
// the compact scene draws the bed and every step in the default scene's
// order, triangle for triangle, and has the coarse copy too.
TEST(CompactScene, DrawsTheDefaultScenesTriangleOrderAndCoarseBed)
{
    TempDir dir;
    const std::string path = dir.path("big.krm");
    writeModelOrFail(path, risingModel(3, 140));
    Scene plain = loadScene(path, "full");
    ASSERT_TRUE(plain.sequence);
    osg::Geometry* plainBed = bedGeometry(plain);
    ASSERT_TRUE(plainBed);
    EXPECT_TRUE(KRMScene::getBedGeode(plain.root.get())->getCullCallback()) << "the default scene's coarse bed";
    for (const char* options : {"full compact", "stream compact"})
    {
        SCOPED_TRACE(options);
        Scene compact = loadScene(path, options);
        ASSERT_TRUE(compact.sequence) << compact.out;
        osg::Geometry* bed = bedGeometry(compact);
        ASSERT_TRUE(bed);
        EXPECT_EQ(triangleIndices(*plainBed), triangleIndices(*bed));
        EXPECT_TRUE(KRMScene::getBedGeode(compact.root.get())->getCullCallback()) << "the coarse bed's switch";
        Player player;
        for (unsigned int t = 0; t < compact.sequence->getNumChildren(); ++t)
        {
            SCOPED_TRACE(testing::Message() << "step " << t);
            player.show(compact, t, 0.1 * (t + 1));
            ASSERT_TRUE(isBuilt(compact.sequence, t));
            osg::Geometry* expected = stepGeometry(plain.sequence, t);
            osg::Geometry* got = stepGeometry(compact.sequence, t);
            ASSERT_TRUE(expected && got);
            EXPECT_EQ(triangleIndices(*expected), triangleIndices(*got));
        }
    }
}

// Every compact step draws its triangles as runs of the bed's own index
// array, the one the bed geometry draws: as few runs as its triangles'
// places in the bed's order allow, and no index of its own.
TEST(CompactScene, StepsDrawTheFewestRunsOfTheBedsTriangles)
{
    TempDir dir;
    const std::string path = dir.path("big.krm");
    writeModelOrFail(path, risingModel(5, 140));
    Scene plain = loadScene(path, "full");
    ASSERT_TRUE(plain.sequence);
    const std::vector<GLuint> bedCorners = triangleIndices(*bedGeometry(plain));
    std::map<Triangle, size_t> place;
    for (size_t i = 0; i + 2 < bedCorners.size(); i += 3) place[{bedCorners[i], bedCorners[i + 1], bedCorners[i + 2]}] = i / 3;
    osgDB::ClassInterface classes;
    for (const char* options : {"full compact", "stream compact"})
    {
        SCOPED_TRACE(options);
        Scene compact = loadScene(path, options);
        ASSERT_TRUE(compact.sequence) << compact.out;
        const osg::PrimitiveSet* bedTriangles = bedGeometry(compact)->getPrimitiveSet(0);
        Player player;
        for (unsigned int t = 0; t < compact.sequence->getNumChildren(); ++t)
        {
            SCOPED_TRACE(testing::Message() << "step " << t);
            player.show(compact, t, 0.1 * (t + 1));
            osg::Geometry* got = stepGeometry(compact.sequence, t);
            ASSERT_TRUE(got && got->getNumPrimitiveSets() == 1);
            const osg::PrimitiveSet* runs = got->getPrimitiveSet(0);
            EXPECT_FALSE(runs->getDrawElements()) << "no index array of its own";
            osg::Object* shared = 0;
            ASSERT_TRUE(classes.getProperty(runs, "Triangles", shared));
            EXPECT_EQ(bedTriangles, shared);

            // A new run wherever the next triangle is not the next one of the bed.
            const std::vector<GLuint> corners = triangleIndices(*stepGeometry(plain.sequence, t));
            size_t expectedRuns = 0;
            for (size_t i = 0; i + 2 < corners.size(); i += 3)
            {
                auto at = place.find({corners[i], corners[i + 1], corners[i + 2]});
                ASSERT_NE(at, place.end());
                if (i == 0) ++expectedRuns;
                else if (place[{corners[i - 3], corners[i - 2], corners[i - 1]}] + 1 != at->second) ++expectedRuns;
            }
            EXPECT_EQ(expectedRuns, countDraws(*runs));
            EXPECT_EQ(corners.size(), runs->getNumIndices());
            if (!corners.empty())
            {
                EXPECT_EQ(corners.back(), runs->index(runs->getNumIndices() - 1));
            }
            EXPECT_EQ(corners, triangleIndices(*got));
        }
    }
}
