// A scene that follows a file while another process writes it ("-O follow"),
// through the real registry: the steps appended join the sequence, and once
// the writer is done every step is the one a full load of the file builds;
// so are the whole-run maps; a run stopped in the middle of a step, a file cut or written over, a
// netCDF-4 file; and the memory of a scene whose file keeps growing.
#include "KRMClassicLayout.h"
#include "KRMMemory.h"
#include "KRMSceneLayout.h"
#include "MeshFileWriter.h"
#include "TestSupport.h"
#include "UpdateClock.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <netcdf.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace
{
    // The root's ref_ptr keeps the whole scene alive; the sequence is a plain pointer to a node
    // inside it, so it is good only as long as the root is held. Each test asserts it before the
    // first use.
    struct Followed
    {
        osg::ref_ptr<osg::Node> root;
        osg::Sequence* sequence = 0;
    };

    // Loads through the registry with the given option string, by default the follow option alone.
    // It checks nothing itself; a load without a sequence is left for the caller's assertion to
    // catch.
    Followed loadFollowed(const std::string& path, const std::string& optionString = KRMScene::FOLLOW_OPTION)
    {
        Followed scene;
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options(optionString);
        scene.root = osgDB::readRefNodeFile(path, options.get());
        scene.sequence = KRMScene::getSequence(scene.root.get());
        return scene;
    }

    // The complete stage rows of the file, 0 while it has no header.
    uint64_t completeSteps(const std::string& path)
    {
        // A new layout for each call, so the header is read afresh and the count is that of the
        // file as it is now. A file that cannot be read yet, or has no stage variable yet, counts
        // as 0 steps instead of failing.
        KRMClassicLayout layout;
        return layout.read(path) && layout.hasVariable("stage") ? layout.getCompleteRows("stage") : 0;
    }

    // Waits for the writer to have written this many steps; false when it
    // ends first or never does.
    bool waitForSteps(Child& writer, const std::string& path, uint64_t steps)
    {
        const Clock::time_point deadline = after(120.0);
        while (completeSteps(path) < steps)
        {
            // The count is taken again before giving up, because the writer may have written its
            // last rows and ended after the loop looked. With 3 steps wanted, the loop may see 2,
            // the writer add the third and exit, and the second count of 3 still makes this true.
            if (!writer.isRunning() || Clock::now() > deadline) return completeSteps(path) >= steps;
            pause(5);
        }
        return true;
    }

    // Runs the step by step writer as a process of its own, with the model's path first and the
    // options after it. Its output and errors go to files in the same temporary directory, so they
    // leave with it.
    bool startWriter(Child& writer, const TempDir& dir, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {WRITE_MODEL_STEP_BY_STEP, dir.path("model.krm")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return writer.start(argv, {}, dir.path("writer.out"), dir.path("writer.err"));
    }

    // Counts the steps that hold a surface at this moment: a child whose surface has no vertices
    // adds 0, any other adds 1. The result can be far below the number of children, since a step
    // can be in the sequence without being built.
    unsigned int builtSteps(osg::Sequence* sequence)
    {
        unsigned int built = 0;
        for (unsigned int t = 0; t < sequence->getNumChildren(); ++t)
            built += !readSurface(sequence->getChild(t)).vertices.empty();
        return built;
    }

    // Copies the times out of the sequence's user data, so the result stays as it was while the
    // sequence grows. No container, no such object or an array of another type all give an empty
    // list.
    std::vector<double> sequenceTimes(osg::Sequence* sequence)
    {
        osg::UserDataContainer* container = sequence->getUserDataContainer();
        osg::DoubleArray* times =
            container ? dynamic_cast<osg::DoubleArray*>(container->getUserObject(KRMScene::TIMES)) : 0;
        return times ? std::vector<double>(times->begin(), times->end()) : std::vector<double>();
    }

    // The five whole-run maps as doubles, in the order of the names; empty
    // for a map that is absent.
    // The points' maps, or the faces'.
    std::vector<std::vector<double> > wholeRunMaps(osg::Sequence* sequence, bool faces = false)
    {
        // The result has one entry for each name even when maps are absent, so a caller may index
        // entry 0, the greatest depth, without checking the outer size.
        std::vector<std::vector<double> > maps;
        osg::UserDataContainer* container = sequence->getUserDataContainer();
        const std::vector<const char*> points = {KRMScene::MAX_DEPTH, KRMScene::MAX_STAGE, KRMScene::TIME_OF_MAX,
                                                 KRMScene::ARRIVAL_TIME, KRMScene::WET_DURATION};
        const std::vector<const char*> ofFaces = {KRMScene::FACE_MAX_DEPTH, KRMScene::FACE_MAX_STAGE,
                                                  KRMScene::FACE_TIME_OF_MAX, KRMScene::FACE_ARRIVAL_TIME,
                                                  KRMScene::FACE_WET_DURATION};
        for (const char* name : faces ? ofFaces : points)
        {
            osg::Array* array = container ? dynamic_cast<osg::Array*>(container->getUserObject(name)) : 0;
            std::vector<double> values;
            // A map may be stored as floats or as doubles. At most one of the two casts succeeds,
            // so the second cannot overwrite the first, and a float widens to double without loss,
            // which lets maps be compared exactly.
            if (osg::FloatArray* floats = dynamic_cast<osg::FloatArray*>(array)) values.assign(floats->begin(), floats->end());
            if (osg::DoubleArray* doubles = dynamic_cast<osg::DoubleArray*>(array)) values.assign(doubles->begin(), doubles->end());
            maps.push_back(values);
        }
        return maps;
    }

    // Equal value for value, NaN where NaN.
    bool sameMaps(const std::vector<std::vector<double> >& a, const std::vector<std::vector<double> >& b)
    {
        // The sizes are compared first, at both levels, because std::equal with three iterators
        // reads as many elements from the second range as the first has. NaN is unequal to itself,
        // so a pair of NaN needs its own test to count as equal.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const std::vector<double>& x, const std::vector<double>& y) {
            return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](double u, double v) {
                return u == v || (std::isnan(u) && std::isnan(v));
            });
        });
    }

    // The first point where a map differs, for the message.
    std::string firstDifference(const std::vector<std::vector<double> >& actual, const std::vector<std::vector<double> >& expected)
    {
        std::ostringstream text;
        for (size_t m = 0; m < std::min(actual.size(), expected.size()); ++m)
        {
            if (actual[m].size() != expected[m].size())
            {
                text << "map " << m << ": " << actual[m].size() << " values, not " << expected[m].size();
                return text.str();
            }
            // Each pair of values is wrapped as one map of one value and given to sameMaps, so the
            // message follows the same rule as the comparison: a NaN against a NaN is passed over,
            // a NaN against a number is reported.
            for (size_t i = 0; i < actual[m].size(); ++i)
                if (!sameMaps({{actual[m][i]}}, {{expected[m][i]}}))
                {
                    text << "map " << m << " at point " << i << ": " << actual[m][i] << ", not " << expected[m][i];
                    return text.str();
                }
        }
        return "none";
    }

    // Frames at about 60 a second, played as a viewer plays them, for as
    // long as the writer runs and then the given seconds; each frame told
    // to check.
    void playWhileWriting(UpdateClock& clock, Followed& scene, Child& writer, double secondsAfter,
                          const std::function<void()>& check)
    {
        // An end at the greatest time point means the writer has not been seen to stop. The first
        // frame that finds it stopped sets the end to then plus the seconds asked for, and the
        // test for that greatest value keeps later frames from moving it. The deadline bounds the
        // loop if the writer never ends.
        Clock::time_point end = Clock::time_point::max();
        const Clock::time_point deadline = after(300.0);
        while (Clock::now() < end && Clock::now() < deadline)
        {
            // The scene's clock moves by exactly a sixtieth of a second a frame, however long the
            // frame took; the pause of 16 ms keeps real time, in which the file grows, at about
            // the same pace. The check comes after the update, so it sees what this frame added.
            clock.advance(scene.root.get(), 1.0 / 60.0);
            check();
            if (end == Clock::time_point::max() && !writer.isRunning()) end = after(secondsAfter);
            pause(16);
        }
    }

    // Every step of the followed scene against the full load of the
    // finished file, and their times.
    void expectSameAsFullLoad(UpdateClock& clock, Followed& scene, const std::string& path)
    {
        // The full load is held in a local until the function returns, because the sequence taken
        // from it below is only a plain pointer.
        QuietLoad full = loadQuietly(path, "full");
        osg::Sequence* fullSequence = KRMScene::getSequence(full.node.get());
        ASSERT_TRUE(fullSequence);
        ASSERT_EQ(fullSequence->getNumChildren(), scene.sequence->getNumChildren());
        EXPECT_EQ(sequenceTimes(fullSequence), sequenceTimes(scene.sequence));
        for (unsigned int t = 0; t < fullSequence->getNumChildren(); ++t)
        {
            // The step is shown before it is compared, since a followed scene need not have it
            // built until then. Each show comes 0.1 s after the clock's present time, so the
            // scene's time never runs backwards, even though the steps are gone through from 0
            // again.
            clock.show(scene.root.get(), scene.sequence, t, clock.getTime() + 0.1);
            EXPECT_TRUE(drawnSurface(scene.sequence->getChild(t)) == drawnSurface(fullSequence->getChild(t)))
                << "step " << t;
        }
    }
}

// Each round starts to follow the file at another point of its growth: round 0 waits for one whole
// step, round 3 for four. All rounds must end with the same 200 steps, the same maps and no
// warning.
TEST(Follow, TheSequenceGrowsWithTheFileToTheFullLoadOfIt)
{
    const int rounds = isSanitized() ? 2 : 4;
    const unsigned int steps = 200;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        Child writer;
        ASSERT_TRUE(startWriter(writer, dir, {std::to_string(steps), "--every", "0.05"}));
        ASSERT_TRUE(waitForSteps(writer, dir.path("model.krm"), 1 + round));

        NotifyCapture capture;
        // The capture above begins before the load, so the check at the end of the round covers
        // warnings from loading as well as from following.
        Followed scene = loadFollowed(dir.path("model.krm"));
        ASSERT_TRUE(scene.sequence);
        UpdateClock clock;
        unsigned int most = scene.sequence->getNumChildren();
        bool shrank = false;
        // The count is held against the highest seen so far and the result is kept once true. A
        // sequence that went from 12 steps to 11 and back would fail, though its final count were
        // right.
        playWhileWriting(clock, scene, writer, 2.5, [&] {
            const unsigned int now = scene.sequence->getNumChildren();
            shrank = shrank || now < most;
            most = std::max(most, now);
        });
        EXPECT_EQ(0, writer.waitFor(10.0)) << "the writer ends well";
        EXPECT_FALSE(shrank);
        EXPECT_EQ(steps, scene.sequence->getNumChildren());
        EXPECT_EQ(steps, sequenceTimes(scene.sequence).size());
        // Set to a mode that is not expected, so the comparison below passes only if getInterval
        // wrote LOOP here.
        osg::Sequence::LoopMode mode = osg::Sequence::SWING;
        int begin = 0, end = 0;
        scene.sequence->getInterval(mode, begin, end);
        EXPECT_EQ(osg::Sequence::LOOP, mode);
        expectSameAsFullLoad(clock, scene, dir.path("model.krm"));

        // The maps take in the rows as they come, the newest once it is
        // written for good: in the end those of the finished file.
        QuietLoad full = loadQuietly(dir.path("model.krm"), "full");
        osg::Sequence* fullSequence = KRMScene::getSequence(full.node.get());
        ASSERT_TRUE(fullSequence);
        const std::vector<std::vector<double> > expected = wholeRunMaps(fullSequence);
        // Absent maps come back as empty lists, and two sets of empty lists compare equal, so
        // without this the comparison below could pass with no map at all.
        ASSERT_FALSE(expected[0].empty());
        // The maps may reach their final values later than the sequence reaches its last step.
        // Frames go on until they match or 60 s have passed, and the expectation after the loop
        // then says where they differ.
        const Clock::time_point deadline = after(60.0);
        while (!sameMaps(wholeRunMaps(scene.sequence), expected) && Clock::now() < deadline)
        {
            clock.advance(scene.root.get(), 1.0 / 60.0);
            pause(16);
        }
        EXPECT_TRUE(sameMaps(wholeRunMaps(scene.sequence), expected))
            << firstDifference(wholeRunMaps(scene.sequence), expected);
        // Starts outside the range of a progress, so a value that was never written cannot be
        // taken for the finished 1.0.
        double progress = -1.0;
        EXPECT_TRUE(scene.sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress));
        EXPECT_EQ(1.0, progress);
        EXPECT_TRUE(capture.at(osg::WARN).empty()) << ::testing::PrintToString(capture.at(osg::WARN));
    }
}

TEST(Follow, ARunStoppedInTheMiddleOfAStepKeepsItsStepsAndTheCutOneDry)
{
    TempDir dir;
    Child writer;
    ASSERT_TRUE(startWriter(writer, dir, {"40", "--every", "0.05", "--pause-in-step", "20"}));
    ASSERT_TRUE(waitForSteps(writer, dir.path("model.krm"), 3));

    NotifyCapture capture;
    Followed scene = loadFollowed(dir.path("model.krm"));
    ASSERT_TRUE(scene.sequence);
    UpdateClock clock;
    // The writer waits in step 20 until it is killed.
    const Clock::time_point deadline = after(60.0);
    // Steps count from 0, so 21 children are the whole steps 0 to 19 and step 20, in which the
    // writer waits. The step must join the sequence although it is not finished.
    while (scene.sequence->getNumChildren() < 21 && Clock::now() < deadline)
    {
        clock.advance(scene.root.get(), 1.0 / 60.0);
        pause(16);
    }
    ASSERT_EQ(21u, scene.sequence->getNumChildren());
    writer.stop();
    // 180 frames with a pause of 16 ms each last about three seconds of real time, enough for the
    // scene to look at the file again. The dead writer adds nothing, so the count must stay at 21.
    for (int frame = 0; frame < 60 * 3; ++frame)
    {
        clock.advance(scene.root.get(), 1.0 / 60.0);
        pause(16);
    }
    EXPECT_EQ(21u, scene.sequence->getNumChildren());
    expectSameAsFullLoad(clock, scene, dir.path("model.krm"));
    EXPECT_TRUE(drawnSurface(scene.sequence->getChild(20)).indices.empty()) << "the cut step is dry";

    std::vector<std::string> warnings = capture.at(osg::WARN);
    // Counts only the line about step 20. The scene goes on looking at a file that no longer
    // changes, and the message must not be repeated with each look.
    size_t said = std::count_if(warnings.begin(), warnings.end(), [](const std::string& line) {
        return line.find("time step 20: no stage value was written") != std::string::npos;
    });
    EXPECT_EQ(1u, said) << ::testing::PrintToString(warnings);
}

TEST(Follow, AFileCutOrWrittenOverIsSaidOnceAndTheSceneKeepsItsSteps)
{
    // Each case changes the file under a scene that already follows it, and names the words its
    // warning must contain. The changes return void, as the ASSERT macros inside them require.
    struct Case { const char* name; const char* said; std::function<void(const std::string&)> change; };
    const std::vector<Case> cases = {
        {"cut", "cut short while it was followed",
         [](const std::string& path) {
             KRMClassicLayout layout;
             uint64_t offset = 0, bytes = 0;
             // The header gives the byte where row 5 of the stage begins, and the file is cut
             // exactly there. Rows 0 to 4 stay whole, while the scene was loaded with eight steps
             // and must keep all eight.
             ASSERT_TRUE(layout.read(path) && layout.getRowExtent("stage", 5, offset, bytes));
             ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(offset)));
         }},
        {"written over", "written over",
         [](const std::string& path) {
             writeModelOrFail(path, gridModel(5, 4, 0.5f, 3, [](int i, int, int t) { return 2.0f + i + t; }));
         }},
        {"renamed over", "replaced by another",
         [](const std::string& path) {
             // The new model is written under another name and then renamed onto the path. The
             // path then leads to a different file at once, with no moment at which it is missing
             // or half written.
             writeModelOrFail(path + ".new", gridModel(3, 3, 0.1f, 2, [](int, int, int) { return 1.0f; }));
             ASSERT_EQ(0, rename((path + ".new").c_str(), path.c_str()));
         }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        TempDir dir;
        const std::string path = dir.path("model.krm");
        writeModelOrFail(path, gridModel(6, 5, 0.2f, 8, [](int i, int j, int t) { return 1.0f + 0.1f * (i + j + t); }));
        NotifyCapture capture;
        Followed scene = loadFollowed(path);
        ASSERT_TRUE(scene.sequence);
        UpdateClock clock;
        // One frame before the change, so that the scene has been updated at least once with the
        // file as it was loaded.
        clock.advance(scene.root.get(), 0.1);
        test.change(path);
        for (int frame = 0; frame < 60 * 3; ++frame)
        {
            clock.advance(scene.root.get(), 1.0 / 60.0);
            pause(16);
        }
        EXPECT_EQ(8u, scene.sequence->getNumChildren());
        std::vector<std::string> warnings = capture.at(osg::WARN);
        // Two counts work together: one line must say that the file is no longer followed, and the
        // total of one below means that nothing else was said, neither a repeat nor a warning for
        // a step that can no longer be read.
        size_t lines = std::count_if(warnings.begin(), warnings.end(), [](const std::string& line) {
            return line.find("no longer follows it") != std::string::npos;
        });
        EXPECT_EQ(1u, lines) << ::testing::PrintToString(warnings);
        EXPECT_EQ(1u, warnings.size()) << "the one line, and none for the steps: " << ::testing::PrintToString(warnings);
        EXPECT_NE(std::string::npos, ::testing::PrintToString(warnings).find(test.said)) << ::testing::PrintToString(warnings);
    }
}

// The same file is loaded with and without the follow option. The option must cost one warning and
// change nothing drawn, so asking to follow a file that cannot be followed still gives the
// ordinary scene.
TEST(Follow, ANetcdf4FileIsSaidOnceNotToBeFollowedAndLoadsAsWithout)
{
    TempDir dir;
    const std::string path = dir.path("model.krm");
    KRMLayout layout;
    layout.format = KRMLayout::NETCDF4;
    writeModelOrFail(path, gridModel(4, 4, 0.3f, 5, [](int i, int, int t) { return 1.0f + i + t; }), layout);
    QuietLoad followed = loadQuietly(path, KRMScene::FOLLOW_OPTION);
    QuietLoad plain = loadQuietly(path);
    ASSERT_TRUE(followed.node.valid());
    ASSERT_EQ(1u, followed.pluginWarnings().size()) << followed.out;
    EXPECT_NE(std::string::npos, followed.pluginWarnings()[0].find("cannot be followed"));
    EXPECT_TRUE(drawnScene(followed.node.get()) == drawnScene(plain.node.get()));
}

TEST(Follow, AGrowingFileKeepsTheMemoryOfAStreamedScene)
{
    const unsigned int steps = isSanitized() ? 600 : 2000;
    TempDir dir;
    Child writer;
    ASSERT_TRUE(startWriter(writer, dir, {std::to_string(steps), "--every", "0.002"}));
    ASSERT_TRUE(waitForSteps(writer, dir.path("model.krm"), 2));
    Followed scene = loadFollowed(dir.path("model.krm"));
    ASSERT_TRUE(scene.sequence);
    UpdateClock clock;
    unsigned int most = 0;
    // The built steps are counted after each frame, not just at the end, because the limit has to
    // hold all the while the file grows. Only the highest count is kept.
    playWhileWriting(clock, scene, writer, 2.5, [&] { most = std::max(most, builtSteps(scene.sequence)); });
    EXPECT_EQ(steps, scene.sequence->getNumChildren());
    EXPECT_LE(most, STREAM_CACHED_STEPS);
    // At least one step must have been found built; otherwise the upper limit above would hold
    // merely because builtSteps counted nothing.
    EXPECT_GE(most, 1u);
}

TEST(Follow, AStepFinishedAfterALongPauseInsideItIsBuiltAgainWithItsWater)
{
    // Loaded before the writer stops inside step 20, or while it waits there;
    // step 20 played through, or shown all along.
    struct Case { const char* name; bool loadInPause; bool keepShown; };
    for (const Case& test : {Case{"loaded before, played", false, false}, Case{"loaded before, shown", false, true},
                             Case{"loaded in the pause, shown", true, true}})
    {
        SCOPED_TRACE(test.name);
        TempDir dir;
        const std::string path = dir.path("model.krm");
        const std::string resume = dir.path("resume");
        Child writer;
        ASSERT_TRUE(startWriter(writer, dir, {"30", "--every", "0.05", "--pause-in-step", "20", "--resume-when", resume}));
        // For a load in the pause the count must reach 21, which takes in step 20, where the
        // writer waits for the resume file. Otherwise 3 steps are enough, long before the pause.
        ASSERT_TRUE(waitForSteps(writer, path, test.loadInPause ? 21 : 3));

        Followed scene = loadFollowed(path);
        ASSERT_TRUE(scene.sequence);
        UpdateClock clock;
        // One frame of either kind, both a sixtieth of a second long: show takes the time to
        // reach, advance the time to add. Until step 20 is in the sequence there is nothing to
        // keep shown, so the scene plays on in every case.
        auto frame = [&] {
            if (test.keepShown && scene.sequence->getNumChildren() > 20)
                clock.show(scene.root.get(), scene.sequence, 20, clock.getTime() + 1.0 / 60.0);
            else
                clock.advance(scene.root.get(), 1.0 / 60.0);
            pause(16);
        };
        const Clock::time_point deadline = after(60.0);
        while (scene.sequence->getNumChildren() < 21 && Clock::now() < deadline) frame();
        ASSERT_EQ(21u, scene.sequence->getNumChildren());
        // Several looks see the step with its time and no stage.
        for (int i = 0; i < 60 * 3; ++i) frame();
        // Only where step 20 is kept shown is it certain to be the current step here. When the
        // scene is played, the sequence may stand at any step, so that case is left to the
        // comparison at the end.
        if (test.keepShown)
        {
            EXPECT_TRUE(drawnSurface(scene.sequence->getChild(20)).indices.empty()) << "dry while half written";
        }

        { std::ofstream(resume.c_str()) << "go\n"; }
        // The resume file is written and closed by now, since the stream in the braces was a
        // temporary. The writer finishes step 20 and goes on to step 29 while the frames continue,
        // so the scene meets the late values as it runs.
        const Clock::time_point end = after(600.0);
        while (writer.isRunning() && Clock::now() < end) frame();
        for (int i = 0; i < 60 * 3; ++i) frame();
        EXPECT_EQ(0, writer.waitFor(10.0)) << "the writer ends well";
        EXPECT_EQ(30u, scene.sequence->getNumChildren());
        if (test.keepShown)
        {
            // The step was shown as dry and never left, so water here means it was built again in
            // place, without the sequence having to move away and come back.
            EXPECT_FALSE(drawnSurface(scene.sequence->getChild(20)).indices.empty()) << "the finished step holds water";
        }
        expectSameAsFullLoad(clock, scene, path);
    }
}

namespace
{
    // The probe's times and depths at a point, empty when it fails.
    struct ProbeAnswer { bool ok = false; std::vector<double> times, depth; };

    // Calls the probe as the named callback of the sequence, with the point as two named doubles.
    // An answer counts only with five outputs, of which the second holds the times and the fifth
    // the depths. The outputs are not indexed unless the answer is ok, so a failed call gives
    // empty lists.
    ProbeAnswer probeAt(osg::Sequence* sequence, double x, double y)
    {
        osg::Parameters in, out;
        in.push_back(new osg::DoubleValueObject("x", x));
        in.push_back(new osg::DoubleValueObject("y", y));
        ProbeAnswer answer;
        answer.ok = osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out) && out.size() == 5;
        const osg::DoubleArray* times = answer.ok ? dynamic_cast<const osg::DoubleArray*>(out[1].get()) : 0;
        const osg::DoubleArray* depth = answer.ok ? dynamic_cast<const osg::DoubleArray*>(out[4].get()) : 0;
        if (times) answer.times.assign(times->begin(), times->end());
        if (depth) answer.depth.assign(depth->begin(), depth->end());
        return answer;
    }
}

// The probe of a followed scene answers for every step the sequence has,
// as the steps come, and in the end as the full load of the finished file.
TEST(Follow, TheProbeTakesInEveryStepTheSequenceHas)
{
    TempDir dir;
    const std::string path = dir.path("model.krm");
    Child writer;
    ASSERT_TRUE(startWriter(writer, dir, {"60", "--every", "0.05"}));
    ASSERT_TRUE(waitForSteps(writer, path, 3));
    Followed scene = loadFollowed(path);
    ASSERT_TRUE(scene.sequence);
    // A point of the writer's mesh in the valley's low east, deep at the end.
    const double x = 431250.0 + 25.0 * 18 + 5.0, y = 5762500.0 + 25.0 * 5 + 5.0;
    // Probed while the scene has only its first steps, so that later answers show whether the
    // probe takes in steps that came after it was first used.
    ASSERT_TRUE(probeAt(scene.sequence, x, y).ok) << "the first probe, of the first steps";

    UpdateClock clock;
    unsigned int frames = 0;
    bool allSteps = true;
    playWhileWriting(clock, scene, writer, 2.5, [&] {
        // Probes on every 20th frame, about three times a second. The answer and the sequence are
        // read in the same frame with no update between them, so their steps must agree exactly,
        // not just nearly.
        if (++frames % 20 != 0) return;
        const ProbeAnswer answer = probeAt(scene.sequence, x, y);
        allSteps = allSteps && answer.ok && answer.times == sequenceTimes(scene.sequence) &&
                   answer.depth.size() == scene.sequence->getNumChildren();
    });
    EXPECT_EQ(0, writer.waitFor(10.0));
    EXPECT_TRUE(allSteps) << "every probe answers for the steps the sequence has then";
    ASSERT_EQ(60u, scene.sequence->getNumChildren());

    QuietLoad full = loadQuietly(path, "full");
    osg::Sequence* fullSequence = KRMScene::getSequence(full.node.get());
    ASSERT_TRUE(fullSequence);
    const ProbeAnswer followed = probeAt(scene.sequence, x, y), loaded = probeAt(fullSequence, x, y);
    ASSERT_TRUE(followed.ok && loaded.ok);
    EXPECT_EQ(loaded.times, followed.times);
    EXPECT_EQ(loaded.depth, followed.depth);
    // The point must end under more than 1 of depth; two equal lists of zeros from a dry point
    // would say little about the probe.
    EXPECT_GT(followed.depth.back(), 1.0);
}

namespace
{
    // Steps 3 and 4 appended to a classic UGRID file, at 3600 s a step,
    // each level (Mesh2_s1) its bed + 0.5 + the step: as many values as
    // the bed has, on the nodes or on the faces.
    void appendLevelSteps(const std::string& path, const std::vector<double>& bed)
    {
        int ncid = 0, level = 0, time = 0;
        ASSERT_EQ(NC_NOERR, nc_open(path.c_str(), NC_WRITE, &ncid));
        ASSERT_EQ(NC_NOERR, nc_inq_varid(ncid, "Mesh2_s1", &level));
        ASSERT_EQ(NC_NOERR, nc_inq_varid(ncid, "time", &time));
        // Indices 3 and 4 follow on the three steps the file begins with. Writing past the present
        // end of an unlimited dimension makes netCDF extend it, so no separate call is needed to
        // add a step.
        for (size_t t = 3; t < 5; ++t)
        {
            std::vector<float> row;
            // The level is the bed plus 0.5 plus the step, so the depth is the same at every node
            // or face: 3.5 at step 3 and 4.5 at step 4.
            for (double z : bed) row.push_back(static_cast<float>(z + 0.5 + t));
            size_t start[2] = {t, 0}, count[2] = {1, row.size()};
            const double seconds = 3600.0 * t;
            // The time comes first, 10800 s for step 3 and 14400 s for step 4, then the row of
            // levels. The single value needs only the first entry of start, the step.
            ASSERT_EQ(NC_NOERR, nc_put_var1_double(ncid, time, start, &seconds));
            ASSERT_EQ(NC_NOERR, nc_put_vara_float(ncid, level, start, count, row.data()));
        }
        ASSERT_EQ(NC_NOERR, nc_close(ncid));
    }
}

// A classic-format UGRID file is followed as a .krm file is: the steps
// appended to it join the sequence, as the full load of the grown file has
// them.
TEST(Follow, AClassicUgridFileIsFollowedAsItGrows)
{
    TempDir dir;
    const std::string path = dir.path("run_map.nc");
    const MeshRun run = smallMeshRun();
    UgridChoice choice;
    choice.format = MeshFile::CLASSIC;
    std::string error;
    ASSERT_TRUE(writeMeshFile(path, ugridFile(run, choice), &error)) << error;

    Followed scene = loadFollowed(path);
    // The scene must have exactly the three steps written so far; this shows that the two awaited
    // below come from following the file and not from the load.
    ASSERT_TRUE(scene.sequence);
    ASSERT_EQ(3u, scene.sequence->getNumChildren());
    // Two more steps, as a model appends them.
    ASSERT_NO_FATAL_FAILURE(appendLevelSteps(path, run.bedNodes));
    UpdateClock clock;
    const Clock::time_point deadline = after(60.0);
    while (scene.sequence->getNumChildren() < 5 && Clock::now() < deadline)
    {
        clock.advance(scene.root.get(), 1.0 / 60.0);
        pause(16);
    }
    ASSERT_EQ(5u, scene.sequence->getNumChildren());
    expectSameAsFullLoad(clock, scene, path);
}

// A classic UGRID file of face values, followed: the faces' maps take in
// the appended rows as the points' do, to those of the full load of the
// grown file.
TEST(Follow, AFollowedUgridFileOfFaceValuesGrowsItsFacesMaps)
{
    TempDir dir;
    const std::string path = dir.path("run_map.nc");
    const MeshRun run = smallMeshRun();
    UgridChoice choice;
    choice.format = MeshFile::CLASSIC;
    choice.waterOnFaces = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(path, ugridFile(run, choice), &error)) << error;

    Followed scene = loadFollowed(path);
    ASSERT_TRUE(scene.sequence);
    ASSERT_EQ(3u, scene.sequence->getNumChildren());
    // Two more steps, deeper than any before, on every face.
    ASSERT_NO_FATAL_FAILURE(appendLevelSteps(path, run.bedFaces));
    // The full load is made after the rows were appended and before the followed scene gets a
    // frame, so the expected maps already cover all five steps while the scene still has to catch
    // up.
    QuietLoad full = loadQuietly(path, "full");
    osg::Sequence* fullSequence = KRMScene::getSequence(full.node.get());
    ASSERT_TRUE(fullSequence);
    const std::vector<std::vector<double> > expected = wholeRunMaps(fullSequence, true);
    // One value for each face, which shows that these are the faces' maps and that they are not
    // empty, before they serve as the goal of the wait below.
    ASSERT_EQ(expected[0].size(), run.faces.size());
    // The greatest depth of face 0 comes from step 4: its bed + 0.5 + 4, less the bed, is 4.5. The
    // levels are stored as floats, hence the small tolerance.
    EXPECT_NEAR(expected[0][0], 4.5, 1e-5) << "the deepest step is an appended one";
    UpdateClock clock;
    const Clock::time_point deadline = after(60.0);
    while (!sameMaps(wholeRunMaps(scene.sequence, true), expected) && Clock::now() < deadline)
    {
        clock.advance(scene.root.get(), 1.0 / 60.0);
        pause(16);
    }
    EXPECT_TRUE(sameMaps(wholeRunMaps(scene.sequence, true), expected))
        << firstDifference(wholeRunMaps(scene.sequence, true), expected);
    EXPECT_TRUE(sameMaps(wholeRunMaps(scene.sequence), wholeRunMaps(fullSequence)));
}

// A compact scene followed as its file grows: every step the full compact
// load's, its stage and its triangles.
TEST(Follow, ACompactSceneGrowsWithTheFileToTheFullCompactLoad)
{
    TempDir dir;
    Child writer;
    ASSERT_TRUE(startWriter(writer, dir, {"30", "--every", "0.05"}));
    ASSERT_TRUE(waitForSteps(writer, dir.path("model.krm"), 2));
    // Both options go in one string with a space between them, so the scene is compact and follows
    // the file at once.
    Followed scene = loadFollowed(dir.path("model.krm"), std::string(KRMScene::FOLLOW_OPTION) + " " + KRMScene::COMPACT_OPTION);
    ASSERT_TRUE(scene.sequence);
    bool compact = false;
    // The value must be present and also true; the flag starts as false, so a missing one cannot
    // pass.
    EXPECT_TRUE(scene.sequence->getUserValue(KRMScene::COMPACT, compact) && compact);
    UpdateClock clock;
    playWhileWriting(clock, scene, writer, 3.0, [] {});
    ASSERT_EQ(0, writer.waitFor(10.0));

    QuietLoad full = loadQuietly(dir.path("model.krm"), "full compact");
    osg::Sequence* fullSequence = KRMScene::getSequence(full.node.get());
    ASSERT_TRUE(fullSequence);
    ASSERT_EQ(fullSequence->getNumChildren(), scene.sequence->getNumChildren());
    for (unsigned int t = 0; t < fullSequence->getNumChildren(); ++t)
    {
        // As in expectSameAsFullLoad, the step is shown before its geometry is read, so that it is
        // built by then.
        clock.show(scene.root.get(), scene.sequence, t, clock.getTime() + 0.1);
        osg::Geometry* expected = fullSequence->getChild(t)->asGeode()->getDrawable(0)->asGeometry();
        osg::Geode* geode = scene.sequence->getChild(t)->asGeode();
        // A step without a geode or a drawable gives null here, and the assertion below then names
        // the step instead of the test crashing on it.
        osg::Geometry* got = geode && geode->getNumDrawables() ? geode->getDrawable(0)->asGeometry() : 0;
        ASSERT_TRUE(expected && got) << "step " << t;
        const osg::FloatArray* stage = dynamic_cast<const osg::FloatArray*>(got->getVertexAttribArray(KRMScene::STAGE_ATTRIBUTE));
        const osg::FloatArray* fullStage =
            dynamic_cast<const osg::FloatArray*>(expected->getVertexAttribArray(KRMScene::STAGE_ATTRIBUTE));
        ASSERT_TRUE(stage && fullStage) << "step " << t;
        // The stages are compared as stored, float for float with no tolerance, since both scenes
        // read the same file. The triangles are compared apart from them, because equal stages
        // alone would not show that the same triangles are drawn.
        EXPECT_EQ(fullStage->asVector(), stage->asVector()) << "step " << t;
        EXPECT_EQ(triangleIndices(*expected), triangleIndices(*got)) << "step " << t;
    }
}
