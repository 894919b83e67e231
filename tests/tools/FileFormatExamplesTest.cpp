// The examples of docs/FILE-FORMAT.md, as a modeller would use them: the CDL
// taken from the page itself and made into a model by ncgen in every format,
// and the C writer run as a program; both read back through the real
// registry loading the real plug-in (OSG_LIBRARY_PATH).
#include "KRMSceneLayout.h"
#include "TestSupport.h"

#include <osg/Array>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // The fenced CDL block of a Markdown text that defines the netCDF file
    // of that name, or empty; blocks counts those of the name.
    std::string cdlBlock(const std::string& markdown, int* blocks, const std::string& name = "river")
    {
        const std::string open = "```cdl\n", close = "\n```";
        *blocks = 0;
        std::string block;
        for (size_t at = markdown.find(open); at != std::string::npos; at = markdown.find(open, at + 1))
        {
            size_t begin = at + open.size();
            size_t end = markdown.find(close, begin);
            if (end == std::string::npos) break;
            const std::string header = "netcdf " + name + " {";
            if (markdown.compare(begin, header.size(), header) != 0) continue;
            ++*blocks;
            block = markdown.substr(begin, end - begin + 1);
        }
        return block;
    }

    // What a loaded model shows another program.
    struct Loaded
    {
        // Holds the whole scene, so that tests can walk it again after load() has returned.
        osg::ref_ptr<osg::Node> scene;
        osg::Vec3d origin;
        std::vector<double> times;
        std::string units;
        std::vector<size_t> triangles;   // of every step
    };

    // Reads the file through the registry and fills the struct field by field, stopping with a
    // reason at the first missing part; fields set before that keep their values. The triangle
    // counts are appended, not replaced, so each call needs a fresh Loaded.
    testing::AssertionResult load(const std::string& path, Loaded* loaded, const std::string& options = "")
    {
        osg::ref_ptr<osgDB::Options> optionString = new osgDB::Options(options);
        loaded->scene = osgDB::readRefNodeFile(path, optionString.get());
        osg::Group* root = loaded->scene.valid() ? loaded->scene->asGroup() : 0;
        if (!root || root->getNumChildren() != 2) return testing::AssertionFailure() << path << " does not load";
        osg::Sequence* sequence = KRMScene::getSequence(root);
        if (!sequence) return testing::AssertionFailure() << "no sequence";
        if (!root->getUserValue("origin", loaded->origin)) return testing::AssertionFailure() << "no origin";
        const osg::UserDataContainer* data = sequence->getUserDataContainer();
        // The times hang on the sequence as a user object found by its name. A missing object and
        // one of another array type both end as null here and are reported the same way.
        const osg::DoubleArray* times = data ? dynamic_cast<const osg::DoubleArray*>(data->getUserObject("time")) : 0;
        if (!times) return testing::AssertionFailure() << "no times";
        loaded->times.assign(times->begin(), times->end());
        // The result is not checked: without the value the units stay empty, and it is the
        // caller's comparison that fails.
        sequence->getUserValue("time_units", loaded->units);
        std::vector<Surface> surfaces = drawnScene(loaded->scene.get());
        // Surface 0 is not a step, so counting starts at 1 and triangles[0] belongs to the first
        // step. Three indices make a triangle: 24 indices count as 8.
        for (size_t s = 1; s < surfaces.size(); ++s) loaded->triangles.push_back(surfaces[s].indices.size() / 3);
        return testing::AssertionSuccess();
    }
}

TEST(FileFormatExamples, TheCdlOfThePageIsAModelInEveryFormat)
{
    int blocks = 0;
    std::string cdl = cdlBlock(readBytes(FILE_FORMAT_DOC), &blocks);
    ASSERT_EQ(1, blocks) << "the page should hold one CDL example of a .krm file";
    for (const char* kind : {"nc3", "nc6", "nc5", "nc4", "nc7"})
    {
        SCOPED_TRACE(kind);
        TempDir dir;
        writeCdlOrFail(dir.path("river.krm"), cdl, kind);
        NotifyCapture notes;
        Loaded model;
        ASSERT_TRUE(load(dir.path("river.krm"), &model));
        EXPECT_TRUE(notes.at(osg::WARN).empty()) << notes.all();
        // As the page says: the origin, the times, the wet triangles.
        EXPECT_EQ(osg::Vec3d(500000.0, 6000000.0, 0.0), model.origin);
        EXPECT_EQ(std::vector<double>({0.0, 600.0, 1200.0}), model.times);
        EXPECT_EQ("seconds since 2024-06-01 00:00:00", model.units);
        EXPECT_EQ(std::vector<size_t>({4, 8, 8}), model.triangles);
    }
}

// The page's example written clockwise: the line the page shows, no water,
// and with the option the scene of the example as it is.
TEST(FileFormatExamples, TheCdlWrittenClockwiseIsTurnedUpByTheOption)
{
    int blocks = 0;
    // The whole page is kept, not just its CDL, because the warning is looked up in it further
    // down.
    const std::string page = readBytes(FILE_FORMAT_DOC);
    std::string cdl = cdlBlock(page, &blocks);
    const std::string key = "    volumes = ";
    // Searching from "data:" passes over an earlier mention of the name among the declarations. If
    // either text is missing, the result is npos and the assertion below stops the test.
    size_t begin = cdl.find(key, cdl.find("data:"));
    ASSERT_NE(begin, std::string::npos);
    begin += key.size();
    size_t end = cdl.find(';', begin);
    std::istringstream numbers(cdl.substr(begin, end - begin));
    std::vector<std::string> corners;
    for (std::string corner; std::getline(numbers, corner, ',');) corners.push_back(corner);
    // 24 corners are eight triangles. The swap below reads one element ahead at every second
    // corner, so the count has to be a multiple of three.
    ASSERT_EQ(corners.size(), 24u);
    std::string clockwise;
    // Swaps the second and third corner of each triangle, which reverses its winding and keeps its
    // first corner: positions 0 1 2 3 4 5 are read as 0 2 1 3 5 4.
    for (size_t i = 0; i < corners.size(); ++i)
        clockwise += (i ? "," : "") + corners[i % 3 == 1 ? i + 1 : i % 3 == 2 ? i - 1 : i];
    std::string turned = cdl.substr(0, begin) + clockwise + cdl.substr(end);

    TempDir dir;
    writeCdlOrFail(dir.path("river.krm"), cdl);
    writeCdlOrFail(dir.path("model.krm"), turned);
    Loaded original, plain, oriented;
    ASSERT_TRUE(load(dir.path("river.krm"), &original));
    {
        // This capture lives in its own block, so it is gone before the next one is set up for the
        // load with the option.
        NotifyCapture notes;
        ASSERT_TRUE(load(dir.path("model.krm"), &plain));
        ASSERT_EQ(notes.at(osg::WARN).size(), 1u) << notes.all();
        std::string line = notes.at(osg::WARN)[0];
        // The temporary directory is not part of what the page prints, so the line must start with
        // it and it is cut off before the comparison.
        ASSERT_EQ(line.compare(0, dir.path("").size(), dir.path("")), 0) << line;
        line.erase(0, dir.path("").size());
        // The line breaks on both sides demand a whole line of the page; a match inside a longer
        // line does not count.
        EXPECT_NE(page.find("\n" + line + "\n"), std::string::npos) << "the page shows the line: " << line;
    }
    // The steps are still there, one entry for each of the three times, but none of them has a
    // triangle.
    EXPECT_EQ(std::vector<size_t>({0, 0, 0}), plain.triangles);
    NotifyCapture notes;
    ASSERT_TRUE(load(dir.path("model.krm"), &oriented, "orient"));
    EXPECT_TRUE(notes.at(osg::WARN).empty()) << notes.all();
    EXPECT_TRUE(drawnScene(oriented.scene.get()) == drawnScene(original.scene.get()));
}

// The page's UGRID and ADCIRC examples, in the formats netCDF writes: the
// quadrilateral split along its shorter diagonal, the depth negated, the
// dry node at its bed.
TEST(FileFormatExamples, TheUgridAndAdcircExamplesOpen)
{
    const std::string page = readBytes(FILE_FORMAT_DOC);
    for (const char* name : {"mesh", "fort63"})
    {
        int blocks = 0;
        const std::string cdl = cdlBlock(page, &blocks, name);
        ASSERT_EQ(1, blocks) << name;
        for (const char* kind : {"nc4", "nc3", "nc5"})
        {
            SCOPED_TRACE(std::string(name) + " " + kind);
            TempDir dir;
            writeCdlOrFail(dir.path("run.nc"), cdl, kind);
            NotifyCapture notes;
            Loaded model;
            ASSERT_TRUE(load(dir.path("run.nc"), &model));
            EXPECT_TRUE(notes.at(osg::WARN).empty()) << notes.all();
            EXPECT_EQ(std::vector<double>({0.0, 3600.0, 7200.0}), model.times);
            EXPECT_EQ("seconds since 2000-01-01 00:00:00", model.units);
            std::vector<Surface> surfaces = drawnScene(model.scene.get());
            ASSERT_EQ(surfaces.size(), 4u);
            EXPECT_EQ(surfaces[0].indices, std::vector<GLuint>({0, 1, 3, 1, 4, 3, 1, 2, 5, 1, 5, 4}));
            EXPECT_FLOAT_EQ(surfaces[0].vertices[4].z(), -2.2f);
            EXPECT_FLOAT_EQ(surfaces[1].vertices[2].z(), -3.0f) << "dry, at the bed";
            EXPECT_FLOAT_EQ(surfaces[3].vertices[4].z(), 0.3f);
        }
    }
}

TEST(FileFormatExamples, TheStepByStepWriterWritesAModel)
{
    // An empty string means that no step count is passed, and the writer then makes 12 steps.
    struct Case { std::string steps; size_t expected; };
    for (const Case& c : {Case{"", 12}, Case{"1", 1}, Case{"40", 40}})
    {
        SCOPED_TRACE(c.expected);
        TempDir dir;
        std::vector<std::string> argv = {WRITE_MODEL_STEP_BY_STEP, dir.path("run.krm")};
        for (const std::string& word : words(c.steps)) argv.push_back(word);
        CommandResult run = runProgram(argv);
        ASSERT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ("", run.out + run.err);
        NotifyCapture notes;
        Loaded model;
        ASSERT_TRUE(load(dir.path("run.krm"), &model));
        EXPECT_TRUE(notes.at(osg::WARN).empty()) << notes.all();

        // Projected coordinates: whole metres at or below the south-west
        // corner (431250, 5762500), close to it.
        EXPECT_EQ(431250.0, model.origin.x());
        // Together these three lines allow only whole numbers from 5762401 to 5762500.
        EXPECT_LE(model.origin.y(), 5762500.0);
        EXPECT_GT(model.origin.y(), 5762400.0);
        EXPECT_EQ(std::floor(model.origin.y()), model.origin.y());
        EXPECT_EQ("seconds since 2024-06-01 06:00:00", model.units);
        ASSERT_EQ(c.expected, model.times.size());
        // Steps are 300 s apart, so step 2 is at 600. These products are whole numbers a double
        // holds exactly, which is why exact comparison works.
        for (size_t t = 0; t < model.times.size(); ++t) EXPECT_EQ(300.0 * t, model.times[t]) << t;

        // The water rises over the valley: every step wets more of it, the
        // last all of it (2 * 20 * 10 triangles).
        ASSERT_EQ(c.expected, model.triangles.size());
        EXPECT_GT(model.triangles.front(), 0u);
        // Equal neighbours are accepted. With a single step the loop does not run, and that step
        // must already have all 400 triangles.
        for (size_t t = 1; t < model.triangles.size(); ++t)
            EXPECT_GE(model.triangles[t], model.triangles[t - 1]) << t;
        EXPECT_EQ(400u, model.triangles.back());
    }

    // A bad command line is refused and writes nothing.
    for (const std::string& arguments : {std::string(""), std::string("'{dir}/run.krm' 0"),
                                         std::string("'{dir}/run.krm' 3 4"), std::string("'{dir}/none/run.krm'")})
    {
        SCOPED_TRACE(arguments);
        TempDir dir;
        std::string line = arguments;
        // Puts the directory of this round in place of the marker, which the list above cannot
        // know yet. The cases are no arguments, zero steps, one argument too many and a directory
        // that does not exist.
        for (size_t at = line.find("{dir}"); at != std::string::npos; at = line.find("{dir}"))
            line.replace(at, 5, dir.path());
        std::vector<std::string> argv = {WRITE_MODEL_STEP_BY_STEP};
        for (const std::string& word : words(line)) argv.push_back(word);
        CommandResult run = runProgram(argv);
        EXPECT_EQ(1, run.status);
        EXPECT_NE("", run.err);
        // Reading a file that was not written is expected to give an empty text here, so an empty
        // file would pass as well.
        EXPECT_EQ("", readBytes(dir.path("run.krm")));
    }
}

// -h and --help print the usage and write nothing: no model named "-h".
TEST(FileFormatExamples, TheWritersPrintTheirUsageForHelp)
{
    std::vector<std::string> programs = {WRITE_MODEL_STEP_BY_STEP};
#ifdef WRITE_TEST_MODEL
    programs.push_back(WRITE_TEST_MODEL);
#endif
    for (const std::string& program : programs)
        for (const std::string& help : {std::string("-h"), std::string("--help")})
        {
            SCOPED_TRACE(program + " " + help);
            TempDir dir;
            CommandResult run = runProgram({program, help}, currentEnvironment(), -1.0, dir.path());
            EXPECT_EQ(0, run.status);
            EXPECT_EQ(0u, run.out.find("usage: " + program + " ")) << run.out;
            EXPECT_NE(std::string::npos, run.out.find("output.krm")) << run.out;
            EXPECT_EQ("", run.err);
            EXPECT_EQ("", readBytes(dir.path(help)));
        }
}
