// A model read through the real registry and handed to the viewer: its
// children, the key handler at the front, the overlay as child 2, and the
// space bar reaching the animation before the camera manipulators.
#include "MyEventHandler.h"
#include "ViewerStartUp.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Projection>
#include <osg/Sequence>
#include <osgDB/ReadFile>
#include <osgGA/EventQueue>
#include <osgGA/EventVisitor>
#include <osgViewer/Viewer>

namespace
{
    // Each test gets its own model file, viewer and root, so it may remove or rename children
    // freely. SetUp stops short of setUpScene, which leaves a test room to change the root or
    // count the handlers first.
    class ViewerSceneTest : public ::testing::Test
    {
    protected:
        void SetUp()
        {
            writeModelOrFail(_dir.path("model.krm"), risingWaterModel(5, 4, 3));
            osg::ref_ptr<osg::Node> loaded = loadQuietly(_dir.path("model.krm")).node;
            ASSERT_TRUE(loaded.valid());
            _root = loaded->asGroup();
            // asGroup gives null for a node that is not a group. A failed ASSERT in SetUp also
            // keeps the test body from running, so the tests can rely on children 0 and 1.
            ASSERT_TRUE(_root.valid());
            ASSERT_EQ(2u, _root->getNumChildren());
            // Installed before setUpScene, so a MyEventHandler found at the front was put ahead of
            // these rather than merely added first.
            addStandardHandlers(_viewer, 0);
        }

        void dispatch(osgGA::GUIEventAdapter* event) { dispatchThroughHandlers(_viewer, event); }

        osg::Sequence* sequence() { return dynamic_cast<osg::Sequence*>(_root->getChild(1)); }

        TempDir _dir;
        osgViewer::Viewer _viewer;
        osg::ref_ptr<osg::Group> _root;
        // The queue keeps a reference to the events it makes, so the raw pointers given to
        // dispatch stay alive.
        osg::ref_ptr<osgGA::EventQueue> _queue = new osgGA::EventQueue;
    };
}

TEST_F(ViewerSceneTest, ModelGetsHandlerAtTheFrontAndOverlayAsChildTwo)
{
    size_t standard = _viewer.getEventHandlers().size();
    osg::BoundingBox bounds = setUpScene(_viewer, _root.get(), "caption ");

    EXPECT_EQ(_root.get(), _viewer.getSceneData());
    ASSERT_EQ(3u, _root->getNumChildren());
    EXPECT_EQ("bedslope", _root->getChild(0)->getName());
    EXPECT_TRUE(dynamic_cast<osg::Geode*>(_root->getChild(0)) != 0);
    ASSERT_TRUE(sequence() != 0);
    EXPECT_EQ("sequence", sequence()->getName());
    EXPECT_TRUE(dynamic_cast<osg::Projection*>(_root->getChild(2)) != 0);

    ASSERT_EQ(standard + 1, _viewer.getEventHandlers().size());
    EXPECT_TRUE(dynamic_cast<MyEventHandler*>(_viewer.getEventHandlers().front().get()) != 0);

    // The model as read: the overlay's 1280 by 1024 frame stays out.
    ASSERT_TRUE(bounds.valid());
    // Five by four points one unit apart span 4 by 3, so the last column lies at x = 4, not 5.
    EXPECT_FLOAT_EQ(0.0f, bounds.xMin());
    EXPECT_FLOAT_EQ(4.0f, bounds.xMax());
    EXPECT_FLOAT_EQ(0.0f, bounds.yMin());
    EXPECT_FLOAT_EQ(3.0f, bounds.yMax());
}

TEST_F(ViewerSceneTest, RootWithOneChildGetsOverlayButNoHandler)
{
    // With the sequence gone the overlay becomes child 1: its index follows from how many children
    // the root already had.
    _root->removeChild(1u);
    size_t standard = _viewer.getEventHandlers().size();
    setUpScene(_viewer, _root.get(), "caption ");
    ASSERT_EQ(2u, _root->getNumChildren());
    EXPECT_TRUE(dynamic_cast<osg::Projection*>(_root->getChild(1)) != 0);
    EXPECT_EQ(standard, _viewer.getEventHandlers().size());
}

TEST_F(ViewerSceneTest, SpaceThroughTheHandlersPausesWithoutSendingTheCameraHome)
{
    setUpScene(_viewer, _root.get(), "caption ");
    osgGA::CameraManipulator* manipulator = _viewer.getCameraManipulator();
    ASSERT_TRUE(manipulator != 0);

    // Away from home, where the trackball's own space would take it back.
    osg::Matrixd away = osg::Matrixd::lookAt(osg::Vec3d(50.0, 40.0, 30.0), osg::Vec3d(2.0, 1.5, 0.0),
                                             osg::Vec3d(0.0, 0.0, 1.0));
    manipulator->setByInverseMatrix(away);
    // Read back rather than compared with away, because the trackball rebuilds its matrix from
    // centre, rotation and distance, and the comparisons below are exact.
    osg::Matrixd before = manipulator->getMatrix();

    dispatch(_queue->keyPress(osgGA::GUIEventAdapter::KEY_Space));
    // The release goes through as well: a handler that toggled on both press and release would be
    // back at START here.
    dispatch(_queue->keyRelease(osgGA::GUIEventAdapter::KEY_Space));
    EXPECT_EQ(osg::Sequence::PAUSE, sequence()->getMode());
    EXPECT_EQ(before, manipulator->getMatrix());

    dispatch(_queue->keyPress(osgGA::GUIEventAdapter::KEY_Space));
    // A paused osg::Sequence reports START again whether it is set to START or to RESUME.
    EXPECT_EQ(osg::Sequence::START, sequence()->getMode());
    EXPECT_EQ(before, manipulator->getMatrix());
}

TEST_F(ViewerSceneTest, WithoutTheHandlerSpaceIsTheManipulatorsHome)
{
    // The control for the test above: the same press, with child 1 renamed.
    sequence()->setName("Sequence");
    // The name must change before this call, which picks the handler by it; a capital S is enough
    // to prevent the match.
    setUpScene(_viewer, _root.get(), "caption ");
    osgGA::CameraManipulator* manipulator = _viewer.getCameraManipulator();
    osg::Matrixd away = osg::Matrixd::lookAt(osg::Vec3d(50.0, 40.0, 30.0), osg::Vec3d(2.0, 1.5, 0.0),
                                             osg::Vec3d(0.0, 0.0, 1.0));
    manipulator->setByInverseMatrix(away);
    osg::Matrixd before = manipulator->getMatrix();

    dispatch(_queue->keyPress(osgGA::GUIEventAdapter::KEY_Space));
    EXPECT_EQ(osg::Sequence::START, sequence()->getMode());
    // The camera moved, so the unchanged matrix in the test above is the handler's doing and not a
    // manipulator that ignores space.
    EXPECT_NE(before, manipulator->getMatrix());
}
