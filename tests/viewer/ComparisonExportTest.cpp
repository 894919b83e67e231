// KRMViewer's exports of several runs, as a process under an Xvfb of its
// own: side by side, each view its model and its name, and the difference of
// two runs, of meshes that differ, on one mesh, and with a bed that differs.
#include "ViewerExportTest.h"
#include "DifferenceColours.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
