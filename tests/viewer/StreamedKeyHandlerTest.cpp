// The space-bar handler on a sequence whose steps the plug-in builds as they
// are shown: pausing keeps the shown step built, resuming and starting again
// build the steps they come to.
#include "KRMSceneLayout.h"
#include "MyEventHandler.h"
#include "UpdateClock.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Sequence>
#include <osgDB/ReadFile>
#include <osgGA/EventQueue>
#include <osgViewer/Viewer>

namespace
{
    // A step counts as built when its child is a geode with exactly one drawable, a geometry whose
    // vertex array holds something; a null at any point of the chain reads as not built. The step
    // must be a valid child index.
    bool isBuilt(osg::Sequence* sequence, int step)
    {
        osg::Geode* geode = sequence->getChild(step)->asGeode();
        osg::Geometry* geometry = geode && geode->getNumDrawables() == 1 ? geode->getDrawable(0)->asGeometry() : 0;
        return geometry && geometry->getVertexArray() && geometry->getVertexArray()->getNumElements() > 0;
    }
}

TEST(StreamedKeyHandler, SpacePausesResumesAndStartsAgainOnBuiltSteps)
{
    TempDir dir;
    const int steps = 40;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(8, 8, steps));
    osg::ref_ptr<osg::Node> root = loadQuietly(dir.path("model.krm"), "stream").node;
    ASSERT_TRUE(root.valid() && root->asGroup() && root->asGroup()->getNumChildren() == 2);
    osg::Sequence* sequence = KRMScene::getSequence(root.get());
    ASSERT_NE(sequence, nullptr);

    osgViewer::Viewer viewer;   // the action adapter the handler is given
    osg::ref_ptr<MyEventHandler> handler = new MyEventHandler(sequence);
    osg::ref_ptr<osgGA::EventQueue> queue = new osgGA::EventQueue;
    auto pressSpace = [&]() { return handler->handle(*queue->keyPress(osgGA::GUIEventAdapter::KEY_Space), viewer); };

    UpdateClock clock;
    // Moves the clock on and returns the step shown afterwards, so a check on the result looks at
    // the step this traversal came to.
    auto frame = [&](double seconds) {
        clock.advance(root.get(), seconds);
        return sequence->getValue();
    };

    frame(0.0);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(isBuilt(sequence, frame(0.1)));
    const int paused = sequence->getValue();
    // Playback has to have moved well on, or the pause check below would also pass on a sequence
    // that never ran.
    ASSERT_GT(paused, 5);

    EXPECT_TRUE(pressSpace());
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(frame(0.1), paused);
        EXPECT_TRUE(isBuilt(sequence, paused));
    }

    EXPECT_TRUE(pressSpace());
    EXPECT_EQ(osg::Sequence::START, sequence->getMode());
    // 50 frames outnumber the 40 steps, so at a step a frame the run goes past the last one. The
    // message reads getValue(), as another frame() would move the clock.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(isBuilt(sequence, frame(0.1))) << "step " << sequence->getValue();

    // Stopped, not paused: space must now start from step 0. The 0.01 s frame is kept short so
    // that step 0 is still the one shown.
    sequence->setMode(osg::Sequence::STOP);
    EXPECT_TRUE(pressSpace());
    EXPECT_EQ(osg::Sequence::START, sequence->getMode());
    EXPECT_EQ(frame(0.01), 0);
    EXPECT_TRUE(isBuilt(sequence, 0));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(isBuilt(sequence, frame(0.1))) << "step " << sequence->getValue();
}
