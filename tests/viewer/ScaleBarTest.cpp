// The scale bar and the north arrow: a round length measured from the view,
// and north's direction on the screen, through update traversals of the
// overlay piece with a real viewer's camera; the measures themselves.
#include "ScaleBar.h"
#include "ViewMeasure.h"

#include "UpdateClock.h"

#include <gtest/gtest.h>

#include <osg/io_utils>
#include <osgGA/TrackballManipulator>
#include <osgViewer/Viewer>

#include <cmath>

namespace
{
    // A viewport of the size, the camera looking straight down on the
    // origin from height 100, north up, with the projection given.
    void lookDown(osgViewer::Viewer& viewer, int width, int height, const osg::Matrixd& projection, double turn = 0.0)
    {
        viewer.getCamera()->setViewport(0, 0, width, height);
        viewer.getCamera()->setProjectionMatrix(projection);
        osg::Vec3d up(-std::sin(turn), std::cos(turn), 0.0);
        viewer.getCamera()->setViewMatrixAsLookAt(osg::Vec3d(0.0, 0.0, 100.0), osg::Vec3d(), up);
    }

    osg::BoundingBox flatModel(double half)
    {
        return osg::BoundingBox(-half, -half, 0.0, half, half, 0.0);
    }
}

TEST(ViewMeasure, RoundLengthsAreOneTwoOrFiveTimesAPowerOfTen)
{
    struct Case { double longest, length; };
    const Case cases[] = {{1.0, 1.0}, {1.9, 1.0}, {2.0, 2.0}, {4.99, 2.0}, {5.0, 5.0}, {9.99, 5.0}, {10.0, 10.0},
                          {999.0, 500.0}, {1000.0, 1000.0}, {0.03, 0.02}, {0.0071, 0.005}, {123456.0, 100000.0},
                          {0.0, 0.0}, {-3.0, 0.0}, {HUGE_VAL, 0.0}, {NAN, 0.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.length, getRoundLength(c.longest)) << c.longest;
}

TEST(ViewMeasure, UnitsPerPixelInPerspectiveAndOrthographicViews)
{
    ViewFrame frame;
    frame.width = 1000.0;
    frame.height = 500.0;
    frame.view = osg::Matrixd::lookAt(osg::Vec3d(0.0, 0.0, 100.0), osg::Vec3d(), osg::Vec3d(0.0, 1.0, 0.0));
    double units = 0.0;

    // 400 units across the width, however far.
    frame.projection = osg::Matrixd::ortho(-200.0, 200.0, -100.0, 100.0, 1.0, 1000.0);
    ASSERT_TRUE(getUnitsPerPixel(frame, osg::Vec3d(), &units));
    EXPECT_NEAR(0.4, units, 1e-9);
    ASSERT_TRUE(getUnitsPerPixel(frame, osg::Vec3d(0.0, 0.0, -500.0), &units));
    EXPECT_NEAR(0.4, units, 1e-9);

    // 90 degrees across: twice the distance across the width.
    frame.projection = osg::Matrixd::perspective(2.0 * std::atan(0.5) * 180.0 / M_PI, 2.0, 1.0, 1000.0);
    ASSERT_TRUE(getUnitsPerPixel(frame, osg::Vec3d(), &units));
    EXPECT_NEAR(200.0 / 1000.0, units, 1e-9);
    ASSERT_TRUE(getUnitsPerPixel(frame, osg::Vec3d(0.0, 0.0, -100.0), &units));
    EXPECT_NEAR(400.0 / 1000.0, units, 1e-9);
    // Behind the camera: no measure.
    EXPECT_FALSE(getUnitsPerPixel(frame, osg::Vec3d(0.0, 0.0, 200.0), &units));
}

TEST(ViewMeasure, NorthOnTheScreenTurnsWithTheView)
{
    ViewFrame frame;
    frame.width = 800.0;
    frame.height = 600.0;
    frame.projection = osg::Matrixd::perspective(30.0, 800.0 / 600.0, 1.0, 1000.0);
    struct Case { osg::Vec3d up; osg::Vec2d north; };
    const Case cases[] = {
        {osg::Vec3d(0.0, 1.0, 0.0), osg::Vec2d(0.0, 1.0)},    // north up
        {osg::Vec3d(1.0, 0.0, 0.0), osg::Vec2d(-1.0, 0.0)},   // east up: north to the left
        {osg::Vec3d(0.0, -1.0, 0.0), osg::Vec2d(0.0, -1.0)},  // south up
    };
    for (const Case& c : cases)
    {
        frame.view = osg::Matrixd::lookAt(osg::Vec3d(0.0, 0.0, 100.0), osg::Vec3d(), c.up);
        osg::Vec2d north = getNorthOnScreen(frame, osg::Vec3d(), 1.0);
        EXPECT_NEAR(c.north.x(), north.x(), 1e-6) << c.up;
        EXPECT_NEAR(c.north.y(), north.y(), 1e-6) << c.up;
    }
    // Looking north along the ground, from the point's place: straight up.
    frame.view = osg::Matrixd::lookAt(osg::Vec3d(0.0, -100.0, 0.0), osg::Vec3d(), osg::Vec3d(0.0, 0.0, 1.0));
    EXPECT_EQ(osg::Vec2d(0.0, 1.0), getNorthOnScreen(frame, osg::Vec3d(), 1.0));
}

// Measured anew in every frame: zooming halves the length, turning the
// view turns the arrow, a view that gives no measure hides both.
TEST(ScaleBar, FollowsTheCameraFrameByFrame)
{
    osgViewer::Viewer viewer;
    // 1024 pixels high: the bar may be 200 pixels long.
    lookDown(viewer, 1280, 1024, osg::Matrixd::ortho(-640.0, 640.0, -512.0, 512.0, 1.0, 1000.0));
    osg::ref_ptr<osg::Switch> bar = createScaleBar(0, &viewer, flatModel(500.0), true);
    EXPECT_EQ("scale bar", bar->getName());
    EXPECT_TRUE(bar->getValue(0) && bar->getValue(1));
    UpdateClock clock;
    double length = 0.0, angle = 0.0;

    struct Case { double half; double turn; double length, angle; };
    const Case cases[] = {
        {640.0, 0.0, 200.0, 0.0},            // a unit a pixel
        {320.0, 0.0, 100.0, 0.0},            // zoomed in twice
        {6400.0, 0.0, 2000.0, 0.0},
        {1000.0, 0.0, 200.0, 0.0},           // 1.5625 units a pixel: 312 would do, 200 is round
        {640.0, M_PI / 2.0, 200.0, 90.0},    // west up: north to the right
    };
    for (const Case& c : cases)
    {
        lookDown(viewer, 1280, 1024, osg::Matrixd::ortho(-c.half, c.half, -c.half * 0.8, c.half * 0.8, 1.0, 1000.0),
                 c.turn);
        clock.advance(bar.get(), 0.1);
        ASSERT_TRUE(getScaleBarReading(bar.get(), &length, &angle)) << c.half;
        EXPECT_DOUBLE_EQ(c.length, length) << c.half;
        EXPECT_NEAR(c.angle, angle, 1e-6) << c.half;
    }

    // Half the height, the same view: the longest bar is half as long.
    lookDown(viewer, 640, 512, osg::Matrixd::ortho(-640.0, 640.0, -512.0, 512.0, 1.0, 1000.0));
    clock.advance(bar.get(), 0.1);
    ASSERT_TRUE(getScaleBarReading(bar.get(), &length, &angle));
    EXPECT_DOUBLE_EQ(200.0, length);   // 2 units a pixel, 100 pixels

    // The model behind the camera.
    viewer.getCamera()->setProjectionMatrix(osg::Matrixd::perspective(30.0, 1.25, 1.0, 1000.0));
    viewer.getCamera()->setViewMatrixAsLookAt(osg::Vec3d(0.0, 0.0, 100.0), osg::Vec3d(0.0, 0.0, 200.0),
                                              osg::Vec3d(0.0, 1.0, 0.0));
    clock.advance(bar.get(), 0.1);
    EXPECT_FALSE(getScaleBarReading(bar.get(), &length, &angle));
    EXPECT_EQ(0u, bar->getChild(0)->getNodeMask());
}

// The manipulator moves the camera after the scene's update: the bar reads
// the manipulator's view, so that a frame's bar is that frame's.
TEST(ScaleBar, ReadsTheManipulatorsViewAndTheKeyTogglesIt)
{
    osgViewer::Viewer viewer;
    lookDown(viewer, 1280, 1024, osg::Matrixd::ortho(-640.0, 640.0, -512.0, 512.0, 1.0, 1000.0));
    osg::ref_ptr<osgGA::TrackballManipulator> manipulator = new osgGA::TrackballManipulator;
    viewer.setCameraManipulator(manipulator.get(), false);
    manipulator->setTransformation(osg::Vec3d(0.0, 0.0, 100.0), osg::Vec3d(), osg::Vec3d(1.0, 0.0, 0.0));
    osg::ref_ptr<osg::Switch> bar = createScaleBar(0, &viewer, flatModel(500.0), false);
    EXPECT_FALSE(bar->getValue(0) || bar->getValue(1));
    UpdateClock clock;
    clock.advance(bar.get(), 0.1);
    double length = 0.0, angle = 0.0;
    ASSERT_TRUE(getScaleBarReading(bar.get(), &length, &angle));
    EXPECT_NEAR(-90.0, angle, 1e-6);

    osg::ref_ptr<ScaleBarKeyHandler> key = new ScaleBarKeyHandler(bar.get());
    osg::ref_ptr<osgGA::GUIEventAdapter> press = new osgGA::GUIEventAdapter;
    press->setEventType(osgGA::GUIEventAdapter::KEYDOWN);
    press->setKey('n');
    EXPECT_TRUE(key->handle(*press, viewer));
    EXPECT_TRUE(bar->getValue(0) && bar->getValue(1));
    EXPECT_TRUE(key->handle(*press, viewer));
    EXPECT_FALSE(bar->getValue(0) || bar->getValue(1));
    press->setKey('m');
    EXPECT_FALSE(key->handle(*press, viewer));
    EXPECT_FALSE(bar->getValue(0));
}
