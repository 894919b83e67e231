// The viewer's one reader of the scene: what it takes from a model read
// through the real registry, and what it says of a scene that is no model.
#include "SceneReader.h"
#include "KRMSceneLayout.h"
#include "ViewerTestSupport.h"

#include <osg/Geode>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Water 1 m above a flat bed at every point, from step 1.
    float wetFromStepOne(int, int, int t)
    {
        return t == 0 ? 0.0f : 1.0f;
    }
}

TEST(SceneReader, AModelsRootTimesMeshSeriesAndMapsAreRead)
{
    TempDir dir;
    writeModelOrFail(dir.path("run.krm"), gridModel(3, 3, 0.0f, 3, wetFromStepOne));
    osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer({dir.path("run.krm")});
    ASSERT_TRUE(loaded.valid() && loaded->asGroup());

    const std::vector<osg::Group*> roots = findModelRoots(loaded->asGroup());
    ASSERT_EQ(roots.size(), 1u);
    osg::Sequence* sequence = KRMScene::getSequence(roots[0]);
    const osg::DoubleArray* times = getStepTimes(sequence);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->size(), 3u);
    EXPECT_EQ(getModelOrigin(roots[0]), osg::Vec3d());

    BedMesh mesh;
    ASSERT_TRUE(readBedMesh(roots[0], &mesh));
    EXPECT_EQ(mesh.vertices->size(), 9u);
    EXPECT_EQ(mesh.indices.size(), 3u * 8u);

    ProbeSeries series;
    std::string error;
    ASSERT_TRUE(readProbeSeries(roots[0], 1.0, 1.0, &series, &error)) << error;
    ASSERT_TRUE(series.inside);
    ASSERT_EQ(series.getNumSteps(), 3u);
    EXPECT_NEAR(series.depth[2], 1.0, 1e-6);
    EXPECT_EQ(series.times.size(), times->size());

    ASSERT_TRUE(waitForMaps(loaded.get(), sequence));
    EXPECT_TRUE(hasMaps(sequence));
    std::vector<double> depths;
    EXPECT_TRUE(readMapValues(sequence, KRMScene::MAX_DEPTH, 9, &depths));
    EXPECT_NEAR(depths[4], 1.0, 1e-6);
    EXPECT_FALSE(readMapValues(sequence, KRMScene::MAX_DEPTH, 10, &depths)) << "not the mesh's count";
    EXPECT_FALSE(readMapValues(sequence, "noSuchMap", 9, &depths));
}

TEST(SceneReader, AGroupThatIsNoModelGivesNothingAndSaysWhy)
{
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(new osg::Geode);
    EXPECT_TRUE(findModelRoots(group.get()).empty());
    EXPECT_TRUE(findModelRoots(0).empty());
    EXPECT_EQ(getStepTimes(0), nullptr);
    EXPECT_EQ(getTimeUnits(0), "");
    EXPECT_EQ(getModelOrigin(0), osg::Vec3d());

    BedMesh mesh;
    EXPECT_FALSE(readBedMesh(group.get(), &mesh));
    ProbeSeries series;
    std::string error;
    EXPECT_FALSE(readProbeSeries(group.get(), 0.0, 0.0, &series, &error));
    EXPECT_EQ(error, "the scene holds no model");

    // A sequence that says nothing of maps has none coming.
    osg::ref_ptr<osg::Sequence> sequence = new osg::Sequence;
    EXPECT_FALSE(hasMaps(sequence.get()));
    EXPECT_FALSE(waitForMaps(sequence.get(), sequence.get()));
    EXPECT_EQ(getStepTimes(sequence.get()), nullptr);
}

// A step's heights, whether it is built and the water a ray meets, read
// alike from the default scene and the compact one.
TEST(SceneReader, StepsAreReadAlikeInEitherLayout)
{
    TempDir dir;
    writeModelOrFail(dir.path("run.krm"), gridModel(4, 3, 0.0f, 3, [](int i, int, int t) {
        return t == 0 ? 0.0f : 0.5f + 0.25f * i;
    }));
    std::vector<float> heights[2];
    for (int compact = 0; compact < 2; ++compact)
    {
        SCOPED_TRACE(compact ? "compact" : "default");
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options(compact ? "full compact" : "full");
        osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer({dir.path("run.krm")}, options.get());
        ASSERT_TRUE(loaded.valid() && loaded->asGroup());
        const std::vector<osg::Group*> roots = findModelRoots(loaded->asGroup());
        ASSERT_EQ(roots.size(), 1u);
        osg::Sequence* sequence = KRMScene::getSequence(roots[0]);
        EXPECT_EQ(compact == 1, isCompactScene(sequence));
        EXPECT_EQ(getMeshPointCount(roots[0]), 12u);
        ASSERT_TRUE(isStepBuilt(sequence->getChild(2)));
        ASSERT_TRUE(readStepHeights(sequence->getChild(2), 12, &heights[compact]));
        std::vector<float> wrong;
        EXPECT_FALSE(readStepHeights(sequence->getChild(2), 13, &wrong));

        // Straight down onto point (2, 1), at its stage of step 2.
        sequence->setValue(2);
        osg::ref_ptr<osg::Node> water = getPickableWater(sequence);
        ASSERT_TRUE(water.valid());
        osg::ref_ptr<osgUtil::LineSegmentIntersector> ray =
            new osgUtil::LineSegmentIntersector(osg::Vec3d(2.0, 1.0, 10.0), osg::Vec3d(2.0, 1.0, -10.0));
        osgUtil::IntersectionVisitor visitor(ray.get());
        water->accept(visitor);
        ASSERT_TRUE(ray->containsIntersections());
        EXPECT_NEAR(1.0, ray->getFirstIntersection().getWorldIntersectPoint().z(), 1e-5);
    }
    EXPECT_EQ(heights[0], heights[1]);
    ASSERT_EQ(heights[1].size(), 12u);
    EXPECT_FLOAT_EQ(1.25f, heights[1][3]);
    // A geode that holds nothing is a step not built.
    osg::ref_ptr<osg::Geode> empty = new osg::Geode;
    EXPECT_FALSE(isStepBuilt(empty.get()));
    EXPECT_FALSE(readStepHeights(empty.get(), 12, &heights[0]));
}
