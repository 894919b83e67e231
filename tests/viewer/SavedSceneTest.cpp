// A model saved by osgconv in the library's binary and text formats, read
// back by KRMViewer: its pictures are the model's, pixel class for pixel
// class, in every depth colouring and with heights scaled.
#include "ViewerTestSupport.h"
#include "XvfbSession.h"

#include <osg/Image>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    // Both the number of steps written to the model and the step passed to --snapshot, so the two
    // must change together.
    const unsigned int STEPS = 4;

    // What a pixel shows: the background, the brown bed, shallow (light)
    // or deep (dark) water, or anything else (caption, legend, edges).
    enum PixelClass { BACKGROUND, BED, SHALLOW_WATER, DEEP_WATER, OTHER, NUM_CLASSES };

    // The order of the tests decides the class: near-grey background goes first, then the bed,
    // then water, and whatever is left falls to OTHER.
    PixelClass classify(int r, int g, int b)
    {
        if (std::abs(r - 179) <= 2 && std::abs(g - 179) <= 2 && std::abs(b - 179) <= 2) return BACKGROUND;
        // Red, green and blue must fall strictly and span more than 30: (150, 110, 70) is bed,
        // while (100, 90, 80) spans only 20 and ends as OTHER.
        if (r > g && g > b && r - b > 30) return BED;
        // Blue must lead red by more than 10; red plus green then splits the depths. (120, 180,
        // 230) sums to 300 and is shallow, (60, 120, 200) sums to 180 and is deep, and a sum of
        // exactly 220 is deep.
        if (b > r + 10 && b >= g) return r + g > 220 ? SHALLOW_WATER : DEEP_WATER;
        return OTHER;
    }

    // Every pixel's class, or nothing when the picture cannot be read.
    std::vector<PixelClass> pixelClasses(const std::string& path)
    {
        std::vector<PixelClass> classes;
        osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile(path);
        // classify() needs three one-byte channels, so a picture with an alpha channel is refused
        // too. The caller must check for an empty result.
        if (!image.valid() || image->getPixelFormat() != GL_RGB || image->getDataType() != GL_UNSIGNED_BYTE)
            return classes;
        for (int y = 0; y < image->t(); ++y)
            for (int x = 0; x < image->s(); ++x)
            {
                const unsigned char* p = image->data(x, y);
                classes.push_back(classify(p[0], p[1], p[2]));
            }
        return classes;
    }

    std::array<int, NUM_CLASSES> countClasses(const std::vector<PixelClass>& classes)
    {
        // The braces zero the counts; without them the increments would start from indeterminate
        // values.
        std::array<int, NUM_CLASSES> counts{};
        // The class is the array index, so NUM_CLASSES has to stay the last enumerator.
        for (PixelClass c : classes) ++counts[c];
        return counts;
    }

    class SavedSceneTest : public ::testing::Test
    {
    protected:
        SavedSceneTest(): _x(_dir) {}

        std::vector<std::string> environment() const
        {
            std::vector<std::string> env = cleanEnvironment();
            env.push_back("DISPLAY=" + _x.display());
            env.push_back("OSG_LIBRARY_PATH=" KRM_LIBRARY_DIR);
            env.push_back("OSG_FILE_PATH=" KRM_FONT_DIR);
            return env;
        }

        // The viewer's snapshot of the last step; its exit status.
        int snapshot(const std::string& model, const std::vector<std::string>& options, const std::string& picture)
        {
            std::vector<std::string> argv = {KRM_VIEWER, "--snapshot", std::to_string(STEPS), picture,
                                             "--size", "480x384"};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.push_back(model);
            Child child;
            // A viewer that fails to start gives -1, which the callers' comparison with 0 reports
            // as a failure.
            if (!child.start(argv, environment(), _dir.path("stdout"), _dir.path("stderr"))) return -1;
            return child.waitFor(120.0);
        }

        // Declared before _x because _x is constructed from it; members are destroyed in reverse,
        // so the session goes before its directory.
        TempDir _dir;
        XvfbSession _x;
    };
}

TEST_F(SavedSceneTest, DrawsAsTheModelInEveryColouringAndScale)
{
    std::string error;
    ASSERT_TRUE(_x.start(&error)) << error;
    writeModelOrFail(_dir.path("model.krm"), risingWaterModel(20, 20, STEPS));
    for (const char* format : {"osgb", "osgt"})
    {
        // Converted once, before any case and without viewer options: colouring and scale are
        // applied when the saved file is viewed.
        CommandResult converted =
            runProgram({"osgconv", "-O", "full", _dir.path("model.krm"), _dir.path(std::string("model.") + format)},
                       withVariables(currentEnvironment(), {"OSG_NOTIFY_LEVEL=", "OSG_LIBRARY_PATH=" KRM_LIBRARY_DIR}));
        ASSERT_EQ(0, converted.status) << converted.out << converted.err;
    }

    // The positions matter: the loop reads the colouring from index 1 and, when there are more
    // than two entries, the scale from index 3.
    const std::vector<std::vector<std::string> > cases = {
        {"--depth-colours", "flat"},
        {"--depth-colours", "ramp"},
        {"--depth-colours", "bands"},
        {"--depth-colours", "flat", "--zscale", "5"},
        {"--depth-colours", "ramp", "--zscale", "5"},
        {"--depth-colours", "bands", "--zscale", "5"},
    };
    for (const std::vector<std::string>& options : cases)
    {
        // Gives each case its own pictures, such as "flat" or "bands-z5", hence bands-z5.krm.png
        // and bands-z5.osgb.png.
        std::string name = options[1] + (options.size() > 2 ? "-z" + options[3] : "");
        SCOPED_TRACE(name);
        ASSERT_EQ(0, snapshot(_dir.path("model.krm"), options, _dir.path(name + ".krm.png")))
            << readBytes(_dir.path("stdout")) << readBytes(_dir.path("stderr"));
        std::vector<PixelClass> original = pixelClasses(_dir.path(name + ".krm.png"));
        ASSERT_FALSE(original.empty());
        std::array<int, NUM_CLASSES> originalCounts = countClasses(original);
        const int area = static_cast<int>(original.size());
        // Guards against two blank pictures agreeing: at 480 by 384, area is 184320 and more than
        // 3686 pixels must show the bed.
        EXPECT_GT(originalCounts[BED], area / 50);
        EXPECT_GT(originalCounts[SHALLOW_WATER] + originalCounts[DEEP_WATER], area / 50);
        if (options[1] != "flat")
        {
            EXPECT_GT(originalCounts[SHALLOW_WATER], area / 200);
            EXPECT_GT(originalCounts[DEEP_WATER], area / 200);
        }

        for (const char* format : {"osgb", "osgt"})
        {
            SCOPED_TRACE(format);
            std::string picture = _dir.path(name + "." + format + ".png");
            ASSERT_EQ(0, snapshot(_dir.path(std::string("model.") + format), options, picture))
                << readBytes(_dir.path("stdout")) << readBytes(_dir.path("stderr"));
            std::vector<PixelClass> saved = pixelClasses(picture);
            // Has to stop the test on a mismatch, as the loop below indexes both vectors with one
            // counter.
            ASSERT_EQ(original.size(), saved.size());
            // The text format keeps six digits of every height: a band's
            // edge may move by a pixel here and there.
            int differing = 0;
            for (size_t i = 0; i < saved.size(); ++i) differing += saved[i] != original[i];
            // For 184320 pixels the limit is 368. A failure here does not end the test, so the
            // counts below still show which class gained or lost pixels.
            EXPECT_LE(differing, area / 500);
            std::array<int, NUM_CLASSES> counts = countClasses(saved);
            for (int c = 0; c < NUM_CLASSES; ++c)
                EXPECT_NEAR(originalCounts[c], counts[c], area / 500) << "class " << c;
        }
    }
}
