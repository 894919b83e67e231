// KRMViewer writing pictures, frames and videos off screen, as a process,
// under an Xvfb of its own: what it draws, that every step comes once and in
// order, what ffprobe finds in a video, and the refusals.
#include "OverlayPixels.h"
#include "ScreenColours.h"
#include "ViewerTestSupport.h"
#include "DifferenceColours.h"
#include "XvfbSession.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/Sequence>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
    const std::string APP = KRM_VIEWER;
    const unsigned int STEPS = 7;


    // The caption's pixels: small pictures draw it thin and grey, darker
    // than the background but not black.
    int captionPixels(const Capture& c)
    {
        int n = 0;
        for (int y = c.height - c.height * 60 / 1024; y < c.height; ++y)
            for (int x = 0; x < c.width / 2; ++x)
            {
                const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
                if (p[0] < 120 && p[1] < 120 && p[2] < 120) ++n;
            }
        return n;
    }

    class ViewerExportTest : public ::testing::Test
    {
    protected:
        ViewerExportTest(): _x(_dir) {}

        void SetUp()
        {
            writeModelOrFail(_dir.path("model.krm"), risingWaterModel(20, 20, STEPS));
            mkdir(_dir.path("out").c_str(), 0755);
        }

        // Skips the test where a display cannot be had.
        bool startDisplay() { return startDisplayUnlessSanitized(_x); }

        // The viewer's command line and environment: the build's plug-in
        // and font, the display when one was started; extra variables last.
        std::vector<std::string> viewerCommand(const std::vector<std::string>& arguments) const
        {
            std::vector<std::string> argv = {APP};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            return argv;
        }

        // The viewer in the test's folder, to its end.
        CommandResult viewer(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv = {})
        {
            return runProgram(viewerCommand(arguments), viewerEnvironment(_x.display(), extraEnv), 120.0);
        }

        // What ffprobe counts in a video: "frames width height rate".
        std::string probe(const std::string& path)
        {
            CommandResult run = runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames,width,height,r_frame_rate", "-of", "csv=p=0", path},
                               cleanEnvironment(), 60.0);
            EXPECT_EQ(0, run.status) << run.err;
            return run.out;
        }

        std::string out(const std::string& name) const { return _dir.path("out/" + name); }

        // A program of the name ffmpeg in a folder of its own, a shell
        // script; the PATH that finds it first.
        std::string fakeEncoder(const std::string& folder, const std::string& script)
        {
            mkdir(_dir.path(folder).c_str(), 0755);
            std::string program = _dir.path(folder + "/ffmpeg");
            writeBytes(program, "#!/bin/sh\n" + script + "\n");
            chmod(program.c_str(), 0755);
            return "PATH=" + _dir.path(folder) + ":/usr/bin:/bin";
        }

        // Waits while it runs for its output to hold the text.
        bool waitForOutput(Child& child, const std::string& text)
        {
            bool found = false;
            for (Clock::time_point end = after(60.0); !found && Clock::now() < end && child.isRunning(); pause(20))
                found = readBytes(_dir.path("stdout")).find(text) != std::string::npos;
            return found;
        }

        // The viewer started, for a test that acts while it runs.
        bool startViewer(Child& child, const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv = {})
        {
            return child.start(viewerCommand(arguments), viewerEnvironment(_x.display(), extraEnv), _dir.path("stdout"),
                               _dir.path("stderr"));
        }

        TempDir _dir;
        XvfbSession _x;
    };


    std::string progressLines(unsigned int steps)
    {
        std::string lines;
        for (unsigned int i = 1; i <= steps; ++i)
            lines += APP + ": writing " + std::to_string(i) + "/" + std::to_string(steps) + " steps";
        return lines;
    }

    // The loader's line, the progress lines without their rates, the rest.
    std::string withoutRates(const std::string& out)
    {
        std::string kept;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
        {
            if (line.compare(0, 12, "[KRM Loader]") == 0) continue;
            if (line.find(": writing ") != std::string::npos) kept += line.substr(0, line.find(" steps") + 6);
            else kept += line + "\n";
        }
        return kept;
    }
}

TEST_F(ViewerExportTest, SnapshotDrawsBedWaterAndCaptionAtTheSizeAsked)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    struct Case { std::vector<std::string> size; int width, height; };
    const Case cases[] = {
        {{"--size", "640x512"}, 640, 512},
        {{"--window", "0", "0", "400", "320"}, 400, 320},
        {{}, 1280, 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        std::vector<std::string> arguments = {"--snapshot", "3", out("step 3.png")};
        arguments.insert(arguments.end(), c.size.begin(), c.size.end());
        arguments.push_back(_dir.path("model.krm"));
        CommandResult run = viewer(arguments);
        ASSERT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ(APP + ": wrote " + out("step 3.png") + " (step 3, " + std::to_string(c.width) + "x" +
                      std::to_string(c.height) + ")\n",
                  withoutRates(run.out));

        Capture picture;
        ASSERT_TRUE(readPicture(out("step 3.png"), &picture));
        EXPECT_EQ(c.width, picture.width);
        EXPECT_EQ(c.height, picture.height);
        Colours colours = countColours(picture);
        const int area = picture.width * picture.height;
        EXPECT_GT(colours.grey, area / 20) << "background";
        EXPECT_GT(colours.brown, area / 50) << "bed";
        EXPECT_GT(colours.blue, area / 50) << "water";
        EXPECT_GT(captionPixels(picture), picture.width / 10) << "caption";
        EXPECT_EQ(std::set<std::string>{"step 3.png"}, listFolder(_dir.path("out")));
    }
}

// The overlay's frame is stretched to the picture, its text and legend
// not: the caption keeps its place and its height against the picture's
// height, and the shape of its letters at every shape of picture; so does
// the legend's bar, 30 by 360 units of the height, by the right edge.
TEST_F(ViewerExportTest, CaptionAndLegendKeepTheirShapeAtAnyPictureShape)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    struct Case { int width, height; };
    const Case cases[] = {{1280, 1024}, {1920, 1080}, {1024, 1024}, {768, 1024}, {2560, 1080}};
    // Narrow, so that it stays clear of the legend.
    writeModelOrFail(_dir.path("narrow.krm"), risingWaterModel(4, 30, 3));
    double squareRatio = 0.0;
    for (const Case& c : cases)
    {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        CommandResult run = viewer({"--snapshot", "3", out("shot.png"), "--size", size, "--depth-colours", "ramp",
                                    _dir.path("narrow.krm")});
        ASSERT_EQ(0, run.status) << run.out << run.err;
        Capture picture;
        ASSERT_TRUE(readPicture(out("shot.png"), &picture));

        // 20/1280 of the width from the left, across the line 20/1024 of
        // the height from the bottom.
        PixelBox caption = findCaption(picture);
        ASSERT_FALSE(caption.empty());
        EXPECT_NEAR(20.0 / 1280.0 * c.width, caption.left, 3.0);
        EXPECT_LT(caption.top, frameRow(picture, 20.0));
        EXPECT_GT(caption.bottom, frameRow(picture, 20.0));
        const double unit = c.height / 1024.0;
        EXPECT_NEAR(18.5 * unit, caption.height(), 2.0);
        if (squareRatio == 0.0) squareRatio = caption.ratio();
        EXPECT_NEAR(1.0, caption.ratio() / squareRatio, 0.08) << caption.width() << " by " << caption.height();

        // The bar's light end is bluer than the panel's white.
        auto bar = [](const unsigned char* p) { return p[2] - p[0] > 15; };
        PixelBox across = findPixels(picture, 1100.0, 600.0, 1280.0, 601.0, bar);
        EXPECT_NEAR(30.0 * unit, across.width(), 2.0);
        EXPECT_NEAR(c.width - 30.0 / 1280.0 * c.width - 30.0 * unit, across.right, 3.0);
        const int middle = (across.left + across.right) / 2;
        PixelBox down = findPixels(picture, (middle + 0.25) * 1280.0 / c.width, 380.0,
                                   (middle + 1.25) * 1280.0 / c.width, 820.0, bar);
        EXPECT_NEAR(360.0 * unit, down.height(), 3.0);
    }
}

// What goes on the picture besides the model, each in its place: the
// caption's text as given or none, a title centred at the top, the scale
// bar with its north arrow by the lower-right corner, the files' names at
// the top right when there are several.
TEST_F(ViewerExportTest, CaptionTitleScaleBarAndFileNamesAsAsked)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const std::string model = _dir.path("model.krm"), other = _dir.path("other.krm");
    writeModelOrFail(other, risingWaterModel(20, 20, 3));
    auto picture = [&](const std::vector<std::string>& options, const std::vector<std::string>& files) {
        std::vector<std::string> arguments = {"--snapshot", "3", out("shot.png"), "--size", "1280x1024"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), files.begin(), files.end());
        CommandResult run = viewer(arguments);
        Capture shot;
        EXPECT_EQ(0, run.status) << run.out << run.err;
        EXPECT_TRUE(readPicture(out("shot.png"), &shot));
        return shot;
    };
    auto title = [](const Capture& c) { return findInk(c, 0.0, 960.0, 1280.0, 1024.0); };
    auto scaleBar = [](const Capture& c) { return findInk(c, 1000.0, 30.0, 1280.0, 200.0); };
    auto names = [](const Capture& c) { return findInk(c, 640.0, 930.0, 1280.0, 962.0); };

    Capture plain = picture({}, {model});
    PixelBox caption = findCaption(plain);
    ASSERT_GT(caption.width(), 300);
    EXPECT_TRUE(title(plain).empty());
    EXPECT_TRUE(scaleBar(plain).empty());
    EXPECT_TRUE(names(plain).empty());

    PixelBox shorter = findCaption(picture({"--caption", "Flood"}, {model}));
    EXPECT_GT(shorter.width(), 30);
    EXPECT_LT(shorter.width(), caption.width() / 4);
    EXPECT_NEAR(caption.left, shorter.left, 2);
    EXPECT_TRUE(findCaption(picture({"--caption", ""}, {model})).empty());

    PixelBox titled = title(picture({"--title", "Dam break study, run 3"}, {model}));
    EXPECT_GT(titled.width(), 200);
    EXPECT_NEAR(640.0, 0.5 * (titled.left + titled.right), 4.0);
    EXPECT_GT(titled.height(), 20);   // 28 units high, capitals and a comma

    // The bar, at most 200 pixels long, and the arrow above it.
    PixelBox bar = scaleBar(picture({"--scale-bar"}, {model}));
    EXPECT_GT(bar.width(), 30);
    EXPECT_LE(bar.width(), 202);
    EXPECT_NEAR(1250.0, bar.right, 2.0);
    EXPECT_GT(bar.height(), 100);

    PixelBox both = names(picture({}, {model, other}));
    EXPECT_GT(both.width(), 100);
    EXPECT_NEAR(1250.0, both.right, 3.0);
}

// A 4:3 picture with a long title and probes of projected coordinates: the
// hydrograph's paper starts under the title's letters, and its readout's
// rows, long as their coordinates are, stay as wide as the panel.
TEST_F(ViewerExportTest, TheHydrographGoesUnderTheTitleAndItsReadoutFitsThePanel)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    KRMModel model = risingWaterModel(20, 20, 3);
    for (float& x : model.x) x += 512000.0f;
    for (float& y : model.y) y += 6201000.0f;
    writeModelOrFail(_dir.path("utm.krm"), model);
    CommandResult run = viewer({"--snapshot", "3", out("shot.png"), "--size", "1024x768", "--title",
                                "Lower valley, 100-year flood, levee raised by 0.5 m: run 3 of the study", "--probe",
                                "512001.25,6201001.75", "--probe", "512005.5,6201003", "--probe", "512012,6201009.5",
                                _dir.path("utm.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    Capture picture;
    ASSERT_TRUE(readPicture(out("shot.png"), &picture));

    const PixelBox title = findInk(picture, 0.0, 950.0, 1280.0, 1024.0);
    ASSERT_FALSE(title.empty());
    // Nearly white, over the background, the bed or the water.
    auto paper = [](const unsigned char* p) {
        const int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
        return low > 210 && high - low < 40;
    };
    // The left half, clear of the legends' paler panels.
    const PixelBox panel = findPixels(picture, 0.0, 300.0, 640.0, 1024.0, paper);
    ASSERT_FALSE(panel.empty());
    EXPECT_GT(panel.top, title.bottom) << "the panel's paper reaches up into the title";
    // 20 to 540 units of the picture's height across.
    EXPECT_NEAR(20.0 * 768 / 1024, panel.left, 2.0);
    EXPECT_LE(panel.right, 540.0 * 768 / 1024 + 1.0) << "the readout's rows are wider than the panel";
}

TEST_F(ViewerExportTest, FramesAreEveryStepOnceInOrder)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    CommandResult run = viewer({"--frames", out("frames here"), "--size", "320x256", _dir.path("model.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(progressLines(STEPS) + APP + ": wrote " + out("frames here") + " (7 frames, 320x256)\n",
              withoutRates(run.out));

    std::set<std::string> expected;
    for (unsigned int i = 1; i <= STEPS; ++i) expected.insert("frame-0000" + std::to_string(i) + ".png");
    EXPECT_EQ(expected, listFolder(out("frames here")));

    // The water rises with every step: each frame shows more of it.
    int previousBlue = -1;
    Capture frame3;
    for (unsigned int i = 1; i <= STEPS; ++i)
    {
        Capture frame;
        ASSERT_TRUE(readPicture(out("frames here/frame-0000" + std::to_string(i) + ".png"), &frame)) << i;
        EXPECT_EQ(320, frame.width);
        EXPECT_EQ(256, frame.height);
        Colours colours = countColours(frame);
        EXPECT_GT(colours.blue, previousBlue) << "frame " << i;
        previousBlue = colours.blue;
        if (i == 3) frame3 = frame;
    }

    // A frame is the snapshot of its step.
    run = viewer({"--snapshot", "3", out("step3.png"), "--size", "320x256", _dir.path("model.krm")});
    ASSERT_EQ(0, run.status) << run.out;
    Capture snapshot;
    ASSERT_TRUE(readPicture(out("step3.png"), &snapshot));
    EXPECT_TRUE(snapshot == frame3);
}

// Probes given on the command line come into the pictures: their lines
// first, the hydrograph in every picture, its cursor at the step drawn.
TEST_F(ViewerExportTest, ProbesBringTheirHydrographWithACursorAtEachStep)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    CommandResult run = viewer({"--snapshot", "7", out("plain.png"), "--size", "640x512", _dir.path("model.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    Capture plain;
    ASSERT_TRUE(readPicture(out("plain.png"), &plain));
    EXPECT_EQ(0, countPanelPixels(plain).paper) << "a panel without a probe";

    // The bed rises 0.5 m a row; the lines are of the step drawn, the
    // last, when the water is 8.3125 m high.
    run = viewer({"--probe", "9.5,4.25", "--probe", "3,3", "--snapshot", "7", out("probed.png"), "--size", "640x512",
                  _dir.path("model.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("probe 1 at 9.5 4.25: bed 2.125, stage 8.312, depth 6.188 at step 7 "
                                              "(time 60)\nprobe 2 at 3 3: bed 1.500, stage 8.312, depth 6.812 at "
                                              "step 7 (time 60)\n"))
        << run.out;
    // Over a whole-run map, the map's value at each point, whatever the
    // step: the water comes to row 4 at step 2 (time 10, wet for 55: half
    // the step on either side, the last only the one before) and to row 5
    // at step 3 (time 20, wet for 45); (9.5, 4.25) is a quarter of the way
    // between them. The times are the file's numbers: it has no units.
    const struct { const char* map; const char* step; std::string lines; } maps[] = {
        {"max-depth", "1", "probe 1 at 9.5 4.25: bed 2.125, maximum depth 6.188 m\n"
                           "probe 2 at 3 3: bed 1.500, maximum depth 6.812 m\n"},
        {"arrival", "7", "probe 1 at 9.5 4.25: bed 2.125, arrival time 12.5\n"
                         "probe 2 at 3 3: bed 1.500, arrival time 10\n"},
        {"duration", "4", "probe 1 at 9.5 4.25: bed 2.125, time wet 52.5\n"
                          "probe 2 at 3 3: bed 1.500, time wet 55\n"},
    };
    for (const auto& m : maps)
    {
        SCOPED_TRACE(m.map);
        CommandResult mapRun = viewer({"--probe", "9.5,4.25", "--probe", "3,3", "--map", m.map, "--snapshot", m.step,
                                       out("map.png"), "--size", "320x256", _dir.path("model.krm")});
        ASSERT_EQ(0, mapRun.status) << mapRun.out << mapRun.err;
        EXPECT_NE(std::string::npos, mapRun.out.find(m.lines)) << mapRun.out;
    }
    Capture probed;
    ASSERT_TRUE(readPicture(out("probed.png"), &probed));
    PanelPixels panel = countPanelPixels(probed);
    EXPECT_GT(panel.paper, 640 * 512 / 50);
    EXPECT_GT(panel.firstColour, 30);
    EXPECT_GE(panel.cursorColumn, 0);
    // The first point's pin, on the model below the panel, in its orange.
    auto pinPixels = [](const Capture& c) {
        int n = 0;
        for (int y = c.height / 2; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
                n += p[0] > 200 && p[1] > 130 && p[1] < 190 && p[2] < 60;
            }
        return n;
    };
    EXPECT_GT(pinPixels(probed), 10);
    EXPECT_EQ(0, pinPixels(plain));

    run = viewer({"--probe", "9.5,4.25", "--frames", out("frames"), "--size", "640x512", _dir.path("model.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    int previous = -1;
    for (unsigned int i = 1; i <= STEPS; ++i)
    {
        Capture frame;
        ASSERT_TRUE(readPicture(out("frames/frame-0000" + std::to_string(i) + ".png"), &frame)) << i;
        const int column = countPanelPixels(frame).cursorColumn;
        EXPECT_GT(column, previous) << "frame " << i;
        previous = column;
        if (i == STEPS)
        {
            EXPECT_EQ(panel.cursorColumn, column) << "the snapshot's cursor is the last frame's";
        }
    }

    // In a video, the first and the last frame as ffmpeg decodes them.
    run = viewer({"--probe", "9.5,4.25", "--movie", out("probed.mp4"), "--size", "640x512", _dir.path("model.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    CommandResult decoded = runProgram({"ffmpeg", "-v", "error", "-i", out("probed.mp4"), "-vf",
                                        "select=eq(n\\,0)+eq(n\\,6)", "-vsync", "0", out("decoded-%d.png")},
                                       cleanEnvironment(), 60.0);
    ASSERT_EQ(0, decoded.status) << decoded.err;
    Capture start, end;
    ASSERT_TRUE(readPicture(out("decoded-1.png"), &start));
    ASSERT_TRUE(readPicture(out("decoded-2.png"), &end));
    const int startColumn = countPanelPixels(start).cursorColumn, endColumn = countPanelPixels(end).cursorColumn;
    EXPECT_GE(startColumn, 0);
    EXPECT_GT(endColumn, startColumn + 50) << "the cursor does not move in the video";
}

// Depth colours chosen on the command line come with their legend, whose
// deepest band is the ramp's darkest blue: no flat-blue picture has it.
TEST_F(ViewerExportTest, DepthColoursFromTheCommandLineBringTheLegend)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    auto darkest = [](const Capture& c) {
        int count = 0;
        for (size_t i = 0; i + 2 < c.rgb.size(); i += 3)
            count += std::abs(c.rgb[i] - 8) <= 6 && std::abs(c.rgb[i + 1] - 48) <= 6 && std::abs(c.rgb[i + 2] - 107) <= 6;
        return count;
    };
    struct Case { std::vector<std::string> colours; bool legend; };
    for (const Case& c : {Case{{}, false}, Case{{"--depth-colours", "flat"}, false},
                          Case{{"--depth-colours", "bands"}, true}, Case{{"--depth-colours", "ramp"}, true}})
    {
        SCOPED_TRACE(c.colours.empty() ? "default" : c.colours[1]);
        std::vector<std::string> arguments = {"--snapshot", "7", out("last.png"), "--size", "640x512"};
        arguments.insert(arguments.end(), c.colours.begin(), c.colours.end());
        arguments.push_back(_dir.path("model.krm"));
        CommandResult run = viewer(arguments);
        ASSERT_EQ(0, run.status) << run.out << run.err;
        Capture picture;
        ASSERT_TRUE(readPicture(out("last.png"), &picture));
        if (c.legend) EXPECT_GT(darkest(picture), 20);
        else EXPECT_EQ(darkest(picture), 0);
    }
}

// Steps built as they are shown draw exactly the frames of steps built at load.
TEST_F(ViewerExportTest, AStreamedModelExportsTheSameFrames)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    for (const char* mode : {"full", "stream"})
    {
        CommandResult run = viewer({"-O", mode, "--frames", out(mode), "--size", "320x256", _dir.path("model.krm")});
        ASSERT_EQ(0, run.status) << mode << "\n" << run.out << run.err;
    }
    for (unsigned int i = 1; i <= STEPS; ++i)
    {
        std::string name = "/frame-0000" + std::to_string(i) + ".png";
        Capture full, streamed;
        ASSERT_TRUE(readPicture(out("full") + name, &full)) << i;
        ASSERT_TRUE(readPicture(out("stream") + name, &streamed)) << i;
        EXPECT_TRUE(full == streamed) << "frame " << i;
    }
}

// An export shows one step, or each once in order: its models load
// streamed, unless the plug-in's options name a way themselves.
TEST_F(ViewerExportTest, ExportsLoadStreamedUnlessTheOptionsSayOtherwise)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const std::string streamed = "[KRM Loader]  7 stages, each loaded when it is shown\n";
    const std::string full = "[KRM Loader]  7 stages, loading 0 1 2 3 4 5 6 finished loading \n";
    struct Case { std::vector<std::string> options; std::string loaderLine; };
    const Case cases[] = {
        {{}, streamed},
        {{"-O", "full"}, full},
        {{"-O", "threads=2 full"}, full},
        {{"-O", "stream"}, streamed},
        {{"-O", "threads=2"}, streamed},
        {{"-O", "fullness"}, streamed},
    };
    int folder = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options.empty() ? "no options" : c.options[1]);
        const std::string frames = out("frames" + std::to_string(++folder));
        for (const std::vector<std::string>& exporting :
             {std::vector<std::string>{"--snapshot", "4", out("shot.png")}, std::vector<std::string>{"--frames", frames}})
        {
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), exporting.begin(), exporting.end());
            arguments.insert(arguments.end(), {"--size", "160x128", _dir.path("model.krm")});
            CommandResult run = viewer(arguments);
            ASSERT_EQ(0, run.status) << run.out << run.err;
            EXPECT_EQ(0u, run.out.find(c.loaderLine)) << run.out;
        }
    }
}

// Flat water needs no pass over the rows, and a snapshot no step ahead: the
// pictures are those of the scene that read every row at load.
TEST_F(ViewerExportTest, AFlatColouredExportLeavesOutTheRowPassAndDrawsTheSamePictures)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    for (const char* mode : {"full", "lean"})
    {
        std::vector<std::string> options;
        if (std::string(mode) == "full") options = {"-O", "full"};
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--snapshot", "5", out(std::string(mode) + ".png"), "--size", "160x128",
                                           _dir.path("model.krm")});
        CommandResult run = viewer(arguments);
        ASSERT_EQ(0, run.status) << mode << "\n" << run.out << run.err;
    }
    Capture full, lean;
    ASSERT_TRUE(readPicture(out("full.png"), &full));
    ASSERT_TRUE(readPicture(out("lean.png"), &lean));
    EXPECT_TRUE(full == lean);
}

// A streamed model's depth range comes first from a sample of its steps and
// grows as it reads the rest in the background: an export in depth colours
// waits for all of them, and draws as the model built in full does. The
// deepest water is on step 2, which a sample of 16 of the 31 steps misses.
TEST_F(ViewerExportTest, AStreamedModelExportsInTheFullDepthRange)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const float slope = 0.5f;
    writeModelOrFail(_dir.path("peak.krm"), gridModel(20, 20, slope, 31, [=](int i, int j, int t) {
        float depth = t == 1 && i == 10 && j == 10 ? 5.0f : 1.0f;
        return slope * static_cast<float>(j) + depth;
    }));
    for (const char* colours : {"ramp", "bands"})
    {
        SCOPED_TRACE(colours);
        for (const char* mode : {"full", "stream"})
        {
            CommandResult run = viewer({"-O", mode, "--depth-colours", colours, "--snapshot", "5",
                                        out(std::string(mode) + ".png"), "--size", "320x256", _dir.path("peak.krm")});
            ASSERT_EQ(0, run.status) << mode << "\n" << run.out << run.err;
        }
        Capture full, streamed;
        ASSERT_TRUE(readPicture(out("full.png"), &full));
        ASSERT_TRUE(readPicture(out("stream.png"), &streamed));
        EXPECT_GT(countColours(full).brown, 100) << "the bed";
        // Above the status line, whose glyphs the library may lay out in
        // another order when the streamed export has shown its first step.
        ASSERT_EQ(full.width, streamed.width);
        ASSERT_EQ(full.height, streamed.height);
        const size_t above = static_cast<size_t>(full.height * (1.0 - 80.0 / 1024.0)) * full.width * 3;
        EXPECT_TRUE(std::equal(full.rgb.begin(), full.rgb.begin() + above, streamed.rgb.begin()));
    }
}

TEST_F(ViewerExportTest, MovieHasEveryStepAtItsSizeAndRate)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    struct Case { std::string name; std::vector<std::string> options; std::string rate; };
    const Case cases[] = {
        {"it's a \"flood\" movie.mp4", {"--fps", "5"}, "5/1"},
        {"-movie.mkv", {}, "10/1"},
        {"flood.gif", {"--fps", "20"}, "20/1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--movie", out(c.name), "--size", "320x240"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(_dir.path("model.krm"));
        CommandResult run = viewer(arguments);
        ASSERT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ(progressLines(STEPS) + APP + ": wrote " + out(c.name) + " (7 steps, 320x240, " +
                      c.rate.substr(0, c.rate.find('/')) + " per second)\n",
                  withoutRates(run.out));
        EXPECT_EQ("320,240," + c.rate + ",7\n", probe(out(c.name)));
        EXPECT_EQ(std::set<std::string>{c.name}, listFolder(_dir.path("out")));
        unlink(out(c.name).c_str());
    }
}

TEST_F(ViewerExportTest, ProgressIsOneLineRewrittenOnATerminal)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    // script(1) gives the viewer a terminal for its standard output.
    std::string command = "'" + APP + "' --movie '" + out("movie.mp4") + "' --size 160x128 '" +
                          _dir.path("model.krm") + "'";
    CommandResult run = runProgram({"script", "-qec", command, "/dev/null"}, viewerEnvironment(_x.display()), 120.0);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    std::string screen = run.out.substr(run.out.find("each loaded when it is shown"));
    EXPECT_NE(std::string::npos, screen.find("\r" + APP + ": writing 1/7 steps"));
    EXPECT_NE(std::string::npos, screen.find("\r" + APP + ": writing 7/7 steps"));
    EXPECT_NE(std::string::npos, screen.find(" left"));
    // Steps 1 to 7 on one line, then the outcome on the next.
    size_t first = screen.find("writing 1/7"), last = screen.find("writing 7/7");
    ASSERT_LT(first, last);
    EXPECT_EQ(std::string::npos, screen.substr(first, last - first).find('\n'));
    EXPECT_NE(std::string::npos, screen.find("\n" + APP + ": wrote " + out("movie.mp4")));
}

// Every refusal: status 1, one line saying why, nothing left in the folder.
TEST_F(ViewerExportTest, RefusalsSayWhyAndLeaveNothing)
{
    bool display = startDisplay();
    std::ofstream(_dir.path("out/file")) << "a file\n";
    mkdir(_dir.path("out/folder.png").c_str(), 0755);
    mkdir(_dir.path("failing").c_str(), 0755);
    ASSERT_EQ(0, symlink("/bin/false", _dir.path("failing/ffmpeg").c_str()));
    mkdir(_dir.path("empty").c_str(), 0755);
    mkdir(_dir.path("out/used").c_str(), 0755);
    std::ofstream(_dir.path("out/used/frame-00003.png")) << "another run's\n";
    std::ofstream(_dir.path("out/used/notes.txt")) << "notes\n";

    const std::string model = _dir.path("model.krm");
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> env;
        std::string message;   // after the application's name and ": "
        bool needsDisplay;
    };
    const Case cases[] = {
        {{"--snapshot", "-1", out("a.png"), model}, {}, "--snapshot -1: the step must be a whole number, counted from 1", false},
        {{"--snapshot", "two", out("a.png"), model}, {}, "--snapshot two: the step must be a whole number, counted from 1", false},
        {{"--snapshot", "1"}, {}, "--snapshot needs 2 values", false},
        {{"--snapshot", "1", out("missing/a.png"), model}, {},
         "cannot write " + out("missing/a.png") + ": the folder " + out("missing") + " does not exist", false},
        {{"--snapshot", "1", out("file/a.png"), model}, {},
         "cannot write " + out("file/a.png") + ": " + out("file") + " is not a folder", false},
        {{"--snapshot", "1", out("folder.png"), model}, {},
         "cannot write " + out("folder.png") + ": it exists and is not a regular file", false},
        {{"--snapshot", "1", "/dev/full", model}, {}, "cannot write /dev/full: it exists and is not a regular file", false},
        {{"--snapshot", "1", out("a.krm"), model}, {},
         "cannot write " + out("a.krm") + ": no image format for the extension \"krm\" (try .png)", false},
        {{"--frames", out("file"), model}, {}, "cannot write frames into " + out("file") + ": " + out("file") + " is not a folder", false},
        {{"--frames", out("missing/frames"), model}, {},
         "cannot write frames into " + out("missing/frames") + ": the folder " + out("missing") + " does not exist", false},
        {{"--movie", out("a.txt"), model}, {},
         "cannot write " + out("a.txt") + ": give a video file name ending in .mp4, .m4v, .mov, .mkv, .webm, .avi or .gif", false},
        {{"--movie", out(".mp4"), model}, {},
         "cannot write " + out(".mp4") + ": the name has no stem: give one before .mp4, as run.mp4", false},
        {{"--movie", ".webm", model}, {}, "cannot write .webm: the name has no stem: give one before .webm, as run.webm", false},
        {{"--movie", out("a.mp4"), "--size", "321x240", model}, {},
         "cannot write " + out("a.mp4") + ": the video size 321x240 must be even on both sides", false},
        {{"--movie", out("a.mp4"), "--size", "big", model}, {},
         "--size big: give width x height in pixels, as 1920x1080, each from 16 to 8192", false},
        {{"--movie", out("a.mp4"), "--fps", "0", model}, {}, "--fps 0: give a whole number of steps per second from 1 to 120", false},
        {{"--movie", out("a.mp4"), "--frames", out("f"), model}, {}, "only one of --snapshot, --movie and --frames can be given", false},
        {{"--movie", out("a.mp4"), model}, {"PATH=" + _dir.path("empty")},
         "no video encoder: the ffmpeg program is not on the search path (install the Debian package ffmpeg)", false},
        {{"--snapshot", "1", out("a.png"), model}, {"DISPLAY="},
         "no X display (DISPLAY is not set): drawing off screen still needs one with OpenGL; Xvfb will do, as in xvfb-run", false},
        {{"--snapshot", "0", out("a.png"), model}, {}, "--snapshot 0: the step must be a whole number, counted from 1", false},
        {{"--snapshot", "8", out("a.png"), model}, {}, "--snapshot 8: no such step: the model has 7 steps, 1 to 7", true},
        {{"--movie", out("a.mp4"), model}, {"PATH=" + _dir.path("failing")},
         "cannot write " + out("a.mp4") + ": the video encoder failed (exit status 1)", true},
        {{"--snapshot", "99999999999", out("a.png"), model}, {},
         "--snapshot 99999999999: no such step: the model has 7 steps, 1 to 7", true},
        {{"--frames", out("used"), model}, {},
         "cannot write frames into " + out("used") + ": it holds 1 frame (frame-*.png) already, which would be mixed "
         "with these: remove them or give another folder", false},
        {{"--snapshot", "1", out("a.png"), model, _dir.path("missing.krm")}, {},
         "cannot write " + out("a.png") + ": " + _dir.path("missing.krm") + " could not be read (an export needs every file named)", false},
        {{"--movie", out("a.mp4"), _dir.path("out/file"), model}, {},
         "cannot write " + out("a.mp4") + ": " + _dir.path("out/file") + " could not be read (an export needs every file named)", false},
    };
    const std::set<std::string> before = listFolder(_dir.path("out"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.message);
        if (c.needsDisplay && !display) continue;
        CommandResult run = viewer(c.arguments, c.env);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(APP + ": " + c.message, lastLine(run.out)) << run.out;
        EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
        EXPECT_EQ(before, listFolder(_dir.path("out")));
    }
}

TEST_F(ViewerExportTest, WithoutAWorkingDisplayItSaysSo)
{
    CommandResult run = viewer({"--snapshot", "1", out("a.png"), _dir.path("model.krm")}, {"DISPLAY=:65000"});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos,
              run.out.find(APP + ": no off-screen OpenGL buffer of 1280x1024 could be made on the display :65000: "
                                 "a display with OpenGL is needed (Xvfb will do)\n"))
        << run.out;
    EXPECT_TRUE(listFolder(_dir.path("out")).empty());
}

// A full disk: a tiny file system of its own, where that may be mounted (as
// root), filled up. The failure is reported and no partial file is left.
TEST_F(ViewerExportTest, AFullDiskIsReportedAndLeavesNoPartialFile)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    std::string disk = _dir.path("disk");
    mkdir(disk.c_str(), 0755);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    struct Unmount { std::string path; ~Unmount() { umount2(path.c_str(), MNT_DETACH); } } unmount{disk};
    {
        std::ofstream filler((disk + "/filler").c_str(), std::ios::binary);
        const std::string block(1024, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()).flush(); ++i) {}
    }

    struct Case { std::vector<std::string> arguments; std::string failure; std::set<std::string> left; };
    const std::set<std::string> filler = {"filler"};
    const Case cases[] = {
        {{"--movie", disk + "/movie.mp4", "--size", "1280x1024"}, "cannot write " + disk + "/movie.mp4: the video encoder failed", filler},
        {{"--snapshot", "6", disk + "/shot.png", "--size", "1280x1024"}, "cannot write " + disk + "/shot.png: No space left on device", filler},
        {{"--frames", disk + "/frames", "--size", "1280x1024"}, "cannot write " + disk + "/frames/frame-00001.png: No space left on device",
         {"filler", "frames"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(_dir.path("model.krm"));
        CommandResult run = viewer(arguments);
        EXPECT_EQ(1, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(APP + ": " + c.failure)) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("No space left on device")) << run.out;
        EXPECT_EQ(c.left, listFolder(disk));
        EXPECT_TRUE(listFolder(disk + "/frames").empty());
    }
}

// The demo model, a hundred steps: a video of it holds a hundred frames.
TEST_F(ViewerExportTest, MovieOfTheDemoHasAFramePerStep)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    CommandResult made = runProgram({MAKE_DEMO_MODEL, _dir.path("demo.krm")}, cleanEnvironment(), 120.0);
    ASSERT_EQ(0, made.status) << made.out << made.err;
    CommandResult run = viewer({"--movie", out("demo.mp4"), "--size", "480x384", _dir.path("demo.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(APP + ": wrote " + out("demo.mp4") + " (100 steps, 480x384, 10 per second)", lastLine(run.out));
    EXPECT_EQ("480,384,10/1,100\n", probe(out("demo.mp4")));
}

// Ctrl-C while a video is written: the viewer stops, stops its encoder and
// leaves nothing behind.
TEST_F(ViewerExportTest, AnInterruptLeavesNoPartialFile)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("long.krm"), risingWaterModel(20, 20, 400));
    Child child;
    ASSERT_TRUE(startViewer(child, {"--movie", out("movie.mp4"), _dir.path("long.krm")}));
    ASSERT_TRUE(waitForOutput(child, ": writing 5/400")) << readBytes(_dir.path("stdout"));
    ::kill(child.getPid(), SIGINT);
    EXPECT_EQ(1, child.waitFor(30.0));
    EXPECT_EQ(APP + ": interrupted; nothing was written", lastLine(readBytes(_dir.path("stdout"))));
    EXPECT_TRUE(listFolder(_dir.path("out")).empty());
}

namespace
{
    // The first child of a process, 0 while it has none.
    pid_t firstChildOf(pid_t pid)
    {
        std::string children = readBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        return children.empty() ? 0 : static_cast<pid_t>(std::stol(children));
    }

    bool isGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

    // What a new file's mode is here: 0666 less the umask.
    mode_t newFileMode()
    {
        mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }
}

// Someone who may create files in the output folder puts links where the
// temporary files would be (named after the viewer's process, which they
// can see) and at the final name: nothing is written through them, and the
// final name becomes a file of its own.
TEST_F(ViewerExportTest, PlantedLinksAreNeverWrittenThrough)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const std::string victim = _dir.path("victim");
    const std::string precious = "precious\n";
    mkdir(out("frames").c_str(), 0755);
    // A frame's final name is no link: a folder holding one is refused.
    struct Case { std::vector<std::string> arguments; std::string written, planted; bool linkAtTheName; };
    const Case cases[] = {
        {{"--snapshot", "2", out("shot.png")}, out("shot.png"), out(".shot.part-PID.png"), true},
        {{"--movie", out("movie.mp4")}, out("movie.mp4"), out(".movie.part-PID.mp4"), true},
        {{"--frames", out("frames")}, out("frames/frame-00001.png"), out("frames/.frame-00001.part-PID.png"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.written);
        writeBytes(victim, precious);
        if (c.linkAtTheName)
        {
            ASSERT_EQ(0, symlink(victim.c_str(), c.written.c_str()));
        }
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--size", "320x256", _dir.path("model.krm")});
        Child child;
        ASSERT_TRUE(startViewer(child, arguments));
        std::string planted = c.planted;
        planted.replace(planted.find("PID"), 3, std::to_string(child.getPid()));
        ASSERT_EQ(0, symlink(victim.c_str(), planted.c_str()));
        ASSERT_EQ(0, child.waitFor(120.0)) << readBytes(_dir.path("stdout"));
        EXPECT_EQ(precious, readBytes(victim));
        struct stat info;
        ASSERT_EQ(0, lstat(c.written.c_str(), &info));
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(newFileMode(), info.st_mode & 0777);
        EXPECT_GT(info.st_size, 1000);
        unlink(planted.c_str());
    }
    EXPECT_EQ((std::set<std::string>{"frames", "movie.mp4", "shot.png"}), listFolder(_dir.path("out")));
    EXPECT_EQ(STEPS, listFolder(out("frames")).size());
}

// A backslash is a character of a Linux file name, not a folder separator.
TEST_F(ViewerExportTest, OutputNamesArePosixNames)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--snapshot", "1", out("back\\slash.png")},
          std::vector<std::string>{"--movie", out("back\\slash.mkv")},
          std::vector<std::string>{"--frames", out("back\\slash")}})
    {
        SCOPED_TRACE(arguments[arguments.size() - 1]);
        std::vector<std::string> full = arguments;
        full.insert(full.end(), {"--size", "160x128", _dir.path("model.krm")});
        CommandResult run = viewer(full);
        EXPECT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ(0u, lastLine(run.out).find(APP + ": wrote " + full[full.size() - 4] + " (")) << run.out;
    }
    EXPECT_EQ((std::set<std::string>{"back\\slash", "back\\slash.mkv", "back\\slash.png"}), listFolder(_dir.path("out")));
    EXPECT_EQ(STEPS, listFolder(out("back\\slash")).size());
    EXPECT_EQ("160,128,10/1,7\n", probe(out("back\\slash.mkv")));
}

// Encoders that say nothing and write nothing, or go before the last frame:
// a failure each, and nothing left.
TEST_F(ViewerExportTest, AnEncoderThatWritesNothingOrEndsEarlyFails)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    struct Case { std::string folder, script, message; };
    const Case cases[] = {
        {"silent", "cat > /dev/null\nexit 0", "the video encoder wrote nothing (exit status 0)"},
        {"quitter", "exit 0", "the video encoder ended before it had read every frame (exit status 0)"},
        {"failing", "exit 1", "the video encoder failed (exit status 1)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        CommandResult run = viewer({"--movie", out("movie.mp4"), "--size", "320x240", _dir.path("model.krm")},
                             {fakeEncoder(c.folder, c.script)});
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(APP + ": cannot write " + out("movie.mp4") + ": " + c.message, lastLine(run.out)) << run.out;
        EXPECT_TRUE(listFolder(_dir.path("out")).empty());
    }
}

// The encoder has its standard streams and its output, and nothing else:
// not the streamed model's file, not its own messages' file twice.
TEST_F(ViewerExportTest, TheEncoderInheritsOnlyItsOwnDescriptors)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const std::string listing = _dir.path("descriptors");
    // The shell's own descriptor of the script is left out.
    // Listed from a subshell, so that the shell itself opens nothing for
    // the listing; its own descriptor of its script is left out.
    std::string env = fakeEncoder("lister", "shell=$$\n(ls -l /proc/$shell/fd > '" + listing + "')\ncat > /dev/null\nexit 1");
    CommandResult run = viewer({"-O", "stream", "--movie", out("movie.mp4"), "--size", "160x128", _dir.path("model.krm")}, {env});
    EXPECT_EQ(1, run.status) << run.out;
    std::string fds = readBytes(listing);
    ASSERT_FALSE(fds.empty());
    std::set<std::string> numbers;
    std::istringstream lines(fds);
    for (std::string line; std::getline(lines, line);)
    {
        std::string::size_type arrow = line.find(" -> ");
        if (arrow == std::string::npos || line.find("/lister/ffmpeg") != std::string::npos) continue;
        std::string::size_type number = line.rfind(' ', arrow - 1);
        numbers.insert(line.substr(number + 1, arrow - number - 1));
        EXPECT_EQ(std::string::npos, line.find("model.krm")) << fds;
    }
    EXPECT_EQ((std::set<std::string>{"0", "1", "2", "3"}), numbers) << fds;
}

// An interrupt ends the export whatever the encoder does: stopped, deaf to
// signals and reading nothing, or never ending once its input is done. It
// is killed, the partial file goes, and the status is 1.
TEST_F(ViewerExportTest, AnInterruptEndsTheExportWhateverTheEncoderDoes)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("long.krm"), risingWaterModel(20, 20, 400));
    const std::string mark = _dir.path("mark");
    struct Case { std::string what; std::string script; int signal; };
    const Case cases[] = {
        {"stopped", "", SIGTERM},
        {"deaf", "trap '' INT TERM\n: > '" + mark + "'\nexec sleep 600", SIGTERM},
        {"lingering", "trap '' INT TERM\ncat > /dev/null\n: > '" + mark + "'\nexec sleep 600", SIGINT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        unlink(mark.c_str());
        std::vector<std::string> env;
        if (!c.script.empty()) env.push_back(fakeEncoder(c.what, c.script));
        Child child;
        ASSERT_TRUE(startViewer(child, {"--movie", out("movie.mp4"), "--size", "320x240",
                                        _dir.path(c.script.empty() ? "long.krm" : "model.krm")}, env));
        // Until the encoder is where the case wants it.
        bool ready = false;
        for (Clock::time_point end = after(60.0); !ready && Clock::now() < end && child.isRunning(); pause(20))
            ready = c.script.empty() ? readBytes(_dir.path("stdout")).find(": writing 5/400") != std::string::npos
                                     : access(mark.c_str(), F_OK) == 0;
        ASSERT_TRUE(ready) << readBytes(_dir.path("stdout"));
        pid_t encoder = firstChildOf(child.getPid());
        ASSERT_GT(encoder, 0);
        if (c.script.empty()) ::kill(encoder, SIGSTOP);
        ::kill(child.getPid(), c.signal);
        int status = child.waitFor(30.0);
        if (status < 0) ::kill(encoder, SIGKILL);
        EXPECT_EQ(1, status);
        EXPECT_EQ(APP + ": interrupted; nothing was written", lastLine(readBytes(_dir.path("stdout"))));
        EXPECT_TRUE(isGone(encoder)) << "the encoder still runs";
        EXPECT_TRUE(listFolder(_dir.path("out")).empty());
    }
}

// Frames written before an interrupt are whole pictures, and stay: it says
// how many.
TEST_F(ViewerExportTest, InterruptedFramesSayHowManyStay)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("long.krm"), risingWaterModel(20, 20, 400));
    Child child;
    ASSERT_TRUE(startViewer(child, {"--frames", out("frames"), "--size", "160x128", _dir.path("long.krm")}));
    ASSERT_TRUE(waitForOutput(child, ": writing 5/400")) << readBytes(_dir.path("stdout"));
    ::kill(child.getPid(), SIGINT);
    EXPECT_EQ(1, child.waitFor(30.0));
    std::set<std::string> frames = listFolder(out("frames"));
    ASSERT_GE(frames.size(), 5u);
    ASSERT_LT(frames.size(), 400u);
    EXPECT_EQ(APP + ": interrupted; " + std::to_string(frames.size()) + " frames stay in " + out("frames"),
              lastLine(readBytes(_dir.path("stdout"))));
    for (const std::string& name : frames)
    {
        Capture frame;
        EXPECT_TRUE(readPicture(out("frames/" + name), &frame)) << name;
    }
}

namespace
{
    // A scene of the model layout from another format: a bed and three
    // steps, the second of which was never built (its geometry has no
    // vertices), as a step streamed without memory is left.
    bool writeSceneWithAnUnbuiltStep(const std::string& path)
    {
        auto triangle = [](float z) {
            osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
            osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
            vertices->push_back(osg::Vec3(0.0f, 0.0f, z));
            vertices->push_back(osg::Vec3(10.0f, 0.0f, z));
            vertices->push_back(osg::Vec3(0.0f, 10.0f, z));
            geometry->setVertexArray(vertices.get());
            geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
            return geometry;
        };
        osg::ref_ptr<osg::Geode> bed = new osg::Geode;
        bed->addDrawable(triangle(0.0f).get());
        std::vector<osg::ref_ptr<osg::Geode> > steps;
        for (int i = 0; i < 3; ++i)
        {
            steps.push_back(new osg::Geode);
            steps.back()->addDrawable(i == 1 ? new osg::Geometry : triangle(1.0f + i).get());
        }
        return osgDB::writeNodeFile(*modelLayout(bed.get(), steps), path);
    }
}

// A step that could not be built would be drawn without its water: the
// export fails, and leaves no picture or video of it.
TEST_F(ViewerExportTest, AStepThatWasNotBuiltFailsTheExport)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const std::string scene = _dir.path("unbuilt.osgt");
    ASSERT_TRUE(writeSceneWithAnUnbuiltStep(scene));
    const std::string failure = ": step 2 of " + scene + " could not be built (not enough memory)";
    struct Case { std::vector<std::string> arguments; std::string message; std::set<std::string> left; };
    const Case cases[] = {
        {{"--snapshot", "2", out("shot.png")}, "cannot write " + out("shot.png") + failure, {}},
        {{"--movie", out("movie.mp4")}, "cannot write " + out("movie.mp4") + failure, {}},
        {{"--frames", out("frames")},
         "cannot write " + out("frames/frame-00002.png") + failure + "; 1 frame stays in " + out("frames"), {"frames"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--size", "160x128", scene});
        CommandResult run = viewer(arguments);
        EXPECT_EQ(1, run.status) << run.out;
        EXPECT_EQ(APP + ": " + c.message, lastLine(run.out)) << run.out << run.err;
        EXPECT_EQ(c.left, listFolder(_dir.path("out")));
    }
    EXPECT_EQ(std::set<std::string>{"frame-00001.png"}, listFolder(out("frames")));

    // The snapshot of a step that was built is written.
    CommandResult run = viewer({"--snapshot", "3", out("shot.png"), "--size", "160x128", scene});
    EXPECT_EQ(0, run.status) << run.out;
}

namespace
{
    // Counts of a part of a picture: the columns from x0 to x1 (shares of
    // its width) below its top tenth, where the view names are.
    Colours coloursIn(const Capture& c, double x0, double x1)
    {
        Capture part;
        const int left = static_cast<int>(x0 * c.width), right = static_cast<int>(x1 * c.width), top = c.height / 10;
        part.width = right - left;
        part.height = c.height - top;
        for (int y = top; y < c.height; ++y)
            part.rgb.insert(part.rgb.end(), c.rgb.begin() + 3 * (static_cast<size_t>(y) * c.width + left),
                            c.rgb.begin() + 3 * (static_cast<size_t>(y) * c.width + right));
        return countColours(part);
    }

    // Dark text pixels in the top band of the columns from x0 to x1.
    int namePixels(const Capture& c, double x0, double x1)
    {
        int n = 0;
        for (int y = 0; y < c.height * 50 / 1024; ++y)
            for (int x = static_cast<int>(x0 * c.width); x < static_cast<int>(x1 * c.width); ++x)
            {
                const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
                if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++n;
            }
        return n;
    }
}

// Side by side, each view shows its own model: a dry run beside a flooded
// one, and three views a third of the picture each; each view has its name.
TEST_F(ViewerExportTest, SideBySideSnapshotShowsEachModelInItsView)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("dry.krm"), dryOrFloodedModel(false));
    writeModelOrFail(_dir.path("wet.krm"), dryOrFloodedModel(true));
    struct Case { std::vector<std::string> files; std::vector<bool> wet; };
    const Case cases[] = {
        {{"dry.krm", "wet.krm"}, {false, true}},
        {{"wet.krm", "dry.krm"}, {true, false}},
        {{"wet.krm", "dry.krm", "wet.krm"}, {true, false, true}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.files.size());
        std::vector<std::string> arguments = {"--side-by-side", "--snapshot", "1", out("views.png"), "--size", "900x500"};
        for (const std::string& file : c.files) arguments.push_back(_dir.path(file));
        CommandResult run = viewer(arguments);
        ASSERT_EQ(0, run.status) << run.out << run.err;
        Capture picture;
        ASSERT_TRUE(readPicture(out("views.png"), &picture));
        const double n = static_cast<double>(c.files.size());
        for (size_t v = 0; v < c.files.size(); ++v)
        {
            SCOPED_TRACE(v);
            Colours colours = coloursIn(picture, v / n, (v + 1) / n);
            const int area = picture.width * picture.height / static_cast<int>(c.files.size());
            if (c.wet[v]) EXPECT_GT(colours.blue, area / 50) << "water";
            else
            {
                EXPECT_LT(colours.blue, area / 1000) << "no water";
                EXPECT_GT(colours.brown, area / 50) << "bed";
            }
            EXPECT_GT(colours.grey, area / 20) << "background";
            EXPECT_GT(namePixels(picture, v / n, (v + 1) / n), 20) << "name";
        }
        // The overlay once: the caption at the lower left of the picture.
        EXPECT_GT(captionPixels(picture), picture.width / 10) << "caption";
    }

    // In one place, as before, the flooded model's water covers the dry
    // one's bed, and no names are drawn.
    CommandResult run = viewer({"--snapshot", "1", out("one.png"), "--size", "900x500", _dir.path("dry.krm"),
                                _dir.path("wet.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    Capture picture;
    ASSERT_TRUE(readPicture(out("one.png"), &picture));
    EXPECT_GT(coloursIn(picture, 0.0, 0.5).blue + coloursIn(picture, 0.5, 1.0).blue, picture.width * picture.height / 20);
    EXPECT_EQ(0, namePixels(picture, 0.0, 1.0));
}

// A video side by side: every frame split, each view its model.
TEST_F(ViewerExportTest, SideBySideFramesAreSplitToo)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("dry.krm"), dryOrFloodedModel(false));
    writeModelOrFail(_dir.path("wet.krm"), dryOrFloodedModel(true));
    CommandResult run = viewer({"--side-by-side", "--frames", out("frames"), "--size", "600x300",
                                _dir.path("dry.krm"), _dir.path("wet.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    for (const char* name : {"frames/frame-00001.png", "frames/frame-00002.png"})
    {
        Capture picture;
        ASSERT_TRUE(readPicture(out(name), &picture)) << name;
        const int area = picture.width * picture.height / 2;
        EXPECT_LT(coloursIn(picture, 0.0, 0.5).blue, area / 1000) << name;
        EXPECT_GT(coloursIn(picture, 0.5, 1.0).blue, area / 50) << name;
    }
}

// --difference of two runs whose meshes differ: the line that says what
// differs, then the runs side by side, the picture written. Not two runs:
// refused, nothing written.
TEST_F(ViewerExportTest, DifferenceOfTwoMeshesThatDifferShowsThemSideBySide)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("dry.krm"), dryOrFloodedModel(false));
    writeModelOrFail(_dir.path("wider.krm"), gridModel(21, 20, 0.5f, 2, [](int, int, int) { return 12.0f; }));
    const std::string dry = _dir.path("dry.krm"), wider = _dir.path("wider.krm");
    CommandResult run = viewer({"--difference", "--snapshot", "1", out("views.png"), "--size", "900x500", dry, wider});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(withoutRates(run.out).find(APP + ": --difference: " + dry + " and " + wider +
                                         " do not share a mesh: they differ in the point count (400 and 420); the "
                                         "triangle count (722 and 760); showing them side by side\n"),
              std::string::npos)
        << run.out;
    Capture picture;
    ASSERT_TRUE(readPicture(out("views.png"), &picture));
    const int area = picture.width * picture.height / 2;
    EXPECT_LT(coloursIn(picture, 0.0, 0.5).blue, area / 1000) << "the dry run alone on the left";
    EXPECT_GT(coloursIn(picture, 0.5, 1.0).blue, area / 50) << "the flooded run on the right";
    EXPECT_GT(namePixels(picture, 0.0, 0.5), 20);
    EXPECT_GT(namePixels(picture, 0.5, 1.0), 20);

    struct Case { std::vector<std::string> files; const char* says; };
    const Case cases[] = {
        {{dry}, "--difference needs exactly two model files; 1 is loaded"},
        {{dry, dry, wider}, "--difference needs exactly two model files; 3 are loaded"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.files.size());
        std::vector<std::string> arguments = {"--difference", "--snapshot", "1", out("refused.png")};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        CommandResult refused = viewer(arguments);
        EXPECT_EQ(1, refused.status);
        EXPECT_EQ(lastLine(refused.out), APP + ": " + c.says) << refused.out;
        EXPECT_FALSE(listFolder(out("")).count("refused.png"));
    }
}

namespace
{
    // Pixels within a few levels of the colour, left of the legend.
    int pixelsNear(const Capture& c, const osg::Vec4& colour)
    {
        int n = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width * 3 / 4; ++x)
            {
                const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
                bool near = true;
                for (int k = 0; k < 3; ++k) near = near && std::abs(int(p[k]) - int(colour[k] * 255.0f + 0.5f)) <= 6;
                if (near) ++n;
            }
        return n;
    }
}

// The difference of two runs on one mesh in a picture: a band of the grid
// deeper in run 2 (dark red at the legend's +1), one as deep (white), one
// wet only in run 1 (yellow), one only in run 2 (green); the same run
// twice shows white alone.
TEST_F(ViewerExportTest, DifferenceSnapshotColoursEachBandByItsClass)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    auto base = [](int i, int j, int) { return 0.5f * j + (i < 15 ? 1.0f : 0.0f); };
    auto scenario = [](int i, int j, int) {
        return 0.5f * j + (i < 5 ? 2.0f : i < 10 ? 1.0f : i < 15 ? 0.0f : 1.0f);
    };
    writeModelOrFail(_dir.path("base.krm"), gridModel(20, 20, 0.5f, 2, base));
    writeModelOrFail(_dir.path("scenario.krm"), gridModel(20, 20, 0.5f, 2, scenario));
    CommandResult run = viewer({"--difference", "--snapshot", "1", out("difference.png"), "--size", "800x640",
                                _dir.path("base.krm"), _dir.path("scenario.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(run.out.find("side by side"), std::string::npos) << run.out;
    Capture picture;
    ASSERT_TRUE(readPicture(out("difference.png"), &picture));
    const int area = picture.width * picture.height;
    EXPECT_GT(pixelsNear(picture, getDifferenceRampColour(1.0, 1.0)), area / 100) << "deeper";
    EXPECT_GT(pixelsNear(picture, getDifferenceRampColour(0.0, 1.0)), area / 100) << "as deep";
    EXPECT_GT(pixelsNear(picture, NO_LONGER_FLOODED_COLOUR), area / 100) << "no longer flooded";
    EXPECT_GT(pixelsNear(picture, NEWLY_FLOODED_COLOUR), area / 100) << "newly flooded";
    EXPECT_LT(pixelsNear(picture, getDifferenceRampColour(-1.0, 1.0)), area / 1000) << "nowhere shallower";

    // A range given: +1 halfway up the ramp.
    run = viewer({"--difference", "--depth-range", "2", "--snapshot", "1", out("range.png"), "--size", "800x640",
                  _dir.path("base.krm"), _dir.path("scenario.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    ASSERT_TRUE(readPicture(out("range.png"), &picture));
    EXPECT_GT(pixelsNear(picture, getDifferenceRampColour(1.0, 2.0)), area / 100) << "deeper, at half the range";
    EXPECT_LT(pixelsNear(picture, getDifferenceRampColour(1.0, 1.0)), area / 1000);

    run = viewer({"--difference", "--snapshot", "1", out("same.png"), "--size", "800x640", _dir.path("base.krm"),
                  _dir.path("base.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    ASSERT_TRUE(readPicture(out("same.png"), &picture));
    EXPECT_GT(pixelsNear(picture, getDifferenceRampColour(0.0, 1.0)), area / 50) << "as deep everywhere wet";
    for (const osg::Vec4& colour : {getDifferenceRampColour(1.0, 1.0), NO_LONGER_FLOODED_COLOUR, NEWLY_FLOODED_COLOUR})
        EXPECT_LT(pixelsNear(picture, colour), area / 1000);
}

namespace
{
    // Pixels within a few levels of the colour in the columns [from, to)
    // of the picture's width.
    int pixelsNearIn(const Capture& c, const osg::Vec4& colour, double from, double to)
    {
        int n = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = static_cast<int>(from * c.width); x < static_cast<int>(to * c.width); ++x)
            {
                const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
                bool near = true;
                for (int k = 0; k < 3; ++k) near = near && std::abs(int(p[k]) - int(colour[k] * 255.0f + 0.5f)) <= 6;
                if (near) ++n;
            }
        return n;
    }
}

// A scheme that raises the bed 1 m over six columns of the grid, dry on it
// and past it: the runs are compared, the changed points counted in one
// line and marked in the picture and named in its legend; --map
// bed-difference shows the raised band at +1 on the ramp, the rest at 0.
// The same run twice has no marks; --map bed-difference without the
// difference is refused.
TEST_F(ViewerExportTest, DifferenceOfRunsWhoseBedDiffersMarksTheChangedPoints)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("base.krm"), gridModel(20, 20, 0.5f, 2, [](int, int j, int) { return 0.5f * j + 1.0f; }));
    KRMModel wall = gridModel(20, 20, 0.5f, 2, [](int i, int j, int) {
        return 0.5f * j + (i < 6 ? 1.0f : i < 12 ? 1.0f : 0.0f);
    });
    for (int j = 0; j < 20; ++j)
        for (int i = 6; i < 12; ++i) wall.z[i + 20 * j] += 1.0f;
    writeModelOrFail(_dir.path("wall.krm"), wall);
    const std::string base = _dir.path("base.krm"), scheme = _dir.path("wall.krm");

    CommandResult run = viewer({"--difference", "--snapshot", "1", out("wall.png"), "--size", "800x640", base, scheme});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(run.out.find("side by side"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(APP + ": --difference: the bed differs at 120 of 400 points (run 2 minus run 1 from +1 "
                                 "to +1); they are marked\n"),
              std::string::npos)
        << run.out;
    Capture picture;
    ASSERT_TRUE(readPicture(out("wall.png"), &picture));
    const int area = picture.width * picture.height;
    EXPECT_GT(pixelsNearIn(picture, BED_CHANGED_COLOUR, 0.0, 0.75), area / 200) << "the marks";
    EXPECT_GT(pixelsNearIn(picture, BED_CHANGED_COLOUR, 0.75, 1.0), 10) << "the legend's entry";
    EXPECT_GT(pixelsNearIn(picture, NO_LONGER_FLOODED_COLOUR, 0.0, 0.75), area / 100) << "dry on and past the wall";
    EXPECT_GT(pixelsNearIn(picture, getDifferenceRampColour(0.0, 1.0), 0.0, 0.75), area / 100) << "as deep before it";

    run = viewer({"--difference", "--map", "bed-difference", "--snapshot", "1", out("bed.png"), "--size", "800x640",
                  base, scheme});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    ASSERT_TRUE(readPicture(out("bed.png"), &picture));
    EXPECT_GT(pixelsNearIn(picture, getDifferenceRampColour(1.0, 1.0), 0.0, 0.75), area / 100) << "raised 1 m";
    EXPECT_GT(pixelsNearIn(picture, getDifferenceRampColour(0.0, 1.0), 0.0, 0.75), area / 50) << "the same bed";
    EXPECT_LT(pixelsNearIn(picture, NO_LONGER_FLOODED_COLOUR, 0.0, 0.75), area / 1000) << "no water compared";

    run = viewer({"--difference", "--snapshot", "1", out("same.png"), "--size", "800x640", base, base});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(run.out.find("the bed differs"), std::string::npos) << run.out;
    ASSERT_TRUE(readPicture(out("same.png"), &picture));
    EXPECT_LT(pixelsNearIn(picture, BED_CHANGED_COLOUR, 0.0, 1.0), 5) << "nothing to mark";

    CommandResult refused = viewer({"--map", "bed-difference", "--snapshot", "1", out("refused.png"), base, scheme});
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ(lastLine(refused.out), APP + ": --map bed-difference needs --difference of two runs on one mesh")
        << refused.out;
    EXPECT_FALSE(listFolder(out("")).count("refused.png"));
}
