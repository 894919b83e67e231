// The compact scene (-O compact) in KRMViewer's pictures: the default
// scene's pictures, and the one line that points a big mesh at it.
#include "ViewerExportTest.h"

#include <cstdlib>

namespace
{
    // How many pixels of a differ from b by more than a colour step, and
    // how many of those find no match in b within one pixel: a shore drawn
    // from the same triangles may move by a pixel, nothing else.
    struct PictureDifference
    {
        int differing = 0;
        int unmatched = 0;
    };

    bool nearColour(const unsigned char* a, const unsigned char* b)
    {
        const int tolerance = 3;
        return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
               std::abs(a[2] - b[2]) <= tolerance;
    }

    PictureDifference comparePictures(const Capture& a, const Capture& b)
    {
        PictureDifference difference;
        auto at = [](const Capture& c, int x, int y) { return &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)]; };
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
            {
                if (nearColour(at(a, x, y), at(b, x, y))) continue;
                ++difference.differing;
                bool matched = false;
                for (int dy = -1; dy <= 1 && !matched; ++dy)
                    for (int dx = -1; dx <= 1 && !matched; ++dx)
                    {
                        const int u = x + dx, v = y + dy;
                        matched = u >= 0 && v >= 0 && u < b.width && v < b.height && nearColour(at(a, x, y), at(b, u, v));
                    }
                difference.unmatched += !matched;
            }
        return difference;
    }
}

// Each way of drawing the water, full and streamed: the same picture but
// for a pixel at the wet edge.
TEST_F(ViewerExportTest, CompactSceneDrawsTheDefaultScenesPictures)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("wide.krm"), risingWaterModel(60, 60, 4));
    struct Case { const char* load; std::vector<std::string> drawing; };
    const Case cases[] = {
        {"full", {}},
        {"stream", {"--depth-colours", "ramp"}},
        {"full", {"--depth-colours", "bands", "--zscale", "5"}},
        {"stream", {"--map", "max-depth"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.load) + (c.drawing.empty() ? "" : " " + c.drawing[0] + " " + c.drawing[1]));
        Capture pictures[2];
        for (int compact = 0; compact < 2; ++compact)
        {
            std::vector<std::string> arguments = {"-O", std::string(c.load) + (compact ? " compact" : ""),
                                                  "--snapshot", "3", out("shot.png"), "--size", "640x512"};
            arguments.insert(arguments.end(), c.drawing.begin(), c.drawing.end());
            arguments.push_back(_dir.path("wide.krm"));
            CommandResult run = viewer(arguments);
            ASSERT_EQ(0, run.status) << run.out << run.err;
            ASSERT_TRUE(readPicture(out("shot.png"), &pictures[compact]));
        }
        ASSERT_EQ(pictures[0].width, pictures[1].width);
        ASSERT_EQ(pictures[0].height, pictures[1].height);
        // Water is drawn at all: the pictures are not both of the bed.
        int blue = 0;
        for (size_t i = 0; i + 2 < pictures[1].rgb.size(); i += 3)
            blue += pictures[1].rgb[i + 2] > pictures[1].rgb[i] + 60;
        EXPECT_GT(blue, 2000);
        const PictureDifference difference = comparePictures(pictures[0], pictures[1]);
        EXPECT_EQ(0, difference.unmatched) << difference.differing << " pixels differ";
        EXPECT_LT(difference.differing, 640 * 512 / 100);
    }
}

// A mesh of more than a million points drawn in the default scene: one
// line names the option; a compact load, a smaller mesh or a table say
// nothing of it.
TEST_F(ViewerExportTest, BigMeshLoadedWithoutCompactSaysTheOption)
{
    KRM_SKIP_WHEN_SANITIZED("a million points drawn in software under the sanitizers take minutes");
    if (!startDisplay()) GTEST_SKIP() << "no display";
    writeModelOrFail(_dir.path("big.krm"), risingWaterModel(1001, 1000, 1));
    const std::string line = "big.krm has 1001000 points: -O compact draws it faster";
    CommandResult run = viewer({"--snapshot", "1", out("big.png"), "--size", "160x128", _dir.path("big.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find(line)) << run.out;

    run = viewer({"-O", "compact", "--snapshot", "1", out("big.png"), "--size", "160x128", _dir.path("big.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("draws it faster")) << run.out;

    run = viewer({"--snapshot", "1", out("small.png"), "--size", "160x128", _dir.path("model.krm")});
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("draws it faster")) << run.out;
}
