// Several files in step by model time, read through the real registry and
// set up as the viewer sets them up: the first file leads, the others show
// their step at or before its time, through the viewer's own keys and
// update traversals; the status line's line per file.
#include "AnimationSteps.h"
#include "CaptionOverlay.h"
#include "KRMSceneLayout.h"
#include "StatusLine.h"
#include "TimeLock.h"
#include "UpdateClock.h"
#include "ViewerStartUp.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osgDB/ReadFile>
#include <osgGA/EventQueue>
#include <osgText/Text>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
    typedef osgGA::GUIEventAdapter Key;

    // A model whose steps are at the given times, in the given units.
    struct TimedRun
    {
        const char* name;
        std::vector<float> times;
        const char* units;   // null: no units attribute
    };

    class TimeLockTest : public ::testing::Test
    {
    protected:
        void SetUp() { addStandardHandlers(_viewer, 0); }

        void load(const std::vector<TimedRun>& runs)
        {
            std::vector<std::string> files;
            for (const TimedRun& run : runs)
            {
                KRMModel model = risingWaterModel(4, 3, static_cast<int>(run.times.size()));
                model.time = run.times;
                KRMLayout layout;
                if (run.units) layout.attributes["time"]["units"] = run.units;
                writeModelOrFail(_dir.path(run.name), model, layout);
                files.push_back(_dir.path(run.name));
            }
            osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer(files);
            ASSERT_TRUE(loaded.valid());
            _root = loaded->asGroup();
            ASSERT_TRUE(_root.valid());
            _reading = prepareModelReading(_root.get(), 1.0, &_note);
            ASSERT_TRUE(_reading.valid());
            osg::Projection* overlay = 0;
            setUpScene(_viewer, _root.get(), "caption ", &overlay);
            addReadingControls(_viewer, _root.get(), _reading.get(), overlay);
            _frame = getCaptionOverlayFrame(overlay);
        }

        void press(int key) { dispatchThroughHandlers(_viewer, _queue->keyPress(key, key)); }
        void update() { _clock.advance(_root.get(), 0.01); }
        int step(unsigned int file) { return KRMScene::getSequence(_root->getChild(file))->getValue(); }
        osg::Sequence* sequence(unsigned int file) { return KRMScene::getSequence(_root->getChild(file)); }

        // The status line's texts: the line, and the file lines above it.
        std::string statusText(unsigned int drawable)
        {
            for (unsigned int i = 0; _frame && i < _frame->getNumChildren(); ++i)
            {
                osg::Geode* geode = _frame->getChild(i)->asGeode();
                if (!geode || geode->getName() != "status line" || geode->getNumDrawables() <= drawable) continue;
                osgText::Text* text = dynamic_cast<osgText::Text*>(geode->getDrawable(drawable));
                if (text) return text->getText().createUTF8EncodedString();
            }
            return "<none>";
        }

        // Steps every file shows, frame by frame, as Right walks the first
        // from its first step to its last; then back with Left.
        std::vector<std::vector<int> > walk()
        {
            std::vector<std::vector<int> > shown;
            press(Key::KEY_Home);
            for (unsigned int s = 0; s < _reading->getNumSteps(); ++s)
            {
                if (s > 0) press(Key::KEY_Right);
                update();
                std::vector<int> steps;
                for (unsigned int f = 0; f < _root->getNumChildren() - 1; ++f) steps.push_back(step(f));
                shown.push_back(steps);
            }
            return shown;
        }

        TempDir _dir;
        osgViewer::Viewer _viewer;
        osg::ref_ptr<osg::Group> _root;
        osg::ref_ptr<ModelReading> _reading;
        osg::Group* _frame = 0;
        std::string _note;
        osg::ref_ptr<osgGA::EventQueue> _queue = new osgGA::EventQueue;
        UpdateClock _clock;
    };

    typedef std::vector<std::vector<int> > Steps;
}

// Output every 10 minutes led, every 15 followed: at or before, and the
// first step before the follower's start.
TEST_F(TimeLockTest, StepKeysMoveTheFirstAndTheOthersFollowByTime)
{
    load({{"ten.krm", {0, 600, 1200, 1800, 2400, 3000, 3600}, "seconds"},
          {"fifteen.krm", {0, 900, 1800, 2700, 3600}, "seconds"},
          {"late.krm", {1500, 2100, 2700}, "seconds"}});
    EXPECT_EQ("", _note);
    const Steps expected = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {4, 2, 1}, {5, 3, 2}, {6, 4, 2}};
    EXPECT_EQ(expected, walk());

    // Left and End move the first as before; the others follow.
    press(Key::KEY_Left);
    update();
    EXPECT_EQ(5, step(0));
    EXPECT_EQ(3, step(1));
    press(Key::KEY_End);
    update();
    EXPECT_EQ(4, step(1));
    EXPECT_EQ(2, step(2));
    EXPECT_EQ(osg::Sequence::PAUSE, sequence(1)->getMode());
}

// Units that both read as time: compared in seconds from one reference.
TEST_F(TimeLockTest, DifferentUnitsAreComparedInSecondsFromOneReference)
{
    const struct { TimedRun leader, follower; Steps steps; const char* what; } cases[] = {
        {{"hours.krm", {0, 0.5f, 1, 1.5f, 2}, "hours since 2021-06-01 00:00:00"},
         {"seconds.krm", {0, 3600}, "seconds since 2021-06-01 00:30:00"},
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}, "references half an hour apart"},
        {{"minutes.krm", {0, 30, 60, 90}, "minutes"},
         {"duration.krm", {0, 1, 2}, "hours"},
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}}, "durations"},
        {{"zoned.krm", {0, 1, 2, 3}, "hours since 2021-06-01 02:00:00 +02:00"},
         {"utc.krm", {0, 1, 2}, "hours since 2021-06-01 00:00:00 UTC"},
         {{0, 0}, {1, 1}, {2, 2}, {3, 2}}, "zones"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        _viewer.getEventHandlers().clear();
        addStandardHandlers(_viewer, 0);
        load({c.leader, c.follower});
        EXPECT_EQ("", _note);
        EXPECT_EQ(c.steps, walk());
    }
}

// Units that do not both read as time on one scale: the raw numbers, and
// one line that says so.
TEST_F(TimeLockTest, UnitsThatCannotBeComparedFallBackToTheRawNumbersWithALine)
{
    load({{"minutes.krm", {0, 10, 20, 30}, "minutes"},
          {"odd.krm", {0, 15, 30}, "fortnights"},
          {"dated.krm", {0, 25}, "minutes since 2021-06-01"}});
    EXPECT_NE(std::string::npos, _note.find("odd.krm (\"fortnights\")")) << _note;
    EXPECT_NE(std::string::npos, _note.find("dated.krm (\"minutes since 2021-06-01\")")) << _note;
    EXPECT_NE(std::string::npos, _note.find("raw numbers")) << _note;
    EXPECT_EQ(std::string::npos, _note.find('\n'));
    const Steps expected = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 2, 1}};
    EXPECT_EQ(expected, walk());
}

// The same times, or times the step number already matches: nothing is
// hooked in, and the others run on their own clock as before.
TEST_F(TimeLockTest, TheSameTimesChangeNothing)
{
    load({{"a.krm", {0, 10, 20, 30}, "s"}, {"b.krm", {0, 10}, "s"}, {"c.krm", {0, 10, 20, 30, 40, 50}, "s"}});
    for (unsigned int f = 0; f < 3; ++f) EXPECT_FALSE(isFollowingByTime(_root->getChild(f))) << f;
    EXPECT_EQ("", _note);
    AnimationSteps steps(_root.get());
    EXPECT_EQ(6u, steps.getNumSteps());
    update();
    EXPECT_EQ(osg::Sequence::START, sequence(1)->getMode());
    const Steps expected = {{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 3}};
    EXPECT_EQ(expected, walk());
}

// Playing, the first runs on its clock and the others follow it; the space
// bar still pauses and resumes every file.
TEST_F(TimeLockTest, PlaybackLeadsAndTheSpaceBarPausesAll)
{
    load({{"ten.krm", {0, 600, 1200, 1800}, "s"}, {"twenty.krm", {0, 1200}, "s"}});
    ASSERT_TRUE(isFollowingByTime(_root->getChild(1)));
    // Ten steps a second on the first file's clock.
    const struct { double at; int first, second; } frames[] = {
        {0.0, 0, 0}, {0.15, 1, 0}, {0.25, 2, 1}, {0.35, 3, 1}, {0.45, 0, 0},
    };
    for (const auto& f : frames)
    {
        _clock.frameAt(_root.get(), f.at);
        EXPECT_EQ(f.first, step(0)) << f.at;
        EXPECT_EQ(f.second, step(1)) << f.at;
    }
    _clock.frameAt(_root.get(), 0.55);
    ASSERT_EQ(1, step(0));
    press(Key::KEY_Space);
    for (double t = 0.6; t < 1.5; t += 0.1)
    {
        _clock.frameAt(_root.get(), t);
        EXPECT_EQ(1, step(0)) << t;
        EXPECT_EQ(0, step(1)) << t;
    }
    EXPECT_EQ(osg::Sequence::PAUSE, sequence(0)->getMode());
    press(Key::KEY_Space);
    _clock.frameAt(_root.get(), 1.55);
    _clock.frameAt(_root.get(), 1.65);
    EXPECT_GT(step(0), 1);
    EXPECT_EQ(step(0) >= 2 ? 1 : 0, step(1));
}

// An export steps the first file; the others follow and add no steps.
TEST_F(TimeLockTest, AnExportHasTheFirstFilesSteps)
{
    load({{"three.krm", {0, 60, 120}, "s"}, {"many.krm", {0, 20, 40, 60, 80, 100, 120, 140}, "s"}});
    AnimationSteps steps(_root.get());
    EXPECT_EQ(3u, steps.getNumSteps());
    steps.show(2);
    update();
    EXPECT_EQ(2, step(0));
    EXPECT_EQ(6, step(1));
}

TEST_F(TimeLockTest, StatusLineHasALinePerFileWithItsNameStepAndTime)
{
    load({{"base.krm", {0, 600, 1200}, "s"}, {"wall.krm", {0, 900}, "minutes"}});
    press(Key::KEY_End);
    update();
    EXPECT_EQ("step 3 / 3   t = 00:20:00   paused", statusText(0));
    // The follower's 900 minutes are after the leader's 20: its first step.
    EXPECT_EQ("base.krm   step 3 / 3   t = 00:20:00\nwall.krm   step 1 / 2   t = 00:00:00", statusText(1));
}

TEST_F(TimeLockTest, StatusLineShowsFourFilesThenHowManyMore)
{
    std::vector<TimedRun> runs;
    const char* names[] = {"r1.krm", "r2.krm", "r3.krm", "r4.krm", "r5.krm", "r6.krm"};
    for (const char* name : names) runs.push_back({name, {0, 10}, "s"});
    load(runs);
    update();
    std::string lines = statusText(1);
    EXPECT_EQ(4, std::count(lines.begin(), lines.end(), '\n')) << lines;
    EXPECT_EQ(0u, lines.find("r1.krm   step 1 / 2   t = 00:00:00\nr2.krm   ")) << lines;
    EXPECT_NE(std::string::npos, lines.find("\nr4.krm   step 1 / 2   t = 00:00:00\n+2 more")) << lines;
    EXPECT_EQ(std::string::npos, lines.find("r5.krm")) << lines;
}

TEST_F(TimeLockTest, OneFileHasNoFileLines)
{
    load({{"only.krm", {0, 10}, "s"}});
    update();
    EXPECT_EQ("", statusText(1));
    EXPECT_EQ("step 1 / 2   t = 00:00:00", statusText(0));
}

// Times the lock cannot use: a file without them follows by step number,
// and times out of order or not numbers never crash nor step out of range.
TEST(TimeLock, BadTimesAreHandled)
{
    auto sequenceWith = [](unsigned int steps, const std::vector<double>& times, bool withTimes) {
        osg::ref_ptr<osg::Sequence> sequence = new osg::Sequence;
        for (unsigned int i = 0; i < steps; ++i) sequence->addChild(new osg::Geode, 1.0);
        if (withTimes) sequence->getOrCreateUserDataContainer()->addUserObject(
            new osg::DoubleArray(times.begin(), times.end()));
        if (withTimes) sequence->getUserDataContainer()->getUserObject(0)->setName(KRMScene::TIMES);
        return sequence;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    osg::ref_ptr<osg::Sequence> leader = sequenceWith(4, {0, 10, nan, 30}, true);
    osg::ref_ptr<osg::Sequence> none = sequenceWith(3, {}, false);
    osg::ref_ptr<osg::Sequence> shortTimes = sequenceWith(3, {0, 10}, true);
    osg::ref_ptr<osg::Sequence> unordered = sequenceWith(3, {20, nan, 5}, true);
    osg::ref_ptr<osg::Sequence> empty = sequenceWith(0, {}, true);
    osg::ref_ptr<TimeLock> lock =
        new TimeLock({leader.get(), none.get(), shortTimes.get(), unordered.get(), empty.get()});
    EXPECT_TRUE(lock->isNeeded());
    const struct { unsigned int model; std::vector<unsigned int> steps; } cases[] = {
        {1, {0, 1, 2, 2, 2}},   // no times: the step number
        {2, {0, 1, 2, 2, 2}},   // fewer times than steps: the step number
        {3, {0, 2, 0, 0, 0}},   // at 10 the latest at or before is 5, step 3; NaN: the first
        {4, {0, 0, 0, 0, 0}},
        {9, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        for (unsigned int s = 0; s < c.steps.size(); ++s)
            EXPECT_EQ(c.steps[s], lock->getFollowingStep(c.model, s)) << c.model << " at " << s;

    // No leader times: nothing to follow.
    osg::ref_ptr<TimeLock> without = new TimeLock({none.get(), unordered.get()});
    EXPECT_FALSE(without->isNeeded());
    osg::ref_ptr<TimeLock> alone = new TimeLock({leader.get()});
    EXPECT_FALSE(alone->isNeeded());
    EXPECT_FALSE(isFollowingByTime(0));
}
