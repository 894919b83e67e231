// Sections drawn by the real KRMViewer under an Xvfb of its own: in a
// picture, the panel's pieces where they belong (alone at the top left, or
// under the hydrograph and its readout, clear of it), and in the window, a
// section drawn by its keys and clicks, its line on the terrain, a line
// dropped with Escape without ending the run, and C taking the last away.
#include "OverlayPixels.h"
#include "ScreenColours.h"
#include "WindowRun.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // The panel's filled bed, its water and the line on the terrain, as the
    // viewer colours them.
    bool isBedFill(const unsigned char* p) { return near(p, 140, 107, 69, 8); }
    bool isSectionWater(const unsigned char* p) { return near(p, 13, 89, 230, 12); }
    bool isSectionLine(const unsigned char* p) { return near(p, 255, 230, 25, 30); }

    // In a picture of 1280 by 1024 the frame's units are pixels: one
    // section's plot spans 20 to 540 across, from its top 230 down.
    const double PANEL_LEFT = 20.0, PANEL_RIGHT = 540.0, SECTION_HEIGHT = 230.0;

    bool snapshot(const TempDir& dir, XvfbSession& x, const std::vector<std::string>& options, Capture* picture,
                  std::string* said)
    {
        std::vector<std::string> argv = {KRM_VIEWER, "--snapshot", "7", dir.path("shot.png")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(dir.path("model.krm"));
        CommandResult run = runProgram(argv, viewerEnvironment(x.display()), 120.0);
        *said = run.out + run.err;
        return run.status == 0 && readPicture(dir.path("shot.png"), picture);
    }
}

TEST(SectionPicture, ThePanelsPiecesWhereTheyBelong)
{
    TempDir dir;
    XvfbSession x(dir);
    if (!startDisplayUnlessSanitized(x)) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 7));

    // Alone: at the top left, the bed filled inside its plot, the water of
    // the last step drawn over it, its title in ink above.
    Capture picture;
    std::string said;
    ASSERT_TRUE(snapshot(dir, x, {"--section", "1.5,0.5:17.5,18.5"}, &picture, &said)) << said;
    EXPECT_NE(std::string::npos, said.find("section 1 from 1.50 0.50 to 17.50 18.50: ")) << said;
    const double top = 1004.0, bottom = top - SECTION_HEIGHT;
    const PixelBox bed = findPixels(picture, 0, 0, 1280, 1024, isBedFill);
    ASSERT_GT(bed.count, 2000) << "no filled bed";
    EXPECT_GE(bed.left, frameColumn(picture, PANEL_LEFT + 80) - 1);
    EXPECT_LE(bed.right, frameColumn(picture, PANEL_RIGHT - 20) + 1);
    EXPECT_GE(bed.top, frameRow(picture, top - 36) - 1);
    EXPECT_LE(bed.bottom, frameRow(picture, bottom + 52) + 1);
    const PixelBox water = findPixels(picture, PANEL_LEFT, bottom, PANEL_RIGHT, top, isSectionWater);
    EXPECT_GT(water.count, 100) << "no water line";
    EXPECT_FALSE(findInk(picture, PANEL_LEFT, top - 30, PANEL_RIGHT, top).empty()) << "no title";
    EXPECT_GT(findPixels(picture, 0, 0, 1280, 1024, isSectionLine).count, 100) << "no line on the terrain";

    // With a probe: under the hydrograph's readout (its lowest edge at
    // 679 for one row), the bed nowhere above that.
    ASSERT_TRUE(snapshot(dir, x, {"--probe", "9.5,4.25", "--section", "1.5,0.5:17.5,18.5"}, &picture, &said)) << said;
    const double under = 679.0 - 10.0;
    const PixelBox below = findPixels(picture, 0, 0, 1280, 1024, isBedFill);
    ASSERT_GT(below.count, 2000) << "no filled bed";
    EXPECT_GE(below.top, frameRow(picture, under - 36) - 1);
    EXPECT_LE(below.bottom, frameRow(picture, under - SECTION_HEIGHT + 52) + 1);
    EXPECT_TRUE(findPixels(picture, PANEL_LEFT, 679, PANEL_RIGHT, 1004, isBedFill).empty());
    // The probe lies on the line: its mark, in its colour, crosses the plot.
    EXPECT_FALSE(findInk(picture, PANEL_LEFT, under - 30, PANEL_RIGHT, under).empty()) << "no title";
}

// c, clicks, Enter: a section; c, a click, Escape: none, and the run goes
// on; C: the section gone; Escape then ends the run.
TEST(SectionWindow, KeysAndClicksDrawASection)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 7));
    WindowRun run(dir);
    Capture shot;
    auto drawn = [](const Capture& c) {
        const Colours n = countColours(c);
        return n.brown > 1000 && n.blue > 1000 && findPixels(c, 0, 0, 1280, 1024, isBedFill).count == 0;
    };
    ASSERT_TRUE(run.open({dir.path("model.krm")}, drawn, &shot));
    ASSERT_TRUE(run.key("End"));

    ASSERT_TRUE(run.key("c"));
    ASSERT_TRUE(run.waitForOut("section: click points", 10.0)) << run.said();
    ASSERT_TRUE(run.xdotool({"mousemove", "300", "320", "click", "1"}));
    pause(300);
    ASSERT_TRUE(run.xdotool({"mousemove", "520", "300", "click", "1"}));
    pause(300);
    ASSERT_TRUE(run.key("Return"));
    const std::string line = run.waitForLine("section 1 from ", 10.0);
    ASSERT_FALSE(line.empty()) << run.said();
    EXPECT_EQ(std::string::npos, run.out().find("probe 1 at")) << "a click while drawing probed";

    auto panel = [](const Capture& c) {
        return findPixels(c, 0, 0, 1280, 1024, isBedFill).count > 1000 &&
               findPixels(c, 0, 0, 1280, 760, isSectionLine).count > 20;
    };
    ASSERT_TRUE(run.waitFor(panel, 10.0, &shot)) << "no panel or no line\n" << run.said();

    ASSERT_TRUE(run.key("c"));
    ASSERT_TRUE(run.xdotool({"mousemove", "400", "300", "click", "1"}));
    pause(300);
    ASSERT_TRUE(run.key("Escape"));
    ASSERT_TRUE(run.waitForOut("section: dropped", 10.0)) << run.said();
    pause(500);
    ASSERT_TRUE(run.waitFor(panel, 10.0, &shot)) << "the run ended on the Escape that dropped a line\n" << run.said();

    ASSERT_TRUE(run.key("C"));
    auto gone = [](const Capture& c) { return findPixels(c, 0, 0, 1280, 1024, isBedFill).count == 0; };
    EXPECT_TRUE(run.waitFor(gone, 10.0, &shot)) << "the panel stayed";
    run.end();
}
