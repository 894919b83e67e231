// A run followed while another process writes it, in the reading tools:
// playing waits at the newest step, and the probes and the time slider take
// in every step the run gets.
#include "ReadingControlsTest.h"
#include "SlowWriter.h"

// A run followed while another process writes it: playing waits at the
// newest step instead of looping back, plays on when steps are added, and
// the status line says it is live; the space bar still pauses.
TEST_F(ReadingControlsTest, AFollowedRunWaitsAtItsNewestStep)
{
    const std::string path = _dir.path("live.krm");
    Child writer;
    ASSERT_TRUE(startSlowWriter(&writer, _dir, path, "0.6"));
    load({path}, 1.0, KRMScene::FOLLOW_OPTION);
    ASSERT_TRUE(sequence());
    ASSERT_TRUE(_reading->isLive());

    double now = 0.0;
    int lowest = 0, highest = 0;
    bool wentBack = false, waited = false;
    const Clock::time_point deadline = after(120.0);
    Clock::time_point end = Clock::time_point::max();
    while (Clock::now() < end && Clock::now() < deadline)
    {
        updateAt(now += 1.0 / 60.0);
        const int value = sequence()->getValue();
        wentBack = wentBack || value < highest;
        highest = std::max(highest, value);
        lowest = std::min(lowest, value);
        if (_reading->isWaitingForSteps())
        {
            waited = true;
            EXPECT_EQ(static_cast<int>(sequence()->getNumChildren()) - 1, value);
            EXPECT_NE(std::string::npos, statusLine().find("live: " + std::to_string(sequence()->getNumChildren()) +
                                                           " steps, newest t = "))
                << statusLine();
            EXPECT_EQ(std::string::npos, statusLine().find("paused")) << statusLine();
        }
        if (end == Clock::time_point::max() && !writer.isRunning()) end = after(2.5);
        usleep(16000);
    }
    EXPECT_EQ(0, writer.waitFor(5.0));
    EXPECT_FALSE(wentBack) << "playing never loops back to the first step";
    EXPECT_TRUE(waited);
    ASSERT_EQ(8u, sequence()->getNumChildren());
    EXPECT_EQ(7, sequence()->getValue());
    EXPECT_TRUE(_reading->isWaitingForSteps());
    EXPECT_EQ(0u, statusLine().find("step 8 / 8   t = ")) << statusLine();
    EXPECT_NE(std::string::npos, statusLine().find("   live: 8 steps, newest t = ")) << statusLine();

    // The space bar pauses there; played again, it waits again; the keys
    // step over what has arrived.
    press(Key::KEY_Space);
    updateAt(now += 0.1);
    EXPECT_TRUE(_reading->isPaused());
    EXPECT_FALSE(_reading->isWaitingForSteps());
    press(Key::KEY_Left);
    updateAt(now += 0.1);
    EXPECT_EQ(6, sequence()->getValue());
    press(Key::KEY_Space);
    for (int frame = 0; frame < 30; ++frame) updateAt(now += 0.1);
    EXPECT_EQ(7, sequence()->getValue());
    EXPECT_TRUE(_reading->isWaitingForSteps());
}

namespace
{
    osg::Geode* findGeode(osg::Node* node, const std::string& name)
    {
        if (!node) return 0;
        if (node->asGeode() && node->getName() == name) return node->asGeode();
        osg::Group* group = node->asGroup();
        for (unsigned int i = 0; group && i < group->getNumChildren(); ++i)
            if (osg::Geode* found = findGeode(group->getChild(i), name)) return found;
        return 0;
    }

    std::string geodeText(osg::Geode* geode)
    {
        std::string text;
        for (unsigned int i = 0; geode && i < geode->getNumDrawables(); ++i)
            if (osgText::Text* line = dynamic_cast<osgText::Text*>(geode->getDrawable(i)))
                text += line->getText().createUTF8EncodedString() + "\n";
        return text;
    }
}

// A followed run's probes and time slider take in every step it gets: at
// the newest step the readout has that step's depth, as a probe of the
// finished file gives it, and the slider's end that step's time.
TEST_F(ReadingControlsTest, AFollowedRunsProbesAndSliderTakeInEveryStep)
{
    const std::string path = _dir.path("live.krm");
    Child writer;
    ASSERT_TRUE(startSlowWriter(&writer, _dir, path, "0.6"));
    load({path}, 1.0, KRMScene::FOLLOW_OPTION);
    ASSERT_TRUE(sequence());
    addTimeSlider(_viewer, _reading.get(), _overlay);
    // In the valley's low east, deep at the end.
    const double x = 431250.0 + 25.0 * 18 + 5.0, y = 5762500.0 + 25.0 * 5 + 5.0;
    std::string error;
    ASSERT_TRUE(addProbeControls(_viewer, _root.get(), _reading.get(), 0, _overlay, {osg::Vec2d(x, y)}, 0, &error)) << error;
    ProbePicker* picker = 0;
    for (osgGA::EventHandler* handler : _viewer.getEventHandlers())
        if (!picker) picker = dynamic_cast<ProbePicker*>(handler);
    ASSERT_TRUE(picker);
    ASSERT_LT(sequence()->getNumChildren(), 8u);

    osg::ref_ptr<osgGA::GUIEventAdapter> frame = new osgGA::GUIEventAdapter;
    frame->setEventType(osgGA::GUIEventAdapter::FRAME);
    double now = 0.0;
    const Clock::time_point deadline = after(120.0);
    Clock::time_point end = Clock::time_point::max();
    while (Clock::now() < end && Clock::now() < deadline)
    {
        picker->handle(*frame, _viewer);
        updateAt(now += 1.0 / 60.0);
        if (end == Clock::time_point::max() && !writer.isRunning()) end = after(2.5);
        usleep(16000);
    }
    EXPECT_EQ(0, writer.waitFor(5.0));
    ASSERT_EQ(8u, sequence()->getNumChildren());
    ASSERT_EQ(7, sequence()->getValue());
    for (int i = 0; i < 3; ++i)
    {
        picker->handle(*frame, _viewer);
        updateAt(now += 1.0 / 60.0);
    }

    QuietLoad full = loadQuietly(path, "full");
    ProbeSeries expected;
    ASSERT_TRUE(readProbeSeries(full.node->asGroup(), x, y, &expected, &error)) << error;
    ASSERT_EQ(8u, expected.getNumSteps());
    ASSERT_GT(expected.depth[7], 1.0);
    const std::string readout = geodeText(findGeode(overlayFrame(), "probe readout"));
    EXPECT_NE(std::string::npos, readout.find("depth " + formatFixed(expected.depth[7], 3) + " m")) << readout;

    osg::Node* slider = overlayChild("time slider");
    ASSERT_TRUE(slider && slider->asGroup() && slider->asGroup()->getNumChildren() == 3);
    const std::string last = geodeText(slider->asGroup()->getChild(2)->asGeode());
    EXPECT_EQ(formatModelTime(expected.times[7], expected.timeUnits) + "\n", last);
}
