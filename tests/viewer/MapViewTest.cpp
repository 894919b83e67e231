// The whole-run maps in the pictures, and the depth colours the engineer
// sets, drawn by the program under an Xvfb of its own; the refusals of bad
// values without a display.
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
    const std::string APP = KRM_VIEWER;

    const unsigned char* pixel(const Capture& c, int x, int y)
    {
        return &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
    }

    // The part of a picture the model is drawn in: left of the legend,
    // above the status line and caption.
    bool inScene(const Capture& c, int x, int y) { return x < c.width * 4 / 5 && y < c.height * 85 / 100; }

    // Water of the depth colours: bluer than it is red (the bed is brown,
    // the background grey).
    bool isWater(const unsigned char* p) { return p[2] > p[0] + 10 && p[2] >= p[1]; }

    // The ramp's deep end, lit: dark blue.
    bool isDeep(const unsigned char* p) { return p[0] < 40 && p[1] >= 20 && p[1] < 80 && p[2] > 55 && p[2] < 140; }

    int countInScene(const Capture& c, bool (*test)(const unsigned char*))
    {
        int n = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) n += inScene(c, x, y) && test(pixel(c, x, y));
        return n;
    }

    // The water colours drawn by at least a few pixels each.
    int countWaterColours(const Capture& c)
    {
        std::map<int, int> counts;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const unsigned char* p = pixel(c, x, y);
                if (inScene(c, x, y) && isWater(p)) ++counts[(p[0] << 16) | (p[1] << 8) | p[2]];
            }
        int colours = 0;
        for (const auto& entry : counts) colours += entry.second >= 40;
        return colours;
    }

    class MapViewTest : public ::testing::Test
    {
    protected:
        MapViewTest(): _x(_dir) {}

        void SetUp() { mkdir(_dir.path("out").c_str(), 0755); }

        bool startDisplay() { return startDisplayUnlessSanitized(_x); }

        CommandResult viewer(const std::vector<std::string>& arguments)
        {
            std::vector<std::string> argv = {APP};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            return runProgram(argv, viewerEnvironment(_x.display()), 120.0, _dir.path());
        }

        // A snapshot of the step of the model with the options, read back.
        void snapshot(const std::string& model, unsigned int step, const std::vector<std::string>& options,
                      Capture* picture)
        {
            std::vector<std::string> arguments = {"--snapshot", std::to_string(step), out("shot.png"), "--size",
                                                  "640x512"};
            arguments.insert(arguments.end(), options.begin(), options.end());
            arguments.push_back(_dir.path(model));
            CommandResult run = viewer(arguments);
            ASSERT_EQ(0, run.status) << run.out << run.err;
            ASSERT_TRUE(readPicture(out("shot.png"), picture));
        }

        std::string out(const std::string& name) const { return _dir.path("out/" + name); }

        TempDir _dir;
        XvfbSession _x;
    };
}

// A flood that moves down a flat valley, 2 m deep over a quarter of it at
// each step: every step's picture has a quarter of the deep blue, the
// maximum depth's the whole valley; streamed, the map waits for its pass.
TEST_F(MapViewTest, TheMaximumDepthIsTheWholeRunsNotAnyStepsOne)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("moving.krm"), gridModel(24, 24, 0.0f, 4, [](int i, int, int t) {
                         return i / 6 == t ? 2.0f : 0.0f;
                     }));
    int deepestStep = 0;
    for (unsigned int step = 1; step <= 4; ++step)
    {
        Capture picture;
        snapshot("moving.krm", step, {"--depth-colours", "ramp"}, &picture);
        deepestStep = std::max(deepestStep, countInScene(picture, isDeep));
    }
    EXPECT_GT(deepestStep, 100) << "a step draws its deep water";
    for (const char* mode : {"full", "stream"})
    {
        SCOPED_TRACE(mode);
        Capture map;
        snapshot("moving.krm", 1, {"--map", "max-depth", "-O", mode}, &map);
        EXPECT_GT(countInScene(map, isDeep), 3 * deepestStep);
        // The legend's bar: the ramp from its lightest blue, beside the scene.
        int legendLight = 0;
        for (int y = 0; y < map.height; ++y)
            for (int x = map.width * 4 / 5; x < map.width; ++x)
            {
                const unsigned char* p = pixel(map, x, y);
                legendLight += std::abs(p[0] - 222) <= 4 && std::abs(p[1] - 235) <= 4 && std::abs(p[2] - 247) <= 4;
            }
        EXPECT_GT(legendLight, 10) << "no depth legend";
    }
}

// Water rising up a sloping valley reaches its far end last: up the middle
// of the picture (the view looks north, up the slope), the arrival map's
// colours run from dark to light, as its ramp does; the time wet, longest
// where the water came first, the other way.
TEST_F(MapViewTest, TimeMapsAreOrderedAlongTheRisingFront)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("rising.krm"), risingWaterModel(20, 20, 8));
    Capture bed, arrival, duration;
    // No water drawn at all: the bed alone, to tell the map's pixels by.
    snapshot("rising.krm", 1, {"--map", "arrival", "--min-depth", "1000"}, &bed);
    snapshot("rising.krm", 1, {"--map", "arrival"}, &arrival);
    snapshot("rising.krm", 1, {"--map", "duration"}, &duration);
    ASSERT_TRUE(bed.width == arrival.width && bed.height == arrival.height);

    // The mean brightness of the map's pixels in five bands of rows, from
    // the bottom of the picture up.
    auto bands = [&bed](const Capture& map) {
        std::vector<int> rows;
        std::vector<double> light;
        for (int y = map.height - 1; y >= 0; --y)
        {
            double sum = 0.0;
            int n = 0;
            for (int x = map.width * 2 / 5; x < map.width * 3 / 5; ++x)
            {
                const unsigned char* p = pixel(map, x, y);
                const unsigned char* b = pixel(bed, x, y);
                if (!inScene(map, x, y) || (p[0] == b[0] && p[1] == b[1] && p[2] == b[2])) continue;
                sum += 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
                ++n;
            }
            if (n > 10) light.push_back(sum / n);
        }
        std::vector<double> means(5, 0.0);
        for (size_t i = 0; i < light.size(); ++i) means[i * 5 / light.size()] += light[i] * 5.0 / light.size();
        return means;
    };
    const std::vector<double> early = bands(arrival), longest = bands(duration);
    for (size_t i = 1; i < 5; ++i)
    {
        EXPECT_GT(early[i], early[i - 1] + 3.0) << "arrival, band " << i;
        EXPECT_LT(longest[i], longest[i - 1] - 3.0) << "duration, band " << i;
    }
}

// --min-depth leaves the shallow water out, in the animation's depth
// colours, its flat blue and the maps; the frame underneath is the same.
TEST_F(MapViewTest, MinimumDepthHidesShallowWater)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    // Level 3 m over a bed rising 0.25 m a row: 3 m deep down to dry.
    writeModelOrFail(_dir.path("slope.krm"), gridModel(20, 20, 0.25f, 1, [](int, int j, int) {
                         return std::max(3.0f, 0.25f * j);
                     }));
    struct Case { std::vector<std::string> colours; };
    for (const Case& c : {Case{{"--depth-colours", "ramp"}}, Case{{"--depth-colours", "bands"}},
                          Case{{"--map", "max-depth"}}})
    {
        SCOPED_TRACE(c.colours[1]);
        Capture all, deep, none;
        snapshot("slope.krm", 1, c.colours, &all);
        std::vector<std::string> options = c.colours;
        options.insert(options.end(), {"--min-depth", "1.5"});
        snapshot("slope.krm", 1, options, &deep);
        options.back() = "5";
        snapshot("slope.krm", 1, options, &none);
        const int wet = countInScene(all, isWater), deeper = countInScene(deep, isWater);
        EXPECT_GT(wet, 1000);
        EXPECT_LT(deeper, wet * 3 / 4);
        EXPECT_GT(deeper, wet / 4);
        EXPECT_EQ(0, countInScene(none, isWater));
    }
    // The flat blue too: no water at all past the deepest, and a line
    // that says there is none as deep.
    Capture flat;
    CommandResult run = viewer({"--snapshot", "1", out("flat.png"), "--size", "640x512", "--min-depth", "5",
                                _dir.path("slope.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              run.out.find(APP + ": --min-depth 5: no water in the run is as deep (the deepest is 3 m): none is drawn\n"))
        << run.out;
    ASSERT_TRUE(readPicture(out("flat.png"), &flat));
    EXPECT_EQ(0, countInScene(flat, [](const unsigned char* p) { return p[2] > p[0] + 40 && p[2] > p[1] + 40; }));
}

// The bands the engineer gives colour the water: one colour a band the
// water reaches (the default's last, over 5 m, it does not).
TEST_F(MapViewTest, DepthBandsAndRangeFromTheCommandLine)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    // A flat level over a bed rising 0.2 m a row: 3.6 m deep down to dry.
    writeModelOrFail(_dir.path("slope.krm"), gridModel(24, 24, 0.2f, 1, [](int, int, int) { return 3.6f; }));
    struct Case { const char* bands; int colours; };
    for (const Case& c : {Case{0, 4}, Case{"1,2", 3}, Case{"0.4,0.8,1.2,1.6,2,2.4,2.8,3.2", 9}})
    {
        SCOPED_TRACE(c.bands ? c.bands : "default");
        std::vector<std::string> options = {"--depth-colours", "bands"};
        if (c.bands) options.insert(options.end(), {"--depth-bands", c.bands});
        Capture picture;
        snapshot("slope.krm", 1, options, &picture);
        EXPECT_EQ(c.colours, countWaterColours(picture));
    }

    // The ramp's deep end fixed far below the water: none of it is deep.
    Capture own, fixed, streamed;
    snapshot("slope.krm", 1, {"--depth-colours", "ramp"}, &own);
    snapshot("slope.krm", 1, {"--depth-colours", "ramp", "--depth-range", "50"}, &fixed);
    snapshot("slope.krm", 1, {"--depth-colours", "ramp", "--depth-range", "50", "-O", "stream"}, &streamed);
    EXPECT_GT(countInScene(own, isDeep), 500);
    EXPECT_EQ(0, countInScene(fixed, isDeep));
    EXPECT_EQ(0, countInScene(streamed, isDeep));
    // And at the water's depth: all of the deep end.
    Capture shallowEnd;
    snapshot("slope.krm", 1, {"--depth-colours", "ramp", "--depth-range", "0.5"}, &shallowEnd);
    EXPECT_GT(countInScene(shallowEnd, isDeep), 2 * countInScene(own, isDeep));
}

// A bad value is one line after the load, and status 1; no window opens.
// Still water over a flat valley, a hazard of depth alone: 0.2 m deep is
// low (HR 0.1), 3 m extreme (2.5), each triangle in its class's colour.
TEST_F(MapViewTest, TheHazardMapColoursItsWaterByClass)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const auto isExtreme = [](const unsigned char* p) { return p[0] > 80 && p[1] < 20 && p[2] < 70; };
    const auto isLow = [](const unsigned char* p) {
        return p[0] > 170 && p[1] > 150 && p[2] > 90 && p[2] + 30 < p[1] && p[0] >= p[1];
    };
    struct Case { float depth; bool extreme; };
    for (const Case& c : {Case{0.2f, false}, Case{3.0f, true}})
    {
        SCOPED_TRACE(c.depth);
        writeModelOrFail(_dir.path("still.krm"),
                         gridModel(24, 24, 0.0f, {std::vector<float>(576, c.depth), std::vector<float>(576, c.depth)}));
        Capture map;
        snapshot("still.krm", 1, {"--map", "hazard"}, &map);
        const int extreme = countInScene(map, isExtreme), low = countInScene(map, isLow);
        EXPECT_GT(c.extreme ? extreme : low, 20000) << extreme << " " << low;
        EXPECT_LT(c.extreme ? low : extreme, 200) << extreme << " " << low;
    }
}

TEST_F(MapViewTest, BadValuesAreRefusedInOneLine)
{
    writeModelOrFail(_dir.path("model.krm"), risingWaterModel(5, 4, 3));
    const std::string progress = "[KRM Loader]  3 stages, loading 0 1 2 finished loading \n";
    const std::string map = APP + ": --map needs max-depth, arrival, duration, hazard or bed-difference\n";
    const std::string minDepth = APP + ": --min-depth needs a depth in metres, 0 or more\n";
    const std::string bands = APP + ": --depth-bands needs 1 to 8 increasing depths in metres above 0, as 0.3,1,3\n";
    const std::string range = APP + ": --depth-range needs a depth in metres above 0\n";
    struct Case { std::vector<std::string> arguments; std::string out; };
    const Case cases[] = {
        {{"--map", "purple"}, map},
        {{"--map", "max-stage"}, map},
        {{"--map"}, map},
        {{"--min-depth", "-1"}, minDepth},
        {{"--min-depth", "deep"}, minDepth},
        {{"--min-depth", "nan"}, minDepth},
        {{"--depth-bands", "2,1"}, bands},
        {{"--depth-bands", "1,1"}, bands},
        {{"--depth-bands", "0,1"}, bands},
        {{"--depth-bands", "1,,2"}, bands},
        {{"--depth-bands", "1,2,"}, bands},
        {{"--depth-bands", "1,2,3,4,5,6,7,8,9"}, bands},
        {{"--depth-bands", ""}, bands},
        {{"--depth-range", "0"}, range},
        {{"--depth-range", "-2"}, range},
        {{"--depth-range", "inf"}, range},
        {{"--min-depth", "2", "--depth-range", "1"}, APP + ": --min-depth must be below --depth-range\n"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> argv = {APP};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        if (c.arguments.size() > 1 || c.arguments[0] != "--map") argv.push_back("model.krm");
        else argv.insert(argv.begin() + 1, "model.krm");
        CommandResult run = runProgram(argv, viewerEnvironment(":65000", {"OSG_FILE_PATH="}), 60.0, _dir.path());
        SCOPED_TRACE(argv[1] + " " + (argv.size() > 2 ? argv[2] : std::string()));
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(progress + c.out, run.out);
    }
}
