// Side by side in-process, on models read through the real registry and set
// up as the viewer sets them up: the key toggles the views and tells the
// camera, a click in a view picks in that view's model, the scale bar
// measures a view's picture, and too few or too many models are refused.
#include "CaptionOverlay.h"
#include "ProbePicker.h"
#include "ProbeSet.h"
#include "ScaleBar.h"
#include "SideBySide.h"
#include "SideBySideViews.h"
#include "UpdateClock.h"
#include "ViewerStartUp.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <osgDB/ReadFile>
#include <osgGA/EventQueue>

#include <cmath>
#include <sstream>

namespace
{
    typedef osgGA::GUIEventAdapter Key;

    class SideBySideTest : public ::testing::Test
    {
    protected:
        void SetUp() { addStandardHandlers(_viewer, 0); }

        void load(unsigned int files)
        {
            std::vector<std::string> names;
            for (unsigned int i = 0; i < files; ++i)
            {
                names.push_back(_dir.path("model" + std::to_string(i) + ".krm"));
                writeModelOrFail(names.back(), risingWaterModel(20, 20, 7));
            }
            osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer(names);
            ASSERT_TRUE(loaded.valid());
            _root = loaded->asGroup();
            _reading = prepareModelReading(_root.get(), 1.0);
            osg::Projection* overlay = 0;
            setUpScene(_viewer, _root.get(), "caption ", &overlay);
            _views = installSideBySide(_viewer, _root.get(), getCaptionOverlayFrame(overlay), false, "app");
            ASSERT_TRUE(_views.valid());
        }

        void press(int key) { dispatchThroughHandlers(_viewer, _queue->keyPress(key, key)); }

        TempDir _dir;
        osgViewer::Viewer _viewer;
        osg::ref_ptr<osg::Group> _root;
        osg::ref_ptr<ModelReading> _reading;
        osg::ref_ptr<SideBySide> _views;
        osg::ref_ptr<osgGA::EventQueue> _queue = new osgGA::EventQueue;
    };
}

TEST(SideBySideViews, APointOfTheWindowIsAPointOfItsView)
{
    const struct { unsigned int views; double x, y; unsigned int view; double vx, vy; } cases[] = {
        {1, 0.3, 0.2, 0, 0.3, 0.2},
        {2, -0.5, 0.2, 0, 0.0, 0.4},    // the middle of the left half
        {2, 0.5, -0.1, 1, 0.0, -0.2},
        {2, 1.0, 0.0, 1, 1.0, 0.0},     // the right edge
        {2, -1.5, 0.0, 0, -2.0, 0.0},   // beyond the left edge: the first view's
        {4, 0.25, 0.1, 2, 0.0, 0.4},
        {3, 0.0, 0.0, 1, 0.0, 0.0},
    };
    for (const auto& c : cases)
    {
        double x = c.x, y = c.y;
        EXPECT_EQ(c.view, toSideBySideView(c.views, &x, &y)) << c.views << " " << c.x;
        EXPECT_NEAR(c.vx, x, 1e-12) << c.views << " " << c.x;
        EXPECT_NEAR(c.vy, y, 1e-12) << c.views << " " << c.x;
    }
    osg::ref_ptr<osg::Camera> camera = new osg::Camera;
    EXPECT_EQ(1u, getSideBySideViews(camera.get()));
    camera->setUserValue(SIDE_BY_SIDE_VIEWS, 0u);
    EXPECT_EQ(1u, getSideBySideViews(camera.get()));
    EXPECT_EQ(1u, getSideBySideViews(0));
}

TEST_F(SideBySideTest, TheKeyTogglesTheViewsAndTellsTheCamera)
{
    load(3);
    EXPECT_TRUE(_views->canShow());
    EXPECT_FALSE(_views->isShown());
    press('v');
    EXPECT_TRUE(_views->isShown());
    EXPECT_EQ(3u, getSideBySideViews(_viewer.getCamera()));
    press('v');
    EXPECT_FALSE(_views->isShown());
    EXPECT_EQ(1u, getSideBySideViews(_viewer.getCamera()));
}

TEST_F(SideBySideTest, OneOrFiveModelsAreRefused)
{
    for (unsigned int files : {1u, 5u})
    {
        SCOPED_TRACE(files);
        _viewer.getEventHandlers().clear();
        addStandardHandlers(_viewer, 0);
        load(files);
        EXPECT_FALSE(_views->canShow());
        EXPECT_FALSE(_views->setShown(true));
        testing::internal::CaptureStdout();
        press('v');
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(_views->isShown());
        EXPECT_EQ(1u, getSideBySideViews(_viewer.getCamera()));
        EXPECT_EQ("app: the v key needs 2 to 4 files, one view each; " + std::to_string(files) +
                      (files == 1 ? " is loaded\n" : " are loaded\n"),
                  said);
    }
    osg::ref_ptr<osg::Group> empty = new osg::Group;
    EXPECT_TRUE(installSideBySide(_viewer, empty.get(), 0, true, "app") == 0);
}

// The camera's picture drawn in each half: the middle of the right half is
// the picture's middle, in the second model.
TEST_F(SideBySideTest, AClickInAViewPicksInItsModel)
{
    load(2);
    _reading->showLastStep();
    std::vector<osg::Group*> roots = {_root->getChild(0)->asGroup(), _root->getChild(1)->asGroup()};
    osg::ref_ptr<ProbeSet> probes = new ProbeSet(roots);
    std::ostringstream out;
    osg::ref_ptr<ProbePicker> picker = new ProbePicker(probes.get(), _reading.get(), out);
    const osg::Vec3d origin = getModelOrigin(roots[0]);
    const osg::Vec3d target(9.5 - origin.x(), 4.25 - origin.y(), 8.3125);
    osg::Camera* camera = _viewer.getCamera();
    camera->setViewMatrixAsLookAt(target + osg::Vec3d(-12.0, -25.0, 18.0), target, osg::Vec3d(0.0, 0.0, 1.0));
    camera->setProjectionMatrixAsPerspective(40.0, 1.25, 0.5, 500.0);
    ASSERT_TRUE(_views->setShown(true));
    for (double x : {-0.5, 0.5})
    {
        probes->clear();
        ASSERT_TRUE(picker->pick(*camera, x, 0.0)) << out.str();
        ASSERT_EQ(1u, probes->getNumProbes());
        EXPECT_NEAR(9.5, probes->getProbe(0).x, 1e-3) << x;
        EXPECT_NEAR(4.25, probes->getProbe(0).y, 1e-3) << x;
    }
    // In one place, the middle of the left half is elsewhere.
    ASSERT_TRUE(_views->setShown(false));
    probes->clear();
    if (picker->pick(*camera, -0.5, 0.0))
    {
        EXPECT_GT(std::fabs(probes->getProbe(0).x - 9.5), 1.0);
    }
}

// A view shows the picture at half its size: the same length is half as
// many pixels, so the round length that fits is twice as long.
TEST_F(SideBySideTest, TheScaleBarMeasuresAViewsPicture)
{
    load(2);
    osgViewer::Viewer& viewer = _viewer;
    viewer.setCameraManipulator(0);
    viewer.getCamera()->setViewport(0, 0, 1280, 1024);
    // Half a unit a pixel over the window: the 200 pixels of the longest
    // bar are 100 units.
    viewer.getCamera()->setProjectionMatrix(osg::Matrixd::ortho(-320.0, 320.0, -256.0, 256.0, 1.0, 1000.0));
    viewer.getCamera()->setViewMatrixAsLookAt(osg::Vec3d(0.0, 0.0, 100.0), osg::Vec3d(), osg::Vec3d(0.0, 1.0, 0.0));
    osg::ref_ptr<osg::Switch> bar =
        createScaleBar(0, &viewer, osg::BoundingBox(-500.0, -500.0, 0.0, 500.0, 500.0, 0.0), true);
    UpdateClock clock;
    double length = 0.0, angle = 0.0;
    clock.advance(bar.get(), 0.1);
    ASSERT_TRUE(getScaleBarReading(bar.get(), &length, &angle));
    EXPECT_DOUBLE_EQ(100.0, length);
    ASSERT_TRUE(_views->setShown(true));
    clock.advance(bar.get(), 0.1);
    ASSERT_TRUE(getScaleBarReading(bar.get(), &length, &angle));
    EXPECT_DOUBLE_EQ(200.0, length);
    ASSERT_TRUE(_views->setShown(false));
    clock.advance(bar.get(), 0.1);
    ASSERT_TRUE(getScaleBarReading(bar.get(), &length, &angle));
    EXPECT_DOUBLE_EQ(100.0, length);
}
