// The viewer's one reader of the scene: what it takes from a model read
// through the real registry, and what it says of a scene that is no model.
#include "SceneReader.h"
#include "KRMSceneLayout.h"
#include "ViewerTestSupport.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Water 1 m above a flat bed at every point, from step 1.
    float wetFromStepOne(int, int, int t)
    {
        // The grids using this have their bed at 0, so the value returned is the water's level and
        // its depth at once: 0 at step 0 and 1 at steps 1 and 2.
        return t == 0 ? 0.0f : 1.0f;
    }
}

// The reads go in the order they depend on each other: the root out of the loaded group, the
// sequence out of the root, then the times, the mesh, a probe's series and last the maps, which
// have to be waited for.
TEST(SceneReader, AModelsRootTimesMeshSeriesAndMapsAreRead)
{
    TempDir dir;
    writeModelOrFail(dir.path("run.krm"), gridModel(3, 3, 0.0f, 3, wetFromStepOne));
    osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer({dir.path("run.krm")});
    ASSERT_TRUE(loaded.valid() && loaded->asGroup());

    const std::vector<osg::Group*> roots = findModelRoots(loaded->asGroup());
    ASSERT_EQ(roots.size(), 1u);
    // The roots and the sequence are plain pointers into the loaded scene, so the reference in
    // loaded has to outlive each use of them.
    osg::Sequence* sequence = KRMScene::getSequence(roots[0]);
    const osg::DoubleArray* times = getStepTimes(sequence);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->size(), 3u);
    EXPECT_EQ(getModelOrigin(roots[0]), osg::Vec3d());

    BedMesh mesh;
    ASSERT_TRUE(readBedMesh(roots[0], &mesh));
    EXPECT_EQ(mesh.vertices->size(), 9u);
    // A grid of 3 by 3 points has 2 by 2 cells of two triangles each: 8 triangles, three indices
    // apiece, 24 in all.
    EXPECT_EQ(mesh.indices.size(), 3u * 8u);

    ProbeSeries series;
    std::string error;
    // The probe stands on the grid's middle point, inside the mesh, so each step's value there is
    // the one the model was written with.
    ASSERT_TRUE(readProbeSeries(roots[0], 1.0, 1.0, &series, &error)) << error;
    ASSERT_TRUE(series.inside);
    ASSERT_EQ(series.getNumSteps(), 3u);
    EXPECT_NEAR(series.depth[2], 1.0, 1e-6);
    EXPECT_EQ(series.times.size(), times->size());

    // The wait comes before any map is read; the reads below count on the maps being in the scene.
    ASSERT_TRUE(waitForMaps(loaded.get(), sequence));
    EXPECT_TRUE(hasMaps(sequence));
    std::vector<double> depths;
    EXPECT_TRUE(readMapValues(sequence, KRMScene::MAX_DEPTH, 9, &depths));
    // Point (1, 1) of a grid three wide is number 1 * 3 + 1 = 4; its depths over the steps are 0,
    // 1 and 1, so the greatest is 1.
    EXPECT_NEAR(depths[4], 1.0, 1e-6);
    EXPECT_FALSE(readMapValues(sequence, KRMScene::MAX_DEPTH, 10, &depths)) << "not the mesh's count";
    EXPECT_FALSE(readMapValues(sequence, "noSuchMap", 9, &depths));
}

// Read in place, the mesh and the maps are what the copies hold: the bed's
// own index array, and a float map as the doubles it converts to. A view
// made its own keeps its values when the scene's change.
TEST(SceneReader, TheMeshAndMapsReadInPlaceAreTheCopies)
{
    TempDir dir;
    writeModelOrFail(dir.path("run.krm"), gridModel(4, 3, 0.0f, 3, wetFromStepOne));
    osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer({dir.path("run.krm")});
    ASSERT_TRUE(loaded.valid() && loaded->asGroup());
    const std::vector<osg::Group*> roots = findModelRoots(loaded->asGroup());
    ASSERT_EQ(roots.size(), 1u);
    osg::Sequence* sequence = KRMScene::getSequence(roots[0]);
    ASSERT_TRUE(waitForMaps(loaded.get(), sequence));

    BedMesh mesh;
    ASSERT_TRUE(readBedMesh(roots[0], &mesh));
    osg::ref_ptr<osg::Vec3Array> vertices;
    MeshIndices indices;
    ASSERT_TRUE(viewMesh(roots[0], &vertices, &indices));
    // Even the copying read shares the scene's vertex array: both hand out the same pointer, and
    // only the indices differ in being copied or viewed.
    EXPECT_EQ(vertices.get(), mesh.vertices.get());
    ASSERT_EQ(indices.size(), mesh.indices.size());
    const osg::Geometry* bed = KRMScene::getBedGeode(roots[0])->getDrawable(0)->asGeometry();
    // The cast gives null if the bed's first primitive set is of another kind, hence the check
    // before its address is compared.
    const osg::DrawElementsUInt* own = dynamic_cast<const osg::DrawElementsUInt*>(bed->getPrimitiveSet(0));
    ASSERT_TRUE(own != 0);
    // Equal values would pass for a copy too; only the address of the first index tells a view
    // from one.
    EXPECT_EQ(indices.data(), &own->front()) << "the bed's own array, not a copy";
    for (size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], mesh.indices[i]);

    for (const char* name : {KRMScene::MAX_DEPTH, KRMScene::ARRIVAL_TIME})
    {
        SCOPED_TRACE(name);
        std::vector<double> copied;
        ASSERT_TRUE(readMapValues(sequence, name, 12, &copied));
        MapValues viewed;
        ASSERT_TRUE(viewMapValues(sequence, name, 12, &viewed));
        ASSERT_EQ(viewed.size(), copied.size());
        // A map may hold NaN, which is unequal even to itself, so a pair of NaNs has to be let
        // through by name.
        for (size_t i = 0; i < copied.size(); ++i)
            EXPECT_TRUE(viewed[i] == copied[i] || (std::isnan(viewed[i]) && std::isnan(copied[i])));
        EXPECT_FALSE(viewMapValues(sequence, name, 13, &viewed)) << "not the mesh's count";
        // The view held 12 values before the refused call: a failure empties it instead of leaving
        // the earlier map behind.
        EXPECT_EQ(viewed.size(), 0u);
    }

    MapValues depth;
    ASSERT_TRUE(viewMapValues(sequence, KRMScene::MAX_DEPTH, 12, &depth));
    // What own() returns is the storage the view reads from afterwards, so a write through the
    // reference shows in depth[5].
    std::vector<double>& owned = depth.own();
    ASSERT_EQ(owned.size(), 12u);
    owned[5] = 7.5;
    EXPECT_EQ(depth[5], 7.5);
    std::vector<double> again;
    ASSERT_TRUE(readMapValues(sequence, KRMScene::MAX_DEPTH, 12, &again));
    EXPECT_NEAR(again[5], 1.0, 1e-6) << "the scene's map stays as it was";

    // A mesh drawn as more than one array of triangles is copied whole.
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(KRMScene::BED_NAME);
    osg::ref_ptr<osg::Geometry> split = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
    // The remainder gives x and the whole division y: (0, 0), (1, 0), (0, 1), (1, 1), a unit
    // square whose two triangles share the edge from 1 to 2.
    for (int i = 0; i < 4; ++i) points->push_back(osg::Vec3(i % 2, i / 2, 0.0f));
    split->setVertexArray(points.get());
    const unsigned int first[] = {0, 1, 2}, second[] = {1, 3, 2};
    split->addPrimitiveSet(new osg::DrawElementsUInt(GL_TRIANGLES, 3, first));
    split->addPrimitiveSet(new osg::DrawElementsUInt(GL_TRIANGLES, 3, second));
    geode->addDrawable(split.get());
    // This is as much of a model as viewMesh needs here: a geode with the bed's name and a
    // sequence beside it, with no steps or maps.
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(geode.get());
    root->addChild(new osg::Sequence);
    ASSERT_TRUE(viewMesh(root.get(), &vertices, &indices));
    // The two arrays are joined in drawing order as 0 1 2 1 3 2, so places 3 and 5 hold the second
    // triangle's first and last corners.
    ASSERT_EQ(indices.size(), 6u);
    EXPECT_EQ(indices[3], 1u);
    EXPECT_EQ(indices[5], 2u);
}

TEST(SceneReader, AGroupThatIsNoModelGivesNothingAndSaysWhy)
{
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(new osg::Geode);
    EXPECT_TRUE(findModelRoots(group.get()).empty());
    // Null is a valid argument to the readers here and gives an empty answer, so callers may pass
    // on a lookup that found nothing.
    EXPECT_TRUE(findModelRoots(0).empty());
    EXPECT_EQ(getStepTimes(0), nullptr);
    EXPECT_EQ(getTimeUnits(0), "");
    // The zero origin is also what the model in the first test gives, so this value alone does not
    // tell a missing root from a model at the origin.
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
    // One set of heights for each layout, filled by the loop and compared once both have been
    // read.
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
        // Children count from 0, so child 2 is the last of the three steps, where t is 2.
        ASSERT_TRUE(isStepBuilt(sequence->getChild(2)));
        ASSERT_TRUE(readStepHeights(sequence->getChild(2), 12, &heights[compact]));
        std::vector<float> wrong;
        EXPECT_FALSE(readStepHeights(sequence->getChild(2), 13, &wrong));

        // Straight down onto point (2, 1), at its stage of step 2.
        sequence->setValue(2);
        // The sequence is put on step 2 before its water is asked for, since the water to pick is
        // that of the step showing.
        osg::ref_ptr<osg::Node> water = getPickableWater(sequence);
        ASSERT_TRUE(water.valid());
        osg::ref_ptr<osgUtil::LineSegmentIntersector> ray =
            new osgUtil::LineSegmentIntersector(osg::Vec3d(2.0, 1.0, 10.0), osg::Vec3d(2.0, 1.0, -10.0));
        osgUtil::IntersectionVisitor visitor(ray.get());
        water->accept(visitor);
        ASSERT_TRUE(ray->containsIntersections());
        // The level at i = 2 is 0.5 + 0.25 * 2 = 1.0, well inside the ray's span from 10 down to
        // -10.
        EXPECT_NEAR(1.0, ray->getFirstIntersection().getWorldIntersectPoint().z(), 1e-5);
    }
    // The comparison is exact, with no tolerance: the compact layout may not lose any precision in
    // the heights.
    EXPECT_EQ(heights[0], heights[1]);
    ASSERT_EQ(heights[1].size(), 12u);
    // Point 3 ends the first row, at i = 3: 0.5 + 0.25 * 3 = 1.25.
    EXPECT_FLOAT_EQ(1.25f, heights[1][3]);
    // A geode that holds nothing is a step not built.
    osg::ref_ptr<osg::Geode> empty = new osg::Geode;
    EXPECT_FALSE(isStepBuilt(empty.get()));
    EXPECT_FALSE(readStepHeights(empty.get(), 12, &heights[0]));
}
