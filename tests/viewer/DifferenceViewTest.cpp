// The difference of two runs on one mesh, in-process on files read through
// the real registry: each known point's class and difference at each step,
// the surface at the higher water, the legend's range, and the models hidden
// while it is shown.
#include "DifferenceView.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"
#include "ViewerStartUp.h"
#include "ViewerTestSupport.h"

#include <osg/Geometry>
#include <osgGA/TrackballManipulator>

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace
{
    // A 4 by 4 grid, bed 0. Run 1: every point 1 m deep but point 0 (dry)
    // and point 10 (dry at step 0, 1 m at step 1). Run 2: as run 1 but
    // point 5 1.5 m deeper, point 10 newly wet at step 0 (0.5 m), point 15
    // no longer wet at step 1.
    float firstRun(int i, int j, int t)
    {
        const int p = i + 4 * j;
        if (p == 0 || (p == 10 && t == 0)) return 0.0f;
        return 1.0f;
    }

    float secondRun(int i, int j, int t)
    {
        const int p = i + 4 * j;
        if (p == 5) return 2.5f;
        if (p == 10 && t == 0) return 0.5f;
        if (p == 15 && t == 1) return 0.0f;
        return firstRun(i, j, t);
    }

    // Both runs, as the viewer reads its command line.
    osg::ref_ptr<osg::Node> loadTheTwoRuns(TempDir& dir)
    {
        writeModelOrFail(dir.path("base.krm"), gridModel(4, 4, 0.0f, 2, firstRun));
        writeModelOrFail(dir.path("scenario.krm"), gridModel(4, 4, 0.0f, 2, secondRun));
        return readFilesAsTheViewer({dir.path("base.krm"), dir.path("scenario.krm")});
    }
}

TEST(DifferenceView, EachPointIsClassedAndDifferencedAtTheStepShown)
{
    TempDir dir;
    osg::ref_ptr<osg::Node> loaded = loadTheTwoRuns(dir);
    ASSERT_TRUE(loaded.valid() && loaded->asGroup());
    std::vector<osg::Group*> models = findModelRoots(loaded->asGroup());
    ASSERT_EQ(models.size(), 2u);
    std::string refusal;
    ASSERT_TRUE(isOneMeshPair(models, {"base.krm", "scenario.krm"}, &refusal)) << refusal;

    osg::ref_ptr<DifferenceView> view = new DifferenceView(models[0], models[1], 0);
    struct Case { unsigned int step; int point; DifferenceClass kind; double difference; double top; };
    const Case cases[] = {
        {0, 0, DRY_IN_BOTH, 0.0, 0.0},
        {0, 1, WET_IN_BOTH, 0.0, 1.0},
        {0, 5, WET_IN_BOTH, 1.5, 2.5},
        {0, 10, WET_ONLY_IN_SECOND, 0.5, 0.5},
        {0, 15, WET_IN_BOTH, 0.0, 1.0},
        {1, 5, WET_IN_BOTH, 1.5, 2.5},
        {1, 10, WET_IN_BOTH, 0.0, 1.0},
        {1, 15, WET_ONLY_IN_FIRST, -1.0, 1.0},
    };
    for (unsigned int step = 0; step < 2; ++step)
    {
        for (osg::Group* model : models) KRMScene::getSequence(model)->setValue(step);
        view->setShown(true);
        EXPECT_EQ(view->getRange(), 2.0) << "1.5 rounded up";
        const osg::Geometry* surface = view->getSurface()->getDrawable(0)->asGeometry();
        const osg::Vec3Array* vertices = static_cast<const osg::Vec3Array*>(surface->getVertexArray());
        const osg::Vec4Array* colours = static_cast<const osg::Vec4Array*>(surface->getColorArray());
        for (const Case& c : cases)
        {
            if (c.step != step) continue;
            SCOPED_TRACE("step " + std::to_string(step) + " point " + std::to_string(c.point));
            EXPECT_EQ(view->getClass(c.point), c.kind);
            EXPECT_NEAR(view->getDifference(c.point), c.difference, 1e-6);
            EXPECT_NEAR((*vertices)[c.point].z(), c.top, 1e-6);
            const osg::Vec4 expected = c.kind == WET_ONLY_IN_FIRST ? NO_LONGER_FLOODED_COLOUR
                                       : c.kind == WET_ONLY_IN_SECOND ? NEWLY_FLOODED_COLOUR
                                       : c.kind == DRY_IN_BOTH ? DRY_IN_BOTH_COLOUR
                                                               : getDifferenceRampColour(c.difference, 2.0);
            EXPECT_EQ((*colours)[c.point], expected);
        }
    }
    view->setShown(false);
    EXPECT_EQ(view->getSurface()->getNodeMask(), 0u);
}

TEST(DifferenceView, TheRampIsSymmetricAboutZeroAndTheRangeRoundsUp)
{
    const osg::Vec4 white = getDifferenceRampColour(0.0, 1.0);
    EXPECT_GT(white.r(), 0.9f);
    EXPECT_GT(white.g(), 0.9f);
    EXPECT_GT(white.b(), 0.9f);
    const osg::Vec4 deeper = getDifferenceRampColour(1.0, 1.0), shallower = getDifferenceRampColour(-1.0, 1.0);
    EXPECT_GT(deeper.r(), deeper.b() + 0.4f);
    EXPECT_GT(shallower.b(), shallower.r() + 0.4f);
    EXPECT_EQ(getDifferenceRampColour(5.0, 1.0), deeper) << "past the range, its end";
    struct Case { double largest, range; };
    const Case cases[] = {{0.0, 0.01}, {0.26, 0.5}, {1.0, 1.0}, {1.3, 2.0}, {3.0, 5.0}, {7.0, 10.0}, {12.0, 20.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(getDifferenceRange(c.largest), c.range) << c.largest;
}

// Key k: the runs back in place of the difference, and the difference again.
TEST(DifferenceView, KeyKTogglesTheSurfaceAndItsLegend)
{
    TempDir dir;
    osg::ref_ptr<osg::Node> loaded = loadTheTwoRuns(dir);
    ASSERT_TRUE(loaded.valid() && loaded->asGroup());
    osgViewer::Viewer viewer;
    viewer.setCameraManipulator(new osgGA::TrackballManipulator);
    viewer.setSceneData(loaded.get());
    osg::ref_ptr<osg::Group> frame = new osg::Group;
    osg::ref_ptr<DifferenceView> view = installDifferenceView(viewer, loaded->asGroup(), frame.get(), 0, 3.0);
    ASSERT_TRUE(view.valid());
    EXPECT_TRUE(view->isShown());
    EXPECT_EQ(view->getRange(), 3.0) << "the range given";
    ASSERT_EQ(frame->getNumChildren(), 1u);
    osg::Switch* legend = frame->getChild(0)->asSwitch();
    ASSERT_TRUE(legend);
    EXPECT_TRUE(legend->getValue(0));
    for (bool shown : {false, true})
    {
        osg::ref_ptr<osgGA::GUIEventAdapter> key = new osgGA::GUIEventAdapter;
        key->setEventType(osgGA::GUIEventAdapter::KEYDOWN);
        key->setKey('k');
        dispatchThroughHandlers(viewer, key.get());
        EXPECT_EQ(view->isShown(), shown);
        EXPECT_EQ(legend->getValue(0), shown);
        EXPECT_EQ(view->getSurface()->getNodeMask() != 0u, shown);
    }
}

// While a whole-run map is shown, the difference is the maps': maximum depth
// (both runs reach 1 m at points 10 and 15 at some step), arrival (point 10
// at 10 in run 1, 0 in run 2) and time wet (point 10 5 and 10, point 15 10
// and 5); back to the step with the animation.
TEST(DifferenceView, TheMapsAreDifferencedWhileTheViewShowsOne)
{
    TempDir dir;
    osg::ref_ptr<osg::Node> loaded = loadTheTwoRuns(dir);
    ASSERT_TRUE(loaded.valid() && loaded->asGroup());
    osg::ref_ptr<ModelReading> reading = prepareModelReading(loaded->asGroup(), 1.0);
    ASSERT_TRUE(reading.valid());
    std::vector<osg::Group*> models = findModelRoots(loaded->asGroup());
    osg::ref_ptr<MapView> maps = new MapView(models, reading.get());
    osg::ref_ptr<DifferenceView> view = new DifferenceView(models[0], models[1], 0);
    view->setMapView(maps.get());
    view->setFixedRange(3.0);
    for (osg::Group* model : models) KRMScene::getSequence(model)->setValue(0);
    struct Case { MapView::View map; int point; DifferenceClass kind; double difference; double range; };
    const Case cases[] = {
        {MAX_DEPTH_MAP, 0, DRY_IN_BOTH, 0.0, 3.0},
        {MAX_DEPTH_MAP, 5, WET_IN_BOTH, 1.5, 3.0},
        {MAX_DEPTH_MAP, 10, WET_IN_BOTH, 0.0, 3.0},
        {MAX_DEPTH_MAP, 15, WET_IN_BOTH, 0.0, 3.0},
        {ARRIVAL_MAP, 5, WET_IN_BOTH, 0.0, 10.0},
        {ARRIVAL_MAP, 10, WET_IN_BOTH, -10.0, 10.0},
        {DURATION_MAP, 10, WET_IN_BOTH, 5.0, 5.0},
        {DURATION_MAP, 15, WET_IN_BOTH, -5.0, 5.0},
        {NO_MAP, 10, WET_ONLY_IN_SECOND, 0.5, 3.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("view " + std::to_string(c.map) + " point " + std::to_string(c.point));
        maps->setView(c.map);
        view->setShown(true);
        EXPECT_EQ(view->getClass(c.point), c.kind);
        EXPECT_NEAR(view->getDifference(c.point), c.difference, 1e-6);
        EXPECT_EQ(view->getRange(), c.range) << "--depth-range for depths only";
    }
}

namespace
{
    // Run 2 with a scheme on the grid of run 1: a wall raised 2 m at points
    // 5 and 6 (dry on it), the bed dug 0.5 m at point 9 (1.5 m deep there),
    // point 0 newly wet (0.3 m).
    KRMModel wallRun()
    {
        KRMModel model = gridModel(4, 4, 0.0f, 2, [](int i, int j, int t) {
            const int p = i + 4 * j;
            if (p == 5 || p == 6) return 2.0f;
            if (p == 0) return 0.3f;
            return firstRun(i, j, t);
        });
        model.z[5] = model.z[6] = 2.0f;
        model.z[9] = -0.5f;
        return model;
    }
}

// A changed bed is no other mesh: each run's depth over its own bed, the
// surface at the higher water, the changed points counted and marked, and
// the bed difference as a map of its own.
TEST(DifferenceView, RunsWhoseBedDiffersAreDifferencedOnTheirOwnBeds)
{
    TempDir dir;
    writeModelOrFail(dir.path("base.krm"), gridModel(4, 4, 0.0f, 2, firstRun));
    writeModelOrFail(dir.path("wall.krm"), wallRun());
    osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer({dir.path("base.krm"), dir.path("wall.krm")});
    ASSERT_TRUE(loaded.valid() && loaded->asGroup());
    std::vector<osg::Group*> models = findModelRoots(loaded->asGroup());
    ASSERT_EQ(models.size(), 2u);
    std::string refusal;
    ASSERT_TRUE(isOneMeshPair(models, {"base.krm", "wall.krm"}, &refusal)) << refusal;
    EXPECT_EQ(describeBedChanges(models[0], models[1]),
              "the bed differs at 3 of 16 points (run 2 minus run 1 from -0.5 to +2); they are marked");
    EXPECT_EQ(describeBedChanges(models[0], models[0]), "");

    osg::ref_ptr<ModelReading> reading = prepareModelReading(loaded->asGroup(), 1.0);
    ASSERT_TRUE(reading.valid());
    osg::ref_ptr<MapView> maps = new MapView(models, reading.get());
    osg::ref_ptr<DifferenceView> view = new DifferenceView(models[0], models[1], 0);
    view->setMapView(maps.get());
    for (osg::Group* model : models) KRMScene::getSequence(model)->setValue(0);

    struct Case { MapView::View map; int point; DifferenceClass kind; double difference; double top; };
    const Case cases[] = {
        {NO_MAP, 0, WET_ONLY_IN_SECOND, 0.3, 0.3},
        {NO_MAP, 1, WET_IN_BOTH, 0.0, 1.0},
        {NO_MAP, 5, WET_ONLY_IN_FIRST, -1.0, 2.0},
        {NO_MAP, 6, WET_ONLY_IN_FIRST, -1.0, 2.0},
        {NO_MAP, 9, WET_IN_BOTH, 0.5, 1.0},
        {NO_MAP, 10, DRY_IN_BOTH, 0.0, 0.0},
        {MAX_DEPTH_MAP, 5, WET_ONLY_IN_FIRST, -1.0, 2.0},
        {MAX_DEPTH_MAP, 9, WET_IN_BOTH, 0.5, 1.0},
        {BED_DIFFERENCE_MAP, 1, DRY_IN_BOTH, 0.0, 0.0},
        {BED_DIFFERENCE_MAP, 5, DRY_IN_BOTH, 2.0, 2.0},
        {BED_DIFFERENCE_MAP, 9, DRY_IN_BOTH, -0.5, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("view " + std::to_string(c.map) + " point " + std::to_string(c.point));
        maps->setView(c.map);
        view->setShown(true);
        const osg::Geometry* surface = view->getSurface()->getDrawable(0)->asGeometry();
        const osg::Vec3Array* vertices = static_cast<const osg::Vec3Array*>(surface->getVertexArray());
        const osg::Vec4Array* colours = static_cast<const osg::Vec4Array*>(surface->getColorArray());
        EXPECT_EQ(view->getClass(c.point), c.kind);
        EXPECT_NEAR(view->getDifference(c.point), c.difference, 1e-6);
        EXPECT_NEAR((*vertices)[c.point].z(), c.top, 1e-6);
        if (c.map == BED_DIFFERENCE_MAP)
        {
            EXPECT_EQ(view->getRange(), 2.0) << "the bed's own range";
            EXPECT_EQ((*colours)[c.point], getDifferenceRampColour(c.difference, 2.0));
        }
    }

    EXPECT_EQ(view->getNumBedChanges(), 3u);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(view->isBedChanged(p), p == 5 || p == 6 || p == 9) << p;
    // The marks: a point on each changed one, a line on each edge between
    // two, drawn on the surface's own vertices.
    osg::Geometry* marks = view->getBedChangeMarks();
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->getVertexArray(), view->getSurface()->getDrawable(0)->asGeometry()->getVertexArray());
    std::set<unsigned int> points;
    std::set<std::pair<unsigned int, unsigned int> > lines;
    for (unsigned int s = 0; s < marks->getNumPrimitiveSets(); ++s)
    {
        const osg::PrimitiveSet* set = marks->getPrimitiveSet(s);
        for (unsigned int i = 0; i < set->getNumIndices(); ++i)
        {
            if (set->getMode() == GL_POINTS) points.insert(set->index(i));
            else if (set->getMode() == GL_LINES && i % 2 == 1)
                lines.insert(std::make_pair(set->index(i - 1), set->index(i)));
        }
    }
    EXPECT_EQ(points, (std::set<unsigned int>{5, 6, 9}));
    EXPECT_TRUE(lines.count(std::make_pair(5u, 6u)));
    EXPECT_TRUE(lines.count(std::make_pair(5u, 9u)));
    for (const auto& line : lines) EXPECT_TRUE(points.count(line.first) && points.count(line.second));

    // The same run twice: nothing to mark.
    osg::ref_ptr<DifferenceView> same = new DifferenceView(models[0], models[0], 0);
    EXPECT_EQ(same->getNumBedChanges(), 0u);
    EXPECT_FALSE(same->getBedChangeMarks());
}

// The bed difference is a view of its own, offered once the difference of
// two runs is installed: --map takes its word, M comes to it after the
// time wet.
TEST(DifferenceView, TheBedDifferenceIsOfferedWithTheDifference)
{
    MapView::View word = NO_MAP;
    EXPECT_TRUE(MapView::readViewWord("bed-difference", &word));
    EXPECT_EQ(word, BED_DIFFERENCE_MAP);
    EXPECT_EQ(MapView::getViewName(BED_DIFFERENCE_MAP), "bed difference");

    TempDir dir;
    writeModelOrFail(dir.path("base.krm"), gridModel(4, 4, 0.0f, 2, firstRun));
    writeModelOrFail(dir.path("wall.krm"), wallRun());
    osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer({dir.path("base.krm"), dir.path("wall.krm")});
    ASSERT_TRUE(loaded.valid() && loaded->asGroup());
    osg::ref_ptr<ModelReading> reading = prepareModelReading(loaded->asGroup(), 1.0);
    ASSERT_TRUE(reading.valid());
    osg::ref_ptr<MapView> maps = new MapView(findModelRoots(loaded->asGroup()), reading.get());
    for (unsigned int i = 0; i < 5; ++i) maps->showNextView();
    EXPECT_EQ(maps->getView(), NO_MAP) << "not offered alone";

    osgViewer::Viewer viewer;
    viewer.setSceneData(loaded.get());
    osg::ref_ptr<osg::Group> frame = new osg::Group;
    osg::ref_ptr<DifferenceView> view = installDifferenceView(viewer, loaded->asGroup(), frame.get(), 0, 0.0, maps.get());
    ASSERT_TRUE(view.valid());
    EXPECT_TRUE(maps->isBedDifferenceOffered());
    EXPECT_EQ(view->getNumBedChanges(), 3u);
    for (unsigned int i = 0; i < 5; ++i) maps->showNextView();
    EXPECT_EQ(maps->getView(), BED_DIFFERENCE_MAP);
    EXPECT_TRUE(maps->isMapReady()) << "the beds wait for nothing";
    EXPECT_EQ(maps->getShownDepthMode(), ModelReading::DEPTH_FLAT) << "no depth legend";
    maps->showNextView();
    EXPECT_EQ(maps->getView(), NO_MAP);
}
