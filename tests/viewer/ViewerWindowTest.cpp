// KRMViewer in a real window under Xvfb: what it draws, the space bar
// freezing and resuming the animation, and Escape ending the run.
#include "OverlayPixels.h"
#include "ScreenColours.h"
#include "ViewerTestSupport.h"
#include "WindowRun.h"
#include "XvfbSession.h"
#include "SlowWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace
{
    // The first frame of most runs: the bed and its water drawn.
    bool bedAndWaterDrawn(const Capture& c)
    {
        Colours n = countColours(c);
        return n.brown > 1000 && n.blue > 1000;
    }

    // Runs the viewer with the given options before the model, and checks
    // what it draws, that space pauses and resumes it, and that Escape ends
    // it having written the loader's line.
    void drawsPausesResumesAndEndsOnEscape(const std::vector<std::string>& options, const std::string& loaderLine)
    {
        TempDir dir;
        writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 7));

        XvfbSession x(dir);
        std::string error;
        ASSERT_TRUE(x.start(&error)) << error;

        std::vector<std::string> env = viewerEnvironment(x.display());
        Child viewer;
        std::vector<std::string> argv = {KRM_VIEWER};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(dir.path("model.krm"));
        ASSERT_TRUE(viewer.start(argv, env, dir.path("out"), dir.path("err")));
        auto viewerSaid = [&]() { return "stdout:\n" + readBytes(dir.path("out")) + "stderr:\n" + readBytes(dir.path("err")); };

        // The first complete frame: background, bed, water and caption.
        Capture first;
        Colours colours;
        bool drawn = false;
        for (Clock::time_point end = Clock::now() + std::chrono::seconds(30); !drawn && Clock::now() < end; pause(100))
        {
            ASSERT_TRUE(viewer.isRunning()) << "the viewer ended early\n" << viewerSaid() << "Xvfb:\n" << x.log();
            if (!x.capture(&first)) continue;
            colours = countColours(first);
            drawn = colours.grey > 1000 && colours.brown > 1000 && colours.blue > 1000 && colours.captionBlack > 30;
        }
        ASSERT_TRUE(drawn) << "grey " << colours.grey << ", brown " << colours.brown << ", blue " << colours.blue
                           << ", caption " << colours.captionBlack << "\n" << viewerSaid();

        // Polls until a capture differs from the given one.
        auto changesFrom = [&](const Capture& reference, double seconds) {
            Capture now;
            for (Clock::time_point end = after(seconds); Clock::now() < end; pause(100))
                if (x.capture(&now) && !(now == reference)) return true;
            return false;
        };
        ASSERT_TRUE(changesFrom(first, 5.0)) << "the animation does not run";

        // Space: once the picture has stopped, it stays as it is a second later.
        ASSERT_TRUE(x.key("space"));
        Capture before, later;
        bool still = false;
        for (Clock::time_point end = Clock::now() + std::chrono::seconds(5); !still && Clock::now() < end;)
        {
            ASSERT_TRUE(x.capture(&before));
            pause(300);
            ASSERT_TRUE(x.capture(&later));
            still = before == later;
        }
        ASSERT_TRUE(still) << "space did not pause the animation";
        pause(1000);
        Capture second;
        ASSERT_TRUE(x.capture(&second));
        EXPECT_TRUE(second == later) << "the paused animation moved on";

        // Space again: it runs on.
        ASSERT_TRUE(x.key("space"));
        EXPECT_TRUE(changesFrom(second, 5.0)) << "space did not resume the animation";

        ASSERT_TRUE(x.key("Escape"));
        EXPECT_EQ(0, viewer.waitFor(10.0)) << viewerSaid();
        EXPECT_EQ(loaderLine, readBytes(dir.path("out")));
        EXPECT_EQ("", readBytes(dir.path("err")));
    }
}

TEST(ViewerWindow, DrawsPausesResumesAndEndsOnEscape)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    drawsPausesResumesAndEndsOnEscape({}, "[KRM Loader]  7 stages, loading 0 1 2 3 4 5 6 finished loading \n");
}

// The steps built as they are shown, by the plug-in's option on the command line.
TEST(ViewerWindow, AStreamedModelDrawsPausesResumesAndEndsOnEscape)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    drawsPausesResumesAndEndsOnEscape({"-O", "stream"}, "[KRM Loader]  7 stages, each loaded when it is shown\n");
}

namespace
{
    // Water pixels left of the legend by their depth colour, and the flat
    // blue of plain water.
    struct WaterColours
    {
        int shallow = 0, deep = 0, flat = 0;
    };

    WaterColours countWater(const Capture& c)
    {
        WaterColours n;
        for (int y = 0; y < frameY(c, 100.0); ++y)
        {
            for (int x = 0; x < frameX(c, 1050.0); ++x)
            {
                const unsigned char* p = pixel(c, x, y);
                int r = p[0], g = p[1], b = p[2];
                if (b > 100 && r < 30 && g < 30) ++n.flat;
                if (r > 120 && g > r && b > g && b - r > 15) ++n.shallow;
                if (b > 60 && r < 40 && g > r && b > g + 30) ++n.deep;
            }
        }
        return n;
    }

    // The bed falls away from the viewer, so that its front edge is the
    // nearest point of the model and, zoomed in, lies under the caption.
    KRMModel frontBankModel()
    {
        KRMModel model = risingWaterModel(40, 40, 5);
        for (size_t p = 0; p < model.z.size(); ++p) model.z[p] = 0.5f * (39.0f - model.y[p]);
        for (std::vector<float>& row : model.stage)
            for (size_t p = 0; p < row.size(); ++p) row[p] = std::max(model.z[p], 3.0f);
        return model;
    }
}

// A mesh written clockwise has no water but with the plug-in's option, which
// the command line passes on; turned up, the load says nothing.
TEST(ViewerWindow, AClockwiseMeshDrawsItsWaterWithTheOrientOption)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    KRMModel model = risingWaterModel(20, 20, 7);
    for (size_t v = 0; 3 * v < model.volumes.size(); ++v) std::swap(model.volumes[3 * v + 1], model.volumes[3 * v + 2]);
    writeModelOrFail(dir.path("model.krm"), model);
    WindowRun run(dir);
    Capture shot;
    ASSERT_TRUE(run.open({"-O", "orient", dir.path("model.krm")}, bedAndWaterDrawn, &shot));
    run.end();
}

TEST(ViewerWindow, CaptionStaysInFrontOfAModelThatFillsTheWindow)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), frontBankModel());
    WindowRun run(dir);
    Capture shot;
    auto drawn = [](const Capture& c) {
        Colours n = countColours(c);
        return n.brown > 1000 && n.captionBlack > 30;
    };
    ASSERT_TRUE(run.open({dir.path("model.krm")}, drawn, &shot));

    // Zoom in (the scroll wheel, as a user does) until the bed fills the
    // bottom of the window, where the caption is, and most of the rest.
    auto filled = [](const Capture& c) {
        Colours n = countColours(c);
        int captionRow = frameY(c, 20.0) - 2, bedAcross = 0;
        for (int x = 0; x < c.width; ++x)
        {
            const unsigned char* p = pixel(c, x, captionRow);
            bedAcross += p[0] > p[1] && p[1] > p[2] && p[0] - p[2] > 30;
        }
        return n.grey < c.width * c.height / 4 && bedAcross > c.width * 9 / 10;
    };
    ASSERT_TRUE(run.xdotool({"mousemove", "400", "300"}));
    bool zoomed = false;
    for (int click = 0; click < 20 && !zoomed; ++click)
    {
        ASSERT_TRUE(run.xdotool({"click", "5"}));
        zoomed = run.waitFor(filled, 0.5, &shot);
    }
    ASSERT_TRUE(zoomed) << "the model never filled the window\n" << run.said();

    // The caption's letters, black on the bed.
    auto captionShown = [](const Capture& c) { return countColours(c).captionBlack > 30; };
    EXPECT_TRUE(run.waitFor(captionShown, 5.0, &shot)) << "caption pixels: " << countColours(shot).captionBlack;
    run.end();
}

TEST(ViewerWindow, DepthColoursWithTheirLegendAndTheLightingKey)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    KRMLayout layout;
    layout.attributes["time"]["units"] = "s";
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 7), layout);
    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({dir.path("model.krm")}, &error)) << error;

    // The last step, deepest: up to 8.3 m over a range of 10.
    Capture shot;
    auto flatWater = [](const Capture& c) { return countWater(c).flat > 1000 && countColours(c).brown > 1000; };
    ASSERT_TRUE(run.waitFor(flatWater, 30.0, &shot)) << run.said();
    ASSERT_TRUE(run.key("End"));

    // The status line above the caption: dark letters in its row.
    auto statusShown = [](const Capture& c) {
        int dark = 0;
        for (int y = frameY(c, 72.0); y < frameY(c, 48.0); ++y)
            for (int x = 0; x < c.width / 2; ++x)
            {
                const unsigned char* p = pixel(c, x, y);
                dark += p[0] < 60 && p[1] < 60 && p[2] < 60;
            }
        return dark > 30;
    };
    EXPECT_TRUE(run.waitFor(statusShown, 5.0, &shot)) << "no status line";

    // d: the ramp, light to dark, and its bar beside the labels.
    ASSERT_TRUE(run.key("d"));
    auto ramp = [](const Capture& c) {
        WaterColours n = countWater(c);
        int barX = frameX(c, 1205.0);
        return n.flat < 50 && n.shallow > 100 && n.deep > 100 &&
               near(pixel(c, barX, frameY(c, 425.0)), 222, 235, 247, 12) &&
               near(pixel(c, barX, frameY(c, 775.0)), 8, 48, 107, 12);
    };
    EXPECT_TRUE(run.waitFor(ramp, 5.0, &shot)) << "shallow " << countWater(shot).shallow << ", deep "
                                                << countWater(shot).deep << ", flat " << countWater(shot).flat;
    // Lighter all the way down the bar.
    int barX = frameX(shot, 1205.0);
    for (double y = 440.0; y <= 760.0; y += 40.0)
    {
        const unsigned char* lower = pixel(shot, barX, frameY(shot, y - 40.0));
        const unsigned char* upper = pixel(shot, barX, frameY(shot, y));
        EXPECT_GE(lower[0] + lower[1] + lower[2], upper[0] + upper[1] + upper[2]) << y;
    }

    // D from the ramp: the bands, five blocks from 0-0.5 m to over 5 m.
    ASSERT_TRUE(run.key("D"));
    auto bands = [](const Capture& c) {
        int barX = frameX(c, 1205.0);
        const double block = 360.0 / 5.0;
        return near(pixel(c, barX, frameY(c, 420.0 + 0.5 * block)), 222, 235, 247, 6) &&
               near(pixel(c, barX, frameY(c, 420.0 + 1.5 * block)), 168, 206, 228, 6) &&
               near(pixel(c, barX, frameY(c, 420.0 + 4.5 * block)), 8, 48, 107, 6) && countWater(c).deep > 100;
    };
    EXPECT_TRUE(run.waitFor(bands, 5.0, &shot)) << "no bands";

    // l: the shader's lighting goes off, as the library's does: the flat
    // colours as they are.
    ASSERT_TRUE(run.key("l"));
    auto unlit = [](const Capture& c) {
        int bed = 0, deepest = 0;
        for (int y = 0; y < frameY(c, 100.0); ++y)
            for (int x = 0; x < frameX(c, 1050.0); ++x)
            {
                bed += near(pixel(c, x, y), 145, 122, 59, 1);
                deepest += near(pixel(c, x, y), 8, 48, 107, 1);
            }
        return bed > 1000 && deepest > 100;
    };
    EXPECT_TRUE(run.waitFor(unlit, 5.0, &shot)) << "the lighting key left the surfaces lit";

    // D once more: flat blue again, and no legend.
    ASSERT_TRUE(run.key("D"));
    auto flatAgain = [](const Capture& c) {
        const unsigned char* bar = pixel(c, frameX(c, 1205.0), frameY(c, 600.0));
        return countWater(c).flat > 1000 && !near(bar, bar[0], bar[0], 255, 0) && countWater(c).deep < 50;
    };
    EXPECT_TRUE(run.waitFor(flatAgain, 5.0, &shot)) << "not flat again";
    run.end();
}

TEST(ViewerWindow, FirstViewFitsTheExaggeratedModel)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 3));
    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({"--zscale", "10", dir.path("model.krm")}, &error)) << error;

    // The model drawn ten times as high as it is (a slope of 5, seen from
    // the south: taller than wide), and nowhere touching the window's edge.
    auto fits = [](const Capture& c) {
        auto grey = [&](int x, int y) { return near(pixel(c, x, y), 179, 179, 179, 2); };
        int bottom = frameY(c, 100.0), top = c.height, lowest = 0, left = c.width, right = 0;
        for (int y = 0; y < bottom; ++y)
            for (int x = 0; x < c.width; ++x)
                if (!grey(x, y))
                {
                    top = std::min(top, y);
                    lowest = std::max(lowest, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return top > 0 && lowest < bottom - 1 && left > 0 && right < c.width - 1 &&
               lowest - top > c.height / 2 && lowest - top > right - left;
    };
    Capture shot;
    EXPECT_TRUE(run.waitFor(fits, 30.0, &shot)) << run.said();
    run.end();
}

// The frame loop is the library's own: its options and variables apply.
TEST(ViewerWindow, TheLibrarysFrameCountEndsTheRun)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(12, 12, 5));
    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({"--window", "0", "0", "320", "240", dir.path("model.krm")}, &error,
                          {"OSG_RUN_FRAME_COUNT=30"}))
        << error;
    EXPECT_EQ(0, run.waitForExit(30.0)) << "the run did not end after 30 frames\n" << run.said();
    EXPECT_EQ("", readBytes(dir.path("err")));
}

// Two files with different output intervals in one place: the first, dry,
// every minute; the second every half minute, flooded only at its last
// step. At the first's last step the second shows the step at that time,
// its last, not its second as by step number.
TEST(ViewerWindow, SeveralFilesStepByModelTime)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    KRMLayout layout;
    layout.attributes["time"]["units"] = "seconds";
    KRMModel dry = dryOrFloodedModel(false);
    dry.time = {0, 60};
    writeModelOrFail(dir.path("dry.krm"), dry, layout);
    KRMModel flooding = gridModel(20, 20, 0.5f, 3, [](int, int j, int t) { return t == 2 ? 12.0f : 0.5f * j; });
    flooding.time = {0, 30, 60};
    writeModelOrFail(dir.path("flooding.krm"), flooding, layout);

    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({dir.path("dry.krm"), dir.path("flooding.krm")}, &error)) << error;
    Capture shot;
    auto bed = [](const Capture& c) { return countColours(c).brown > 1000; };
    ASSERT_TRUE(run.waitFor(bed, 30.0, &shot)) << run.said();
    ASSERT_TRUE(run.key("End"));
    auto flooded = [](const Capture& c) { return countColours(c).blue > 1000; };
    EXPECT_TRUE(run.waitFor(flooded, 5.0, &shot)) << "blue " << countColours(shot).blue << "\n" << run.said();
    ASSERT_TRUE(run.key("Home"));
    auto dryAgain = [](const Capture& c) { return countColours(c).blue < 50 && countColours(c).brown > 1000; };
    EXPECT_TRUE(run.waitFor(dryAgain, 5.0, &shot)) << "blue " << countColours(shot).blue;
    run.end();
}

namespace
{
    // Blue water pixels in the columns from x0 to x1 (shares of the width)
    // above the overlay's lines.
    int blueIn(const Capture& c, double x0, double x1)
    {
        int n = 0;
        for (int y = frameY(c, 900.0); y < frameY(c, 120.0); ++y)
            for (int x = static_cast<int>(x0 * c.width); x < static_cast<int>(x1 * c.width); ++x)
            {
                const unsigned char* p = pixel(c, x, y);
                n += p[2] > 100 && p[0] < 30 && p[1] < 30;
            }
        return n;
    }

    bool sameColumns(const Capture& a, const Capture& b, double x0, double x1)
    {
        for (int y = 0; y < a.height; ++y)
            for (int x = static_cast<int>(x0 * a.width); x < static_cast<int>(x1 * a.width); ++x)
                if (!std::equal(pixel(a, x, y), pixel(a, x, y) + 3, pixel(b, x, y))) return false;
        return true;
    }
}

// A dry run and a flooded one: in one place the water covers both halves of
// the window; v splits it, the dry run on the left, the flooded on the
// right; v again puts them back in one place. A drag in the left view moves
// the right one too.
TEST(ViewerWindow, TheVKeyPutsTheFilesSideBySideUnderOneCamera)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("dry.krm"), dryOrFloodedModel(false));
    writeModelOrFail(dir.path("wet.krm"), dryOrFloodedModel(true));
    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({"--window", "0", "0", "800", "500", dir.path("dry.krm"), dir.path("wet.krm")}, &error))
        << error;
    Capture shot;
    auto together = [](const Capture& c) { return blueIn(c, 0.0, 0.5) > 1000 && blueIn(c, 0.5, 1.0) > 1000; };
    ASSERT_TRUE(run.waitFor(together, 30.0, &shot)) << run.said();

    ASSERT_TRUE(run.key("v"));
    auto apart = [](const Capture& c) { return blueIn(c, 0.0, 0.5) < 20 && blueIn(c, 0.5, 1.0) > 500; };
    EXPECT_TRUE(run.waitFor(apart, 5.0, &shot)) << "left " << blueIn(shot, 0.0, 0.5) << ", right "
                                                 << blueIn(shot, 0.5, 1.0);

    // The steps look alike: any change is the drag's.
    ASSERT_TRUE(run.key("space"));
    Capture before;
    pause(500);
    ASSERT_TRUE(run.waitFor([](const Capture&) { return true; }, 5.0, &before));
    ASSERT_TRUE(run.xdotool({"mousemove", "150", "250", "mousedown", "1", "mousemove", "200", "280", "mousemove", "250",
                             "300", "mouseup", "1"}));
    auto moved = [&](const Capture& c) { return !sameColumns(c, before, 0.5, 1.0) && !sameColumns(c, before, 0.0, 0.5); };
    EXPECT_TRUE(run.waitFor(moved, 5.0, &shot)) << "a drag in the left view did not move both";

    ASSERT_TRUE(run.key("v"));
    auto back = [](const Capture& c) { return blueIn(c, 0.0, 0.5) + blueIn(c, 0.5, 1.0) > 1000 &&
                                              blueIn(c, 0.0, 0.5) > 200; };
    EXPECT_TRUE(run.waitFor(back, 5.0, &shot)) << "left " << blueIn(shot, 0.0, 0.5);
    run.end();
}

// From the start with --side-by-side; with one file v says why not, and the
// run goes on.
TEST(ViewerWindow, SideBySideFromTheStartAndTheKeyWithOneFile)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("dry.krm"), dryOrFloodedModel(false));
    writeModelOrFail(dir.path("wet.krm"), dryOrFloodedModel(true));
    {
        WindowRun run(dir);
        std::string error;
        ASSERT_TRUE(run.start({"--side-by-side", "--window", "0", "0", "800", "500", dir.path("wet.krm"),
                               dir.path("dry.krm")}, &error)) << error;
        Capture shot;
        auto apart = [](const Capture& c) { return blueIn(c, 0.0, 0.5) > 500 && blueIn(c, 0.5, 1.0) < 20 &&
                                                   countColours(c).brown > 1000; };
        EXPECT_TRUE(run.waitFor(apart, 30.0, &shot)) << run.said();
        run.end();
    }
    TempDir one;
    writeModelOrFail(one.path("wet.krm"), dryOrFloodedModel(true));
    WindowRun run(one);
    std::string error;
    ASSERT_TRUE(run.start({"--window", "0", "0", "400", "300", one.path("wet.krm")}, &error)) << error;
    Capture shot;
    ASSERT_TRUE(run.waitFor([](const Capture& c) { return countColours(c).blue > 500; }, 30.0, &shot)) << run.said();
    ASSERT_TRUE(run.key("v"));
    bool said = false;
    for (Clock::time_point end = after(5.0); !said && Clock::now() < end; pause(100))
        said = readBytes(one.path("out")).find(": the v key needs 2 to 4 files, one view each; 1 is loaded\n") !=
               std::string::npos;
    EXPECT_TRUE(said) << run.said();
    EXPECT_TRUE(run.waitFor([](const Capture& c) { return countColours(c).blue > 500; }, 5.0, &shot));
    run.end();
}

// The window's frame is stretched to the screen, its caption not: the same
// shape of letters on a 5:4 screen and on a 16:9 one, in the same place.
TEST(ViewerWindow, CaptionKeepsItsShapeOnAWideScreen)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(4, 30, 3));
    std::vector<PixelBox> captions;
    for (const char* screen : {"1280x1024x24", "1920x1080x24"})
    {
        SCOPED_TRACE(screen);
        WindowRun run(dir);
        std::string error;
        ASSERT_TRUE(run.start({dir.path("model.krm")}, &error, {}, screen)) << error;
        Capture shot;
        auto drawn = [](const Capture& c) { return countColours(c).brown > 1000 && findCaption(c).count > 100; };
        ASSERT_TRUE(run.waitFor(drawn, 30.0, &shot)) << run.said();
        captions.push_back(findCaption(shot));
        EXPECT_NEAR(20.0 / 1280.0 * shot.width, captions.back().left, 3.0);
        EXPECT_NEAR(18.5 * shot.height / 1024.0, captions.back().height(), 2.0);
        run.end();
    }
    ASSERT_EQ(2u, captions.size());
    EXPECT_NEAR(1.0, captions[1].ratio() / captions[0].ratio(), 0.08)
        << captions[0].width() << " by " << captions[0].height() << ", then " << captions[1].width() << " by "
        << captions[1].height();
}

// The window is named after its files, which are named on screen too when
// there are several; key n shows the scale bar and the north arrow, which
// follow the camera as it zooms, and hides them again.
TEST(ViewerWindow, FileNamesInTheTitleAndAScaleBarThatFollowsTheCamera)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 3));
    writeModelOrFail(dir.path("levee.krm"), risingWaterModel(10, 10, 3));
    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({dir.path("model.krm"), dir.path("levee.krm")}, &error)) << error;

    auto scaleBar = [](const Capture& c) { return findInk(c, 1000.0, 30.0, 1280.0, 200.0); };
    auto names = [](const Capture& c) { return findInk(c, 640.0, 930.0, 1280.0, 962.0); };
    Capture shot;
    auto drawn = [&](const Capture& c) { return countColours(c).brown > 1000 && names(c).count > 50; };
    ASSERT_TRUE(run.waitFor(drawn, 30.0, &shot)) << run.said();
    EXPECT_TRUE(scaleBar(shot).empty());
    EXPECT_TRUE(run.xdotool({"search", "--name", "^model\\.krm   levee\\.krm - KRMViewer$"})) << "no window of that name";

    ASSERT_TRUE(run.key("n"));
    auto shown = [&](const Capture& c) { return scaleBar(c).height() > 80; };
    ASSERT_TRUE(run.waitFor(shown, 5.0, &shot)) << "no scale bar";
    const Capture before = shot;
    // What the bar's corner shows, to tell a new length from the old.
    auto corner = [&](const Capture& c) {
        std::vector<unsigned char> pixels;
        for (int y = frameRow(c, 75.0); y < frameRow(c, 30.0); ++y)
            for (int x = frameColumn(c, 1000.0); x < c.width; ++x) pixels.push_back(isInk(&c.rgb[3 * (y * c.width + x)]));
        return pixels;
    };

    // Zooming in (the scroll wheel) makes a pixel shorter: another length.
    ASSERT_TRUE(run.xdotool({"mousemove", "400", "300"}));
    bool changed = false;
    for (int click = 0; click < 10 && !changed; ++click)
    {
        ASSERT_TRUE(run.xdotool({"click", "5"}));
        changed = run.waitFor([&](const Capture& c) { return shown(c) && corner(c) != corner(before); }, 0.5, &shot);
    }
    EXPECT_TRUE(changed) << "the scale bar did not follow the zoom";

    ASSERT_TRUE(run.key("n"));
    EXPECT_TRUE(run.waitFor([&](const Capture& c) { return scaleBar(c).empty(); }, 5.0, &shot)) << "n did not hide it";
    run.end();
}

// A click on the model probes it: the console line with the depth there,
// the hydrograph with its cursor following the step, and the key that takes
// the point away again.
TEST(ViewerWindow, AClickProbesThePointAndDrawsItsHydrograph)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    const int steps = 7;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, steps));
    WindowRun run(dir);
    Capture shot;
    ASSERT_TRUE(run.open({dir.path("model.krm")}, bedAndWaterDrawn, &shot));
    EXPECT_EQ(0, countPanelPixels(shot).paper) << "a panel before any probe";

    // The last step, where the water covers the middle of the window.
    ASSERT_TRUE(run.key("End"));
    pause(300);
    ASSERT_TRUE(run.xdotool({"mousemove", "400", "300", "click", "1"}));
    const std::string line = run.waitForLine("probe 1 at ", 10.0);
    ASSERT_FALSE(line.empty()) << "no probe line\n" << run.said();

    // The bed rises 0.5 m a row; the last step's level is 0.5 * 19 * 7 / 8
    // = 8.3125 m, over every corner there: depth is the level less the bed.
    double x = 0, y = 0, bed = 0, stage = 0, depth = 0, time = 0;
    int step = 0;
    ASSERT_EQ(7, std::sscanf(line.c_str(), "probe 1 at %lf %lf: bed %lf, stage %lf, depth %lf at step %d (time %lf)",
                             &x, &y, &bed, &stage, &depth, &step, &time)) << line;
    EXPECT_EQ(steps, step) << line;
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 19.0);
    ASSERT_LT(y, 15.0) << "picked where the water does not reach every corner: " << line;
    EXPECT_NEAR(0.5 * y, bed, 0.0006) << line;
    EXPECT_NEAR(8.3125, stage, 0.0006) << line;
    EXPECT_NEAR(8.3125 - 0.5 * y, depth, 0.0006) << line;

    // The panel, its line in the first probe's colour, the cursor at the end.
    auto panelAt = [](int minColumn, int maxColumn) {
        return [=](const Capture& c) {
            PanelPixels n = countPanelPixels(c);
            return n.paper > 5000 && n.firstColour > 50 && n.cursorColumn >= minColumn && n.cursorColumn <= maxColumn;
        };
    };
    ASSERT_TRUE(run.waitFor(panelAt(0, 10000), 10.0, &shot)) << run.said();
    const int last = countPanelPixels(shot).cursorColumn;

    // The first step: the cursor at the left; then playing, it moves on.
    ASSERT_TRUE(run.key("Home"));
    ASSERT_TRUE(run.waitFor(panelAt(0, last - 50), 10.0, &shot)) << "the cursor did not move to the first step";
    const int first = countPanelPixels(shot).cursorColumn;
    ASSERT_TRUE(run.key("space"));
    ASSERT_TRUE(run.waitFor(panelAt(first + 10, 10000), 10.0, &shot)) << "the cursor does not move as it plays";

    // x takes the point away, and the panel with it.
    ASSERT_TRUE(run.key("x"));
    auto noPanel = [](const Capture& c) { return countPanelPixels(c).paper == 0; };
    EXPECT_TRUE(run.waitFor(noPanel, 10.0, &shot)) << "the panel stayed without a probe";
    run.end();
}

// M in the window: the maximum depth (in the ramp's blues though the water
// was flat blue), then the arrival map, whose greens no depth colour has,
// then the time wet, and back to the flat blue animation.
TEST(ViewerWindow, TheMapKeyShowsTheWholeRunMapsInTurn)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 7));
    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({dir.path("model.krm")}, &error)) << error;

    auto greens = [](const Capture& c) {
        int n = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width * 4 / 5; ++x)
            {
                const unsigned char* p = pixel(c, x, y);
                n += p[1] > p[0] + 40 && p[1] > p[2] + 10;
            }
        return n;
    };
    Capture shot;
    auto flatWater = [&](const Capture& c) { return countWater(c).flat > 1000 && greens(c) == 0; };
    ASSERT_TRUE(run.waitFor(flatWater, 30.0, &shot)) << run.said();
    ASSERT_TRUE(run.key("M"));
    auto maximum = [&](const Capture& c) { return countWater(c).flat < 50 && countWater(c).shallow + countWater(c).deep > 1000; };
    EXPECT_TRUE(run.waitFor(maximum, 5.0, &shot)) << "no maximum depth map";
    ASSERT_TRUE(run.key("M"));
    auto arrival = [&](const Capture& c) { return greens(c) > 200 && countWater(c).flat < 50; };
    EXPECT_TRUE(run.waitFor(arrival, 5.0, &shot)) << "no arrival map";
    ASSERT_TRUE(run.key("M"));
    EXPECT_TRUE(run.waitFor(arrival, 5.0, &shot)) << "no time wet map";
    ASSERT_TRUE(run.key("M"));
    // The hazard's classes, yellow to red: neither water nor a time ramp.
    auto hazard = [&](const Capture& c) {
        const WaterColours water = countWater(c);
        return greens(c) == 0 && water.flat < 50 && water.shallow + water.deep < 50;
    };
    EXPECT_TRUE(run.waitFor(hazard, 30.0, &shot)) << "no hazard map";
    ASSERT_TRUE(run.key("M"));
    EXPECT_TRUE(run.waitFor(flatWater, 5.0, &shot)) << "not the animation again";
    run.end();
}

// A run followed while the example writer appends its steps: the window
// draws it, and once the writer is done the picture stays on the newest
// step (no loop back to the first) until Escape ends the run.
TEST(ViewerWindow, AFollowedRunStaysOnItsNewestStep)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    const std::string path = dir.path("live.krm");
    Child writer;
    ASSERT_TRUE(startSlowWriter(&writer, dir, path, "0.5"));
    WindowRun run(dir);
    Capture shot;
    ASSERT_TRUE(run.open({"--follow", path}, bedAndWaterDrawn, &shot));
    EXPECT_EQ(0, writer.waitFor(30.0));
    // The last look finds the last step; playing reaches it and waits.
    pause(3000);
    Capture before, later;
    ASSERT_TRUE(run.waitFor([](const Capture&) { return true; }, 5.0, &before)) << run.said();
    pause(1500);
    ASSERT_TRUE(run.waitFor([](const Capture&) { return true; }, 5.0, &later)) << run.said();
    EXPECT_TRUE(before == later) << "the picture stays on the newest step";
    run.end();
}

// A click on a followed run once it has all its steps: the probe answers at
// the newest step shown, not at the last step there was at load.
TEST(ViewerWindow, AClickOnAFollowedRunProbesItsNewestStep)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    const std::string path = dir.path("live.krm");
    Child writer;
    ASSERT_TRUE(startSlowWriter(&writer, dir, path, "0.5"));
    WindowRun run(dir);
    Capture shot;
    ASSERT_TRUE(run.open({"--follow", path}, bedAndWaterDrawn, &shot));
    EXPECT_EQ(0, writer.waitFor(30.0));
    // The last look finds the last step; playing reaches it and waits.
    pause(3000);
    ASSERT_TRUE(run.xdotool({"mousemove", "400", "300", "click", "1"}));
    const std::string line = run.waitForLine("probe 1 at ", 10.0);
    ASSERT_FALSE(line.empty()) << "no probe line\n" << run.said();
    double x = 0, y = 0, bed = 0, stage = 0, depth = 0, time = 0;
    int step = 0;
    ASSERT_EQ(7, std::sscanf(line.c_str(), "probe 1 at %lf %lf: bed %lf, stage %lf, depth %lf at step %d (time %lf)",
                             &x, &y, &bed, &stage, &depth, &step, &time)) << line;
    EXPECT_EQ(8, step) << line;
    EXPECT_EQ(7 * 300.0, time) << line;
    run.end();
}

// A click on a model whose file another run has written over since it was
// loaded: the line that says so, and no hydrograph of the other run.
TEST(ViewerWindow, AClickOnAModelWrittenOverSaysSoAndDrawsNoHydrograph)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    const std::string path = dir.path("model.krm");
    writeModelOrFail(path, risingWaterModel(20, 20, 7));
    writeModelOrFail(dir.path("other.krm"), risingWaterModel(20, 20, 8));
    WindowRun run(dir);
    Capture shot;
    ASSERT_TRUE(run.open({path}, bedAndWaterDrawn, &shot));
    writeBytes(path, readBytes(dir.path("other.krm")));
    ASSERT_TRUE(run.key("End"));
    pause(300);
    ASSERT_TRUE(run.xdotool({"mousemove", "400", "300", "click", "1"}));
    std::string out;
    for (Clock::time_point end = after(10.0); out.find("load it again") == std::string::npos && Clock::now() < end;
         pause(100))
        out = readBytes(dir.path("out"));
    EXPECT_NE(std::string::npos, out.find("probe 1 at ")) << out;
    EXPECT_NE(std::string::npos, out.find(path + ": the file was written over after it was opened")) << out;
    EXPECT_EQ(std::string::npos, out.find("depth ")) << out;
    ASSERT_TRUE(run.waitFor([](const Capture&) { return true; }, 5.0, &shot)) << run.said();
    EXPECT_EQ(0, countPanelPixels(shot).paper) << "no hydrograph";
    run.end();
}
