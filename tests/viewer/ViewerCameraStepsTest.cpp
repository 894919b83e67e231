// KRMViewer's camera and step choices through the real program: the plan
// view, viewpoint files and camera paths, the step the window opens at, the
// steps an export writes, the time slider and the deepest-water key, with
// the refusals of bad values.
#include "ScreenColours.h"
#include "WindowRun.h"

#include <osg/Image>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace
{
    const std::string APP = KRM_VIEWER;
    const int SIDE = 400;   // the window's, square
    const int STEPS = 6;

    // A flat 20 by 20 grid, dry but for a band of water on the points from
    // x = 2 to x = 4 + 2t at step t (y from 4 to 15), 1 deep, 3 deep at step 2: each
    // step's band has its own width, and the deepest water is at step 2.
    KRMModel bandModel()
    {
        return gridModel(20, 20, 0.0f, STEPS, [](int i, int j, int t) {
            bool wet = i >= 2 && i <= 4 + 2 * t && j >= 4 && j <= 15;
            return wet ? (t == 2 ? 3.0f : 1.0f) : 0.0f;
        });
    }

    bool isWater(const unsigned char* p) { return p[2] > 100 && p[0] < 60 && p[1] < 80; }
    bool isGrey(const unsigned char* p) { return std::abs(p[0] - 179) <= 3 && std::abs(p[1] - 179) <= 3 && std::abs(p[2] - 179) <= 3; }

    // The water's first and last pixel along the window's middle row (x)
    // or middle column (y, from the top); -1 and -1 without water.
    std::pair<int, int> waterSpan(const Capture& c, bool alongX)
    {
        std::pair<int, int> span(-1, -1);
        for (int k = 0; k < SIDE; ++k)
        {
            const unsigned char* p = alongX ? pixel(c, k, SIDE / 2) : pixel(c, 6 * SIDE / 19, k);
            if (!isWater(p)) continue;
            if (span.first < 0) span.first = k;
            span.second = k;
        }
        return span;
    }

    // In the plan view the grid's 19 cells span the window: a grid x (or
    // grid y, counted from the north edge) is at this pixel. The water
    // reaches a cell past its wet points, to the dry ones beside them, but
    // where it is too steep there (the deep step).
    double planPixel(double gridCoordinate) { return gridCoordinate * SIDE / 19.0; }

    // The step shown in the plan view, from the width of its band; -1 when
    // the band fits no step.
    int planStep(const Capture& c)
    {
        std::pair<int, int> span = waterSpan(c, true);
        if (span.first < 0) return -1;
        auto at = [](int pixel, double grid) { return std::abs(pixel - planPixel(grid)) <= 2.0; };
        for (int t = 0; t < STEPS; ++t)
            if ((at(span.first, 1) && at(span.second, 5 + 2 * t)) || (at(span.first, 2) && at(span.second, 4 + 2 * t)))
                return t;
        return -1;
    }

    // Whether the plan view is shown: no background anywhere across the
    // middle of the window, the band where it should be.
    bool isPlanView(const Capture& c)
    {
        for (int k = 0; k < SIDE; ++k)
            if (isGrey(pixel(c, k, SIDE / 2)) || isGrey(pixel(c, SIDE / 2, k * 3 / 4))) return false;
        return planStep(c) >= 0;
    }

    std::string windowArgument() { return std::to_string(SIDE); }

    class ViewerCameraStepsTest : public ::testing::Test
    {
    protected:
        void SetUp() { writeModelOrFail(_dir.path("model.krm"), bandModel(), timeLayout()); }

        static KRMLayout timeLayout()
        {
            KRMLayout layout;
            layout.attributes["time"]["units"] = "minutes since 2024-03-01 06:00:00";
            return layout;
        }

        // The window on the model, square, opened with the arguments, its
        // first frame drawn.
        void openWindow(WindowRun& run, const std::vector<std::string>& arguments)
        {
            std::vector<std::string> argv = {"--window", "0", "0", windowArgument(), windowArgument()};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            argv.push_back(_dir.path("model.krm"));
            std::string error;
            ASSERT_TRUE(run.start(argv, &error)) << error;
            Capture shot;
            auto drawn = [](const Capture& c) { return countColours(c).brown > 1000; };
            ASSERT_TRUE(run.waitFor(drawn, 30.0, &shot)) << run.said();
        }

        // Presses p until the plan view shows (a key pressed before the
        // window takes keys is lost).
        bool showPlanView(WindowRun& run, Capture* shot)
        {
            for (int press = 0; press < 5; ++press)
            {
                if (!run.key("p")) return false;
                if (run.waitFor(isPlanView, 3.0, shot)) return true;
            }
            return false;
        }

        // The viewer to its end, without a window.
        CommandResult viewer(const std::vector<std::string>& arguments, const std::string& display = "")
        {
            std::vector<std::string> argv = {APP};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            return runProgram(argv, viewerEnvironment(display), 120.0, _dir.path());
        }

        void writeText(const std::string& name, const std::string& text)
        {
            std::ofstream out(_dir.path(name).c_str());
            out << text;
        }

        TempDir _dir;
    };

    bool readPixels(const std::string& path, osg::ref_ptr<osg::Image>* image)
    {
        *image = osgDB::readRefImageFile(path);
        return image->valid() && (*image)->getTotalSizeInBytes() > 0;
    }

    bool samePixels(const osg::Image& a, const osg::Image& b)
    {
        return a.getTotalSizeInBytes() == b.getTotalSizeInBytes() &&
               std::equal(a.data(), a.data() + a.getTotalSizeInBytes(), b.data());
    }

    // Share of the bytes of two pictures of one size that differ by more
    // than a little.
    double differingShare(const osg::Image& a, const osg::Image& b)
    {
        size_t n = a.getTotalSizeInBytes(), differ = 0;
        for (size_t i = 0; i < n; ++i) differ += std::abs(a.data()[i] - b.data()[i]) > 8;
        return n ? static_cast<double>(differ) / n : 0.0;
    }

    bool exists(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0;
    }

    // The lines of what the viewer wrote that are its own, not the loader's.
    std::vector<std::string> ownLines(const std::string& out)
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, 12, "[KRM Loader]") != 0) lines.push_back(line);
        return lines;
    }
}

// A square model in a square window: straight down, its box fills the
// window (the band's edges where the grid puts them, north up), and p again
// is the view it left.
TEST_F(ViewerCameraStepsTest, PlanViewFillsTheWindowAndGoesBack)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    WindowRun run(_dir);
    openWindow(run, {"--step", "6"});
    Capture before, plan;
    // Paused, the picture settles.
    ASSERT_TRUE(run.waitFor([&](const Capture& c) { bool same = c == before; before = c; return same; }, 10.0, &before));
    EXPECT_FALSE(isPlanView(before));

    ASSERT_TRUE(showPlanView(run, &plan)) << run.said();
    std::pair<int, int> across = waterSpan(plan, true), down = waterSpan(plan, false);
    EXPECT_NEAR(planPixel(1), across.first, 2.0);
    EXPECT_NEAR(planPixel(15), across.second, 2.0);
    // North up: y 16 near the top, y 3 near the bottom.
    EXPECT_NEAR(planPixel(19 - 16), down.first, 2.0);
    EXPECT_NEAR(planPixel(19 - 3), down.second, 2.0);
    // The bed reaches every edge of the window, and no further: the
    // corners are the bed's, the screen beyond the window is not.
    for (int k : {1, SIDE - 2})
    {
        EXPECT_FALSE(isGrey(pixel(plan, k, SIDE / 2))) << k;
        EXPECT_FALSE(isGrey(pixel(plan, SIDE / 2, k))) << k;
    }

    ASSERT_TRUE(run.key("p"));
    Capture back;
    EXPECT_TRUE(run.waitFor([&](const Capture& c) { return c == before; }, 5.0, &back))
        << "p again did not go back to the view before";
    run.end();
}

// --step and --time (as the status line shows it, or as the file holds it)
// open the window paused there.
TEST_F(ViewerCameraStepsTest, TheWindowOpensPausedAtTheStepAsked)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    const struct { std::vector<std::string> arguments; int step; } cases[] = {
        {{"--step", "4"}, 3},
        {{"--time", "2024-03-01 06:20:00"}, 2},
        {{"--time", "2024-03-01 06:10"}, 1},      // seconds left off
        {{"--time", "50"}, 5},         // the file's number
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        TempDir runDir;
        WindowRun run(runDir);
        openWindow(run, c.arguments);
        Capture plan, later;
        ASSERT_TRUE(showPlanView(run, &plan)) << run.said();
        EXPECT_EQ(c.step, planStep(plan));
        pause(1000);
        ASSERT_TRUE(run.waitFor([](const Capture&) { return true; }, 5.0, &later));
        EXPECT_EQ(c.step, planStep(later)) << "it did not stay paused";
        run.end();
    }
}

// The probes' lines are of the step the window opens at: (3, 14) is in the
// band at every step, 3 deep at step 3 alone.
TEST_F(ViewerCameraStepsTest, TheProbesLinesAreOfTheStepTheWindowOpensAt)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    const struct { std::vector<std::string> arguments; std::string line; } cases[] = {
        {{"--step", "3"}, "probe 1 at 3 14: bed 0.000, stage 3.000, depth 3.000 at step 3 (time 20)"},
        {{"--time", "50"}, "probe 1 at 3 14: bed 0.000, stage 1.000, depth 1.000 at step 6 (time 50)"},
        {{}, "probe 1 at 3 14: bed 0.000, stage 1.000, depth 1.000 at step 1 (time 0)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        TempDir runDir;
        WindowRun run(runDir);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--probe", "3,14"});
        openWindow(run, arguments);
        EXPECT_NE(std::string::npos, run.out().find(c.line + "\n")) << run.said();
        run.end();
    }
}

// A click on the time slider shows the step under it, a drag follows the
// pointer, and the camera does not turn with either.
TEST_F(ViewerCameraStepsTest, TheTimeSliderJumpsToTheStepClicked)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    WindowRun run(_dir);
    openWindow(run, {"--step", "1"});
    Capture shot;
    ASSERT_TRUE(showPlanView(run, &shot)) << run.said();
    ASSERT_EQ(0, planStep(shot));

    // The track runs from x 120 to 1160 of the 1280 by 1024 frame, 8 up.
    auto trackX = [](int step) { return std::to_string(static_cast<int>((120.0 + 1040.0 * step / (STEPS - 1)) / 1280.0 * SIDE)); };
    const std::string trackY = std::to_string(static_cast<int>((1024.0 - 8.0) / 1024.0 * SIDE));
    for (int step : {STEPS - 1, 2})
    {
        ASSERT_TRUE(run.xdotool({"mousemove", trackX(step), trackY, "click", "1"}));
        EXPECT_TRUE(run.waitFor([&](const Capture& c) { return isPlanView(c) && planStep(c) == step; }, 5.0, &shot))
            << "step shown " << planStep(shot) << ", clicked " << step;
    }
    ASSERT_TRUE(run.xdotool({"mousemove", trackX(0), trackY, "mousedown", "1", "mousemove", trackX(4), trackY}));
    EXPECT_TRUE(run.waitFor([&](const Capture& c) { return isPlanView(c) && planStep(c) == 4; }, 5.0, &shot))
        << "step shown " << planStep(shot) << " after a drag to step 5";
    ASSERT_TRUE(run.xdotool({"mouseup", "1"}));
    // The slider took the clicks: no point was probed under it.
    EXPECT_EQ(std::vector<std::string>{}, ownLines(run.out()));
    run.end();
}

// P shows the step with the deepest water, built at load or as it is
// shown (once the background pass has read the steps).
TEST_F(ViewerCameraStepsTest, TheDeepestWaterKeyShowsItsStep)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-O", "stream"}})
    {
        SCOPED_TRACE(options.empty() ? "full" : "streamed");
        TempDir runDir;
        WindowRun run(runDir);
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--step", "5"});
        openWindow(run, arguments);
        Capture shot;
        ASSERT_TRUE(showPlanView(run, &shot)) << run.said();
        ASSERT_EQ(4, planStep(shot));
        bool shown = false;
        for (int press = 0; press < 10 && !shown; ++press)
        {
            ASSERT_TRUE(run.key("P"));
            shown = run.waitFor([](const Capture& c) { return isPlanView(c) && planStep(c) == 2; }, 1.0, &shot);
        }
        EXPECT_TRUE(shown) << "step shown " << planStep(shot);
        run.end();
    }
}

// V writes the viewpoint and says where; --view opens the next window
// there.
TEST_F(ViewerCameraStepsTest, AViewpointSavedIsTheFirstViewOfTheNextRun)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    // Turned away from the first view by a drag, so that the saved view is
    // no home the next run would have anyway.
    const std::string saved = "saved_view_0.txt";
    Capture turned;
    {
        WindowRun run(_dir);
        openWindow(run, {"--step", "6"});
        // Held still before the release: a release close behind the last
        // move throws the trackball, which would spin on.
        ASSERT_TRUE(run.xdotool({"mousemove", "200", "150", "mousedown", "1", "mousemove", "260", "170",
                                 "mousemove", "280", "180", "sleep", "0.3", "mouseup", "1"}));
        ASSERT_TRUE(run.waitFor([&](const Capture& c) { bool same = c == turned; turned = c; return same; }, 10.0,
                                &turned));
        ASSERT_TRUE(run.key("V"));
        ASSERT_TRUE(run.waitForOut("viewpoint saved as '" + saved + "'", 5.0)) << run.said();
        run.end();
    }
    std::ifstream in(_dir.path(saved).c_str());
    std::map<std::string, osg::Vec3d> read;
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string word;
        double a, b, c;
        if (words >> word >> a >> b >> c) read[word] = osg::Vec3d(a, b, c);
    }
    ASSERT_EQ(3u, read.size());
    // The trackball turns about the model's middle.
    EXPECT_NEAR(9.5, read["centre"].x(), 0.5);
    EXPECT_NEAR(9.5, read["centre"].y(), 0.5);
    EXPECT_GT(read["eye"].z(), read["centre"].z());

    WindowRun again(_dir);
    openWindow(again, {"--step", "6", "--view", saved});
    Capture shot;
    auto sameView = [&](const Capture& c) {
        if (c.width != turned.width || c.height != turned.height) return false;
        size_t differ = 0;
        for (size_t i = 0; i < c.rgb.size(); ++i) differ += std::abs(c.rgb[i] - turned.rgb[i]) > 8;
        return differ < c.rgb.size() / 200;
    };
    EXPECT_TRUE(again.waitFor(sameView, 10.0, &shot)) << "the window did not open at the saved view";
    again.end();
}

// p then V keeps the plan view's projection: --view gives back the plan
// view, the whole model and nothing cut, in the window and in a picture; the
// same file without its projection line, as files were written before,
// keeps the window's perspective, which is no plan view.
TEST_F(ViewerCameraStepsTest, APlanViewSavedIsThePlanViewOfTheWindowAndOfAPicture)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    const std::string saved = "saved_view_0.txt";
    {
        WindowRun run(_dir);
        openWindow(run, {"--step", "4"});
        Capture plan;
        ASSERT_TRUE(showPlanView(run, &plan)) << run.said();
        ASSERT_TRUE(run.key("V"));
        ASSERT_TRUE(run.waitForOut("viewpoint saved as '" + saved + "'", 5.0)) << run.said();
        run.end();
    }
    std::ifstream in(_dir.path(saved).c_str());
    std::string withoutProjection;
    std::vector<double> box;
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word != "plan")
        {
            withoutProjection += line + "\n";
            continue;
        }
        for (double value; words >> value;) box.push_back(value);
    }
    ASSERT_EQ(6u, box.size()) << readBytes(_dir.path(saved));
    // The square window's box: as wide as high, about the view's axis.
    EXPECT_NEAR(box[1] - box[0], box[3] - box[2], 1e-6 * (box[1] - box[0]));
    EXPECT_NEAR(0.0, box[0] + box[1], 1e-6 * (box[1] - box[0]));
    EXPECT_LT(box[4], box[5]);
    writeText("old_view.txt", withoutProjection);

    {
        WindowRun again(_dir);
        openWindow(again, {"--step", "4", "--view", saved});
        Capture shot;
        EXPECT_TRUE(again.waitFor([](const Capture& c) { return isPlanView(c) && planStep(c) == 3; }, 10.0, &shot))
            << "the window did not open in the plan view; step shown " << planStep(shot);
        again.end();
    }

    XvfbSession x(_dir);
    std::string error;
    ASSERT_TRUE(x.start(&error)) << error;
    const std::string side = windowArgument() + "x" + windowArgument();
    for (const std::string& view : {saved, std::string("old_view.txt")})
    {
        SCOPED_TRACE(view);
        CommandResult result = viewer({"--snapshot", "4", view + ".png", "--size", side, "--view", view, "model.krm"},
                                      x.display());
        ASSERT_EQ(0, result.status) << result.out << result.err;
        Capture picture;
        ASSERT_TRUE(readPicture(_dir.path(view + ".png"), &picture));
        EXPECT_EQ(view == saved, isPlanView(picture) && planStep(picture) == 3);
    }
    // A wider picture widens the box: the model stays whole, with the
    // background to its sides.
    CommandResult wide = viewer({"--snapshot", "4", "wide.png", "--size", "800x400", "--view", saved, "model.krm"},
                                x.display());
    ASSERT_EQ(0, wide.status) << wide.out << wide.err;
    Capture picture;
    ASSERT_TRUE(readPicture(_dir.path("wide.png"), &picture));
    ASSERT_EQ(800, picture.width);
    auto row = [&](int x) { return pixel(picture, x, SIDE / 2); };
    EXPECT_TRUE(isGrey(row(5)) && isGrey(row(794)));
    EXPECT_FALSE(isGrey(row(210)) || isGrey(row(400)) || isGrey(row(590)));
    for (int y = 0; y < SIDE; y += 8) EXPECT_FALSE(isGrey(pixel(picture, 400, y))) << "row " << y << " is cut";
}

// --steps limits frames and a video to those steps; frames keep their
// steps' numbers.
TEST_F(ViewerCameraStepsTest, StepsLimitFramesAndAVideo)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    writeModelOrFail(_dir.path("long.krm"), risingWaterModel(10, 10, 9));
    XvfbSession x(_dir);
    std::string error;
    ASSERT_TRUE(x.start(&error)) << error;

    CommandResult frames = viewer({"--frames", "frames", "--steps", "3:7", "--size", "160x120", "long.krm"}, x.display());
    ASSERT_EQ(0, frames.status) << frames.out << frames.err;
    EXPECT_NE(std::string::npos, frames.out.find("wrote frames (5 frames, 160x120)")) << frames.out;
    for (int step = 1; step <= 9; ++step)
        EXPECT_EQ(step >= 3 && step <= 7, exists(_dir.path("frames/frame-0000" + std::to_string(step) + ".png")))
            << step;

    CommandResult movie = viewer({"--movie", "movie.mp4", "--steps", "3:7", "--size", "160x120", "long.krm"}, x.display());
    ASSERT_EQ(0, movie.status) << movie.out << movie.err;
    CommandResult probe = runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", _dir.path("movie.mp4")},
                                     cleanEnvironment(), 60.0);
    ASSERT_EQ(0, probe.status) << probe.err;
    EXPECT_EQ("5\n", probe.out);

    // A single step is a range too.
    CommandResult one = viewer({"--frames", "one", "--steps", "9:9", "--size", "160x120", "long.krm"}, x.display());
    ASSERT_EQ(0, one.status) << one.out << one.err;
    EXPECT_TRUE(exists(_dir.path("one/frame-00009.png")));
    EXPECT_FALSE(exists(_dir.path("one/frame-00008.png")));
}

// A camera path moves the view from frame to frame at the export's rate; a
// still takes its first point, and a viewpoint file of that pose draws the
// same picture.
TEST_F(ViewerCameraStepsTest, ACameraPathMovesTheViewBetweenFrames)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    XvfbSession x(_dir);
    std::string error;
    ASSERT_TRUE(x.start(&error)) << error;
    // Looking straight down (no rotation: the camera looks along -z, y up),
    // sliding east over one second; as the z key writes it.
    writeText("path.txt", "0 9.5 9.5 40 0 0 0 1\n1 14.5 9.5 40 0 0 0 1\n");
    writeText("view.txt", "# straight down\neye 9.5 9.5 40\ncentre 9.5 9.5 0\nup 0 1 0\n");
    const std::vector<std::string> common = {"--size", "200x200", "model.krm"};
    auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), common.begin(), common.end());
        CommandResult result = viewer(arguments, x.display());
        EXPECT_EQ(0, result.status) << result.out << result.err;
    };
    run({"--frames", "path", "--camera-path", "path.txt", "--fps", "2", "--steps", "1:3"});
    run({"--frames", "home", "--steps", "1:3"});
    run({"--snapshot", "1", "still.png", "--camera-path", "path.txt"});
    run({"--snapshot", "1", "view.png", "--view", "view.txt"});

    osg::ref_ptr<osg::Image> path[3], home[3], still, view;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(readPixels(_dir.path("path/frame-0000" + std::to_string(i + 1) + ".png"), &path[i])) << i;
        ASSERT_TRUE(readPixels(_dir.path("home/frame-0000" + std::to_string(i + 1) + ".png"), &home[i])) << i;
    }
    ASSERT_TRUE(readPixels(_dir.path("still.png"), &still));
    ASSERT_TRUE(readPixels(_dir.path("view.png"), &view));

    // Frames 1, 2 and 3 at 0, 0.5 and 1 s: three places.
    EXPECT_GT(differingShare(*path[0], *path[1]), 0.05);
    EXPECT_GT(differingShare(*path[1], *path[2]), 0.05);
    EXPECT_GT(differingShare(*path[0], *home[0]), 0.05) << "the path's first view is the home view";
    EXPECT_TRUE(samePixels(*still, *path[0])) << "the still is not the path's first point";
    EXPECT_LT(differingShare(*view, *path[0]), 0.01) << "the viewpoint file's pose draws another picture";
}

// Bad values get one line that names the option and status 1, before any
// window opens or anything is written.
TEST_F(ViewerCameraStepsTest, BadValuesAreOneLineAndStatusOne)
{
    writeText("empty.txt", "");
    writeText("bad-path.txt", "0 1 2 3 0 0 0 1\n1 1 2 three 0 0 0 1\n");
    writeText("bad-view.txt", "eye 1 2 3\ncentre 1 2 3\nup 0 0 1\n");
    writeText("short-view.txt", "eye 1 2 3\nup 0 0 1\n");
    writeText("view.txt", "eye 9.5 9.5 40\ncentre 9.5 9.5 0\nup 0 1 0\n");
    writeText("bad-plan.txt", "eye 9.5 9.5 40\ncentre 9.5 9.5 0\nup 0 1 0\nplan 10 -10 -10 10 1 50\n");
    writeText("bad-perspective.txt", "eye 9.5 9.5 40\ncentre 9.5 9.5 0\nup 0 1 0\nperspective 180\n");
    writeText("two-views.txt", "eye 9.5 9.5 40\ncentre 9.5 9.5 0\nup 0 1 0\nperspective 30\nplan -10 10 -10 10 1 50\n");
    // A pipe no one writes to, which must not be waited on, and a file past
    // the limit (sparse: it takes no room).
    ASSERT_EQ(0, mkfifo(_dir.path("fifo").c_str(), 0600));
    ASSERT_EQ(0, truncate((writeText("huge.txt", "eye"), _dir.path("huge.txt")).c_str(), 33 * 1024 * 1024));
    const std::string app = APP + ": ";
    const struct { std::vector<std::string> arguments; std::string line; } cases[] = {
        {{"--step", "7"}, "--step 7: no such step: the model has 6 steps, 1 to 6"},
        {{"--step", "0"}, "--step 0: the step must be a whole number, counted from 1"},
        {{"--step", "-2"}, "--step -2: the step must be a whole number, counted from 1"},
        {{"--step", "2", "--time", "10"}, "only one of --step and --time can be given"},
        {{"--time", "2024-03-01 06:15"},
         "--time 2024-03-01 06:15: no step at that time: the steps run from 2024-03-01 06:00:00 to 2024-03-01 06:50:00"},
        {{"--time", "2024-03-02 06:00"},
         "--time 2024-03-02 06:00: no step at that time: the steps run from 2024-03-01 06:00:00 to 2024-03-01 06:50:00"},
        {{"--time", "later"},
         "--time later: no step at that time: the steps run from 2024-03-01 06:00:00 to 2024-03-01 06:50:00"},
        {{"--steps", "7:3", "--frames", "f"}, "--steps 7:3: the range is empty: the first step must not come after the last"},
        {{"--steps", "3:9", "--frames", "f"}, "--steps 3:9: no such step: the model has 6 steps, 1 to 6"},
        {{"--steps", "3", "--frames", "f"}, "--steps 3: give first:last, whole numbers counted from 1, as 3:7"},
        {{"--steps", "0:2", "--frames", "f"}, "--steps 0:2: give first:last, whole numbers counted from 1, as 3:7"},
        {{"--steps", "2:3"}, "--steps is for --movie and --frames"},
        {{"--steps", "2:3", "--snapshot", "1", "a.png"}, "--steps is for --movie and --frames"},
        {{"--step", "2", "--frames", "f"}, "--step is for the window: --snapshot takes its step"},
        {{"--camera-path", "missing.txt", "--frames", "f"}, "--camera-path: missing.txt cannot be read: No such file or directory"},
        {{"--camera-path", "empty.txt", "--frames", "f"}, "--camera-path: empty.txt holds no camera position"},
        {{"--camera-path", "bad-path.txt", "--frames", "f"},
         "--camera-path: bad-path.txt line 2 is not a camera position: a time, a position (3 numbers) and a rotation (4)"},
        {{"--camera-path", "empty.txt"}, "--camera-path: empty.txt holds no camera position"},
        {{"--view", "missing.txt"}, "--view: missing.txt cannot be read: No such file or directory"},
        {{"--view", "bad-view.txt"},
         "--view: bad-view.txt is no viewpoint: the eye must differ from the centre, and up must not point along the view"},
        {{"--view", "short-view.txt"}, "--view: short-view.txt is no viewpoint: it needs an eye, a centre and an up line"},
        {{"--view", "."}, "--view: . is a folder"},
        {{"--view", "fifo"},
         "--view: fifo is not a regular file (a device, a pipe or a socket): give a text file of at most 32 MiB"},
        {{"--camera-path", "/dev/zero", "--frames", "f"},
         "--camera-path: /dev/zero is not a regular file (a device, a pipe or a socket): give a text file of at most 32 MiB"},
        {{"--view", "huge.txt"}, "--view: huge.txt is larger than 32 MiB, the most such a file may hold"},
        {{"--camera-path", "huge.txt", "--frames", "f"},
         "--camera-path: huge.txt is larger than 32 MiB, the most such a file may hold"},
        {{"--view", "bad-plan.txt"},
         "--view: bad-plan.txt line 4 is not \"plan\" and six numbers: left, right, bottom and top of the view, near "
         "and far, each pair rising"},
        {{"--view", "bad-perspective.txt"},
         "--view: bad-perspective.txt line 4 is not \"perspective\" and a field of view above 0 and below 180 degrees"},
        {{"--view", "two-views.txt"},
         "--view: two-views.txt line 5 is a second projection: give one \"perspective\" or \"plan\" line"},
        {{"--step", "2", "--csv", "t.csv", "--probe", "3,3"},
         "--step cannot go with --csv, --csv-wide, --summary or --geotiff, which draw nothing"},
        {{"--view", "view.txt", "--geotiff", "max-depth", "m.tif", "--cell", "1"},
         "--view cannot go with --csv, --csv-wide, --summary or --geotiff, which draw nothing"},
    };
    for (const auto& c : cases)
    {
        std::string command;
        for (const std::string& word : c.arguments) command += " " + word;
        SCOPED_TRACE(command);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("model.krm");
        CommandResult result = viewer(arguments);
        EXPECT_EQ(1, result.status);
        EXPECT_EQ(std::vector<std::string>{app + c.line}, ownLines(result.out)) << result.out << result.err;
        EXPECT_FALSE(exists(_dir.path("f")));
    }
    // A path given without an export, when it reads well, is refused as such.
    writeText("path.txt", "0 1 2 3 0 0 0 1\n");
    CommandResult result = viewer({"--camera-path", "path.txt", "model.krm"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(std::vector<std::string>{app + "--camera-path is for --snapshot, --movie and --frames"}, ownLines(result.out));
}
