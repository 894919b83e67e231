// KRMViewer writing pictures, frames and videos off screen, as a process,
// under an Xvfb of its own: what it draws, that every step comes once and in
// order, what ffprobe finds in a video. The refusals and failures are in
// ExportFailureTest.cpp, the comparisons in ComparisonExportTest.cpp.
#include "ViewerExportTest.h"
#include "OverlayPixels.h"
#include "MeshFileWriter.h"

#include <osg/Image>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
    std::string progressLines(unsigned int steps)
    {
        std::string lines;
        for (unsigned int i = 1; i <= steps; ++i)
            lines += APP + ": writing " + std::to_string(i) + "/" + std::to_string(steps) + " steps";
        return lines;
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

// A UGRID file of quadrilaterals, water over two thirds of it at step 2:
// the snapshot draws its bed and its water as a .krm file's.
TEST_F(ViewerExportTest, ASnapshotOfAUgridFileDrawsItsBedAndWater)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("run_map.nc"), ugridFile(gridMeshRun(20, 20, 3)), &error)) << error;
    CommandResult run = viewer({"--snapshot", "2", out("ugrid.png"), "--size", "640x512", _dir.path("run_map.nc")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(APP + ": wrote " + out("ugrid.png") + " (step 2, 640x512)\n", withoutRates(run.out));
    Capture picture;
    ASSERT_TRUE(readPicture(out("ugrid.png"), &picture));
    Colours colours = countColours(picture);
    const int area = picture.width * picture.height;
    EXPECT_GT(colours.brown, area / 50) << "bed";
    EXPECT_GT(colours.blue, area / 50) << "water";

    // The whole run's deepest water in place of the step: wet everywhere.
    run = viewer({"--map", "max-depth", "--snapshot", "1", out("map.png"), "--size", "640x512",
                  _dir.path("run_map.nc")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    Capture map;
    ASSERT_TRUE(readPicture(out("map.png"), &map));
    EXPECT_FALSE(map == picture) << "the map is not the step";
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
        // No velocity in the file: still water over 6 m, HR = d / 2 + 1,
        // the worst class, by its name.
        {"hazard", "1", "probe 1 at 9.5 4.25: bed 2.125, hazard extreme (class 4)\n"
                        "probe 2 at 3 3: bed 1.500, hazard extreme (class 4)\n"},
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

// A receptor's pin carries its number and name, dark on a white halo, over
// the water; a --probe point's its number alone. The readout names it, and
// so does its line.
TEST_F(ViewerExportTest, AReceptorsPinCarriesItsNameOnAHalo)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeBytes(_dir.path("receptors.csv"), "name,x,y\nTown hall well,9.5,4.25\n");
    CommandResult run = viewer({"--probes", _dir.path("receptors.csv"), "--snapshot", "7", out("named.png"), "--size",
                                "640x512", _dir.path("model.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("probe 1 (Town hall well) at 9.5 4.25: bed 2.125, stage 8.312, "
                                              "depth 6.188 at step 7 (time 60)\n"))
        << run.out;
    run = viewer({"--probe", "9.5,4.25", "--snapshot", "7", out("numbered.png"), "--size", "640x512",
                  _dir.path("model.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    // The halo's white, on the model under the panel and its readout.
    auto haloPixels = [](const Capture& c) {
        int n = 0;
        for (int y = c.height * 2 / 5; y < c.height * 9 / 10; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
                n += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return n;
    };
    Capture named, numbered;
    ASSERT_TRUE(readPicture(out("named.png"), &named));
    ASSERT_TRUE(readPicture(out("numbered.png"), &numbered));
    EXPECT_GT(haloPixels(numbered), 5);
    EXPECT_GT(haloPixels(named), 4 * haloPixels(numbered)) << haloPixels(named) << " " << haloPixels(numbered);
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
