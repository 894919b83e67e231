// KRMViewer in a real window under Xvfb: what it draws, the space bar
// freezing and resuming the animation, and Escape ending the run.
#include "ViewerTestSupport.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

TEST(ViewerWindow, DrawsPausesResumesAndEndsOnEscape)
{
#ifdef KRM_SANITIZE
    GTEST_SKIP() << "a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's";
#endif
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 7));

    XvfbSession x(dir);
    std::string error;
    ASSERT_TRUE(x.start(&error)) << error;

    std::vector<std::string> env = cleanEnvironment();
    env.push_back("DISPLAY=" + x.display());
    env.push_back("OSG_LIBRARY_PATH=" KRM_LIBRARY_DIR);
    env.push_back("OSG_FILE_PATH=" KRM_FONT_DIR);
    Child viewer;
    ASSERT_TRUE(viewer.start({KRM_VIEWER, dir.path("model.krm")}, env, dir.path("out"), dir.path("err")));
    auto viewerSaid = [&]() { return "stdout:\n" + readWhole(dir.path("out")) + "stderr:\n" + readWhole(dir.path("err")); };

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
    EXPECT_EQ("[KRM Loader]  7 stages, loading 0 1 2 3 4 5 6 finished loading \n", readWhole(dir.path("out")));
    EXPECT_EQ("", readWhole(dir.path("err")));
}
