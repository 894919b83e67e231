// The first view: 45 degrees down from the south, the whole model in the
// frustum, set as every manipulator's home.
#include "HomeView.h"
#include "ViewerStartUp.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Shape>
#include <osg/ShapeDrawable>
#include <osgGA/KeySwitchMatrixManipulator>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cmath>

namespace
{
    // The box spans 2000 by 1000 by 70 units about the centre (500, 700, 45), with a radius of
    // about 1118.6; the distances and tolerances below scale with that radius.
    const osg::BoundingBox TERRAIN(-500.0f, 200.0f, 10.0f, 1500.0f, 1200.0f, 80.0f);

    // fovy is the vertical angle in degrees and aspect is width over height. The caller has to
    // hold the returned pointer while it passes camera.get() on, since the raw pointer keeps
    // nothing alive.
    osg::ref_ptr<osg::Camera> perspectiveCamera(double fovy, double aspect)
    {
        osg::ref_ptr<osg::Camera> camera = new osg::Camera;
        camera->setProjectionMatrixAsPerspective(fovy, aspect, 1.0, 10000.0);
        return camera;
    }

    // Every corner of the box inside the view volume seen from the home, and
    // the box filling it closely in one direction at least.
    void expectBoxInView(const osg::BoundingBox& box, const HomePosition& home, const osg::Camera* camera)
    {
        double widest = 0.0;
        double fovy, aspect, zNear, zFar;
        // An ASSERT here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(camera->getProjectionMatrixAsPerspective(fovy, aspect, zNear, zFar));
        double distance = (home.eye - home.center).length();
        // Near and far follow the eye's distance, so one setting suits a box of any size. They do
        // not affect the checks, because x/w and y/w depend on the angle and the aspect alone.
        osg::Matrixd projection = osg::Matrixd::perspective(fovy, aspect, 0.01 * distance, 10.0 * distance);
        osg::Matrixd view = osg::Matrixd::lookAt(home.eye, home.center, home.up);
        for (unsigned int i = 0; i < 8; ++i)
        {
            // OSG multiplies row vectors from the left, so the view comes before the projection. w
            // is then the depth in front of the eye and must be positive before the division, or a
            // corner behind the eye could pass as visible.
            osg::Vec4d clip = osg::Vec4d(box.corner(i), 1.0) * view * projection;
            ASSERT_GT(clip.w(), 0.0) << "corner " << i << " behind the eye";
            EXPECT_LE(std::fabs(clip.x() / clip.w()), 1.0) << "corner " << i;
            EXPECT_LE(std::fabs(clip.y() / clip.w()), 1.0) << "corner " << i;
            widest = std::max(widest, std::max(std::fabs(clip.x() / clip.w()), std::fabs(clip.y() / clip.w())));
        }
        // The picture's edge is at 1, so at least one corner must lie beyond nine tenths of the
        // way from the middle to an edge. Without this, an eye placed much too far away would
        // pass.
        EXPECT_GT(widest, 0.9);
    }
}

TEST(HomeView, LooksDownAtFortyFiveDegreesFromTheSouth)
{
    osg::ref_ptr<osg::Camera> camera = perspectiveCamera(30.0, 1.25);
    HomePosition home = computeObliqueHome(TERRAIN, camera.get());

    EXPECT_EQ(osg::Vec3d(TERRAIN.center()), home.center);
    EXPECT_EQ(osg::Vec3d(0.0, 0.0, 1.0), home.up);
    // The unit vector from eye to centre should be (0, 0.7071, -0.7071): no turn east or west, and
    // equal parts north and down.
    osg::Vec3d look = home.center - home.eye;
    look.normalize();
    EXPECT_NEAR(0.0, look.x(), 1e-12);
    EXPECT_NEAR(std::sqrt(0.5), look.y(), 1e-12);
    EXPECT_NEAR(-std::sqrt(0.5), look.z(), 1e-12);
    expectBoxInView(TERRAIN, home, camera.get());
}

TEST(HomeView, WholeModelInViewForAnyWindowShape)
{
    // At 0.5 the window is narrower than high and its width tends to limit the fit; at 3.0 the
    // height does. A distance worked out from the vertical angle alone would fail at the narrow
    // end.
    const double aspects[] = {0.5, 1.0, 1.25, 16.0 / 9.0, 3.0};
    const osg::BoundingBox boxes[] = {
        TERRAIN,
        osg::BoundingBox(0.0f, 0.0f, 0.0f, 10.0f, 1000.0f, 1.0f),     // a long valley
        osg::BoundingBox(0.0f, 0.0f, -50.0f, 100.0f, 100.0f, 300.0f),  // tall relief
    };
    for (double aspect : aspects)
    {
        for (const osg::BoundingBox& box : boxes)
        {
            osg::ref_ptr<osg::Camera> camera = perspectiveCamera(30.0, aspect);
            SCOPED_TRACE(aspect);
            expectBoxInView(box, computeObliqueHome(box, camera.get()), camera.get());
        }
    }
}

// An orthographic matrix yields no viewing angle and a null camera yields no matrix, so both must
// fall back to 3.5 radii, about 3915 units for TERRAIN.
TEST(HomeView, WithoutAFrustumTheLibrarysDistance)
{
    osg::ref_ptr<osg::Camera> camera = new osg::Camera;
    camera->setProjectionMatrixAsOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    HomePosition ortho = computeObliqueHome(TERRAIN, camera.get());
    EXPECT_NEAR(3.5 * TERRAIN.radius(), (ortho.eye - ortho.center).length(), 1e-6 * TERRAIN.radius());
    HomePosition none = computeObliqueHome(TERRAIN, 0);
    EXPECT_NEAR(3.5 * TERRAIN.radius(), (none.eye - none.center).length(), 1e-6 * TERRAIN.radius());
}

// The radius is zero, so a distance that is only a multiple of it would put the eye on the centre
// and leave no direction to look in.
TEST(HomeView, APointStillGetsADistance)
{
    osg::BoundingBox point(3.0f, 4.0f, 5.0f, 3.0f, 4.0f, 5.0f);
    HomePosition home = computeObliqueHome(point, 0);
    EXPECT_EQ(osg::Vec3d(3.0, 4.0, 5.0), home.center);
    EXPECT_GT((home.eye - home.center).length(), 0.0);
}

TEST(HomeView, EveryManipulatorGetsTheHomeAndTheViewGoesThere)
{
    osgViewer::Viewer viewer;
    addStandardHandlers(viewer, 0);
    osg::ref_ptr<osg::Geode> model = new osg::Geode;
    // The lengths are TERRAIN's own extents, so the scene fills the same box that is given to
    // setObliqueHome below.
    model->addDrawable(new osg::ShapeDrawable(new osg::Box(TERRAIN.center(), 2000.0f, 1000.0f, 70.0f)));
    viewer.setSceneData(model.get());

    osgGA::KeySwitchMatrixManipulator* keySwitch =
        dynamic_cast<osgGA::KeySwitchMatrixManipulator*>(viewer.getCameraManipulator());
    ASSERT_TRUE(keySwitch != 0);
    ASSERT_EQ(5u, keySwitch->getNumMatrixManipulators());

    // The expected home is computed from the same box and camera, which lets the eye, centre and
    // up be compared exactly below.
    setObliqueHome(keySwitch, TERRAIN, viewer.getCamera());
    HomePosition expected = computeObliqueHome(TERRAIN, viewer.getCamera());
    for (unsigned int i = 0; i < keySwitch->getNumMatrixManipulators(); ++i)
    {
        osgGA::CameraManipulator* manipulator = keySwitch->getMatrixManipulatorWithIndex(i);
        SCOPED_TRACE(manipulator->className());
        // With the automatic home left on, a manipulator would work out its own home from the
        // scene when sent there and replace the one set here.
        EXPECT_FALSE(manipulator->getAutoComputeHomePosition());
        osg::Vec3d eye, center, up;
        manipulator->getHomePosition(eye, center, up);
        EXPECT_EQ(expected.eye, eye);
        EXPECT_EQ(expected.center, center);
        EXPECT_EQ(expected.up, up);
    }

    // The manipulator turns eye, centre and up into its own state and back into a matrix, so the
    // view is compared within about 0.001 units, not exactly.
    viewer.home();
    osg::Matrixd expectedView = osg::Matrixd::lookAt(expected.eye, expected.center, expected.up);
    osg::Matrixd view = keySwitch->getInverseMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(expectedView(r, c), view(r, c), 1e-6 * TERRAIN.radius());
}

// A default BoundingBox is invalid, its minimum above its maximum, and has no centre to look at.
// The automatic home must therefore stay on.
TEST(HomeView, AnEmptyModelLeavesTheManipulatorsAlone)
{
    osgViewer::Viewer viewer;
    addStandardHandlers(viewer, 0);
    setObliqueHome(viewer.getCameraManipulator(), osg::BoundingBox(), viewer.getCamera());
    EXPECT_TRUE(viewer.getCameraManipulator()->getAutoComputeHomePosition());
}

// With the upper-left part of the picture covered (the hydrograph), the
// model is fitted beside or below it, clear of it, at any window shape.
TEST(HomeView, ACoveredCornerIsKeptClear)
{
    const double aspects[] = {4.0 / 3.0, 1.25, 16.0 / 9.0, 21.0 / 9.0};
    const osg::BoundingBox boxes[] = {
        TERRAIN,
        osg::BoundingBox(0.0f, 0.0f, 0.0f, 10.0f, 1000.0f, 1.0f),
        osg::BoundingBox(0.0f, 0.0f, -50.0f, 100.0f, 100.0f, 300.0f),
    };
    // The area is in fractions of the picture from its lower left corner. Free of it are a strip
    // on the right, x from 0.4 to 1 at full height, and a band below, y from 0 to 0.35 at full
    // width.
    PictureArea covered;
    covered.left = 0.0, covered.right = 0.4, covered.bottom = 0.35, covered.top = 1.0;
    for (double aspect : aspects)
    {
        for (const osg::BoundingBox& box : boxes)
        {
            SCOPED_TRACE(aspect);
            osg::ref_ptr<osg::Camera> camera = perspectiveCamera(30.0, aspect);
            const HomePosition home = computeObliqueHome(box, camera.get(), covered);
            // Still 45 degrees down from the south.
            osg::Vec3d look = home.center - home.eye;
            look.normalize();
            EXPECT_NEAR(std::sqrt(0.5), look.y(), 1e-9);
            EXPECT_NEAR(-std::sqrt(0.5), look.z(), 1e-9);

            const double distance = (home.eye - home.center).length();
            const osg::Matrixd toClip = osg::Matrixd::lookAt(home.eye, home.center, home.up) *
                                        osg::Matrixd::perspective(30.0, aspect, 0.01 * distance, 10.0 * distance);
            // The extent starts inside out, so the first corner sets all four sides.
            double left = 1.0, right = 0.0, bottom = 1.0, top = 0.0;
            for (unsigned int i = 0; i < 8; ++i)
            {
                const osg::Vec4d clip = osg::Vec4d(box.corner(i), 1.0) * toClip;
                ASSERT_GT(clip.w(), 0.0);
                // Clip coordinates from -1 to 1 become picture fractions from 0 to 1, the units of
                // the covered area: -1 gives 0, 0 gives 0.5.
                const double x = 0.5 * (clip.x() / clip.w() + 1.0), y = 0.5 * (clip.y() / clip.w() + 1.0);
                left = std::min(left, x), right = std::max(right, x), bottom = std::min(bottom, y), top = std::max(top, y);
            }
            EXPECT_GE(left, 0.0);
            EXPECT_LE(right, 1.0);
            EXPECT_GE(bottom, 0.0);
            EXPECT_LE(top, 1.0);
            // Being clear in one direction is enough: wholly right of 0.4, or wholly below 0.35.
            EXPECT_TRUE(left >= covered.right || top <= covered.bottom)
                << "the box [" << left << ", " << right << "] x [" << bottom << ", " << top << "] is under the cover";
            // Fitted to the rectangle it is in: a corner near one of its edges.
            const bool beside = left >= covered.right;
            const double x0 = beside ? covered.right : 0.0, y1 = beside ? 1.0 : covered.bottom;
            // Each term is a side's distance from the middle of the free rectangle in half-widths
            // or half-heights, 1 being its edge. Beside the cover, left = 0.43 gives (1.4 - 0.86)
            // / 0.6 = 0.9; below it, top = 0.34 gives (0.68 - 0.35) / 0.35 = 0.94.
            const double reach = std::max({(x0 + 1.0 - 2.0 * left) / (1.0 - x0), (2.0 * right - x0 - 1.0) / (1.0 - x0),
                                           (y1 - 2.0 * bottom) / y1, (2.0 * top - y1) / y1});
            EXPECT_GT(reach, 0.9);
        }
    }

    // Nothing covered: the first view as without a cover.
    osg::ref_ptr<osg::Camera> camera = perspectiveCamera(30.0, 4.0 / 3.0);
    // A default PictureArea must count as no cover and give exactly the same eye as the call
    // without one.
    EXPECT_EQ(computeObliqueHome(TERRAIN, camera.get()).eye, computeObliqueHome(TERRAIN, camera.get(), PictureArea()).eye);
}
