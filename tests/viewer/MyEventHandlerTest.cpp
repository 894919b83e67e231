// The space-bar handler's table of modes, driven by the library's own event
// objects.
#include "MyEventHandler.h"
#include "UpdateClock.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Sequence>
#include <osgGA/EventQueue>
#include <osgViewer/Viewer>

#include <string>

namespace
{
    // A sequence set up as the plug-in sets its own, three steps long, that
    // can also be put into a mode setMode never leaves it in.
    class TestSequence : public osg::Sequence
    {
    public:
        // The interval runs from child 0 to the last one, which -1 stands for, and repeats without
        // end. The speed factor 0.1 scales the default one second per child, so each step lasts
        // 0.1 s.
        TestSequence()
        {
            for (int i = 0; i < 3; ++i) addChild(new osg::Geode);
            setInterval(osg::Sequence::LOOP, 0, -1);
            setDuration(0.1f, -1);
            setMode(osg::Sequence::START);
        }
        // Writes the base class's mode directly, so none of setMode's side effects on step or time
        // take place.
        void forceMode(SequenceMode mode) { _mode = mode; }
    };

    class MyEventHandlerTest : public ::testing::Test
    {
    protected:
        // Members are initialised in the order they are declared, so _sequence has to stay above
        // _handler, which is built from its raw pointer. Destruction runs the other way and lets
        // the handler go first.
        MyEventHandlerTest():
            _sequence(new TestSequence),
            _handler(new MyEventHandler(_sequence.get())),
            _queue(new osgGA::EventQueue)
        {
        }

        // Passes on what handle returns: true when the event was used.
        bool send(osgGA::GUIEventAdapter* event) { return _handler->handle(*event, _viewer); }
        bool pressSpace() { return send(_queue->keyPress(osgGA::GUIEventAdapter::KEY_Space)); }

        osgViewer::Viewer _viewer;   // the action adapter the handler is given
        osg::ref_ptr<TestSequence> _sequence;
        osg::ref_ptr<MyEventHandler> _handler;
        osg::ref_ptr<osgGA::EventQueue> _queue;
    };

    struct ModeCase
    {
        osg::Sequence::SequenceMode before;
        osg::Sequence::SequenceMode after;
        const char* what;
    };
}

TEST_F(MyEventHandlerTest, SpacePressFollowsTheTableOfModes)
{
    // In this library a resumed sequence reports START again, so RESUME is
    // only seen when something else put the sequence there.
    const ModeCase cases[] = {
        {osg::Sequence::START, osg::Sequence::PAUSE, "running: pauses"},
        {osg::Sequence::STOP, osg::Sequence::START, "stopped: starts again"},
        {osg::Sequence::PAUSE, osg::Sequence::START, "paused: resumes"},
        {osg::Sequence::RESUME, osg::Sequence::RESUME, "resume: left alone"},
    };
    for (const ModeCase& c : cases)
    {
        // Sets the starting mode afresh, so that no row depends on the mode the row before it
        // left.
        _sequence->forceMode(c.before);
        EXPECT_TRUE(pressSpace()) << c.what;
        EXPECT_EQ(c.after, _sequence->getMode()) << c.what;
    }
}

// Both resuming and starting again end in START, so the mode alone can't tell them apart; the step
// number can.
TEST_F(MyEventHandlerTest, ResumingKeepsTheStepAndStartingRewinds)
{
    UpdateClock clock;
    auto advanceTo = [&](double seconds) { clock.frameAt(_sequence.get(), seconds); };

    // The first update gives the sequence the time its steps are counted from. At 0.15 s one step
    // of 0.1 s has passed and the second has not, so the value is 1.
    advanceTo(0.0);
    advanceTo(0.15);
    ASSERT_EQ(1, _sequence->getValue());

    EXPECT_TRUE(pressSpace());           // pause at step 1
    // Running on, the sequence would have passed several steps by now; the unchanged value shows
    // that the pause holds.
    advanceTo(1.0);
    EXPECT_EQ(1, _sequence->getValue());
    EXPECT_TRUE(pressSpace());           // resume from step 1
    EXPECT_EQ(osg::Sequence::START, _sequence->getMode());
    EXPECT_EQ(1, _sequence->getValue());

    // Stopped while at step 1, so the 0 read after the next update can only come from a rewind.
    _sequence->setMode(osg::Sequence::STOP);
    EXPECT_TRUE(pressSpace());           // start again from the first step
    EXPECT_EQ(osg::Sequence::START, _sequence->getMode());
    advanceTo(2.0);
    EXPECT_EQ(0, _sequence->getValue());
}

TEST_F(MyEventHandlerTest, EveryPressCountsAutoRepeatIncluded)
{
    // Four presses with no release between them, as a held key sends them, switch the mode each
    // time: START to PAUSE, back to START, and so on.
    const osg::Sequence::SequenceMode expected[] = {
        osg::Sequence::PAUSE, osg::Sequence::START, osg::Sequence::PAUSE, osg::Sequence::START};
    for (osg::Sequence::SequenceMode mode : expected)
    {
        EXPECT_TRUE(pressSpace());
        EXPECT_EQ(mode, _sequence->getMode());
    }
}

TEST_F(MyEventHandlerTest, OtherEventsAreNotHandledAndLeaveTheMode)
{
    struct EventCase { osgGA::GUIEventAdapter* event; const char* what; };
    // The queue keeps these events, so the pointers stay good for both passes over the table.
    const EventCase cases[] = {
        {_queue->keyRelease(osgGA::GUIEventAdapter::KEY_Space), "space released"},
        {_queue->keyPress('a'), "another key"},
        {_queue->keyPress(osgGA::GUIEventAdapter::KEY_Return), "return"},
        {_queue->keyPress(osgGA::GUIEventAdapter::KEY_Escape), "escape"},
        {_queue->mouseButtonPress(10.0f, 10.0f, 1), "mouse press"},
        {_queue->mouseMotion(20.0f, 20.0f), "mouse motion"},
        {_queue->mouseScroll(osgGA::GUIEventAdapter::SCROLL_UP), "scroll"},
        {_queue->frame(1.0), "frame"},
        {_queue->windowResize(0, 0, 640, 480), "resize"},
    };
    // Both modes that a space press would change are tried, so an event wrongly taken for one
    // shows up either way.
    const osg::Sequence::SequenceMode modes[] = {osg::Sequence::START, osg::Sequence::PAUSE};
    for (osg::Sequence::SequenceMode mode : modes)
    {
        for (const EventCase& c : cases)
        {
            _sequence->forceMode(mode);
            EXPECT_FALSE(send(c.event)) << c.what;
            EXPECT_EQ(mode, _sequence->getMode()) << c.what;
        }
    }
}

TEST_F(MyEventHandlerTest, ReportsTheBaseClassNames)
{
    EXPECT_EQ(std::string("osgGA"), _handler->libraryName());
    EXPECT_EQ(std::string("GUIEventHandler"), _handler->className());
}
