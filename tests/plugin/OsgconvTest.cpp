// The stock osgconv as a client of the plug-in: it lists the format, converts
// a model to the library's binary format and to Wavefront OBJ, and the
// binary file loads back as the same scene.
#include "KRMSceneLayout.h"
#include "MeshFileWriter.h"
#include "TestSupport.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/TriangleIndexFunctor>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/ClassInterface>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

namespace
{
    // A 4 x 4 grid rising in y; step t wets one more row than step t - 1.
    KRMModel risingWater(unsigned int steps)
    {
        return gridModel(4, 4, 0.5f, steps, [](int, int j, int t) { return j <= t + 1 ? 2.5f : 0.5f * j; });
    }

    CommandResult osgconv(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"osgconv"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProgram(argv, withVariables(currentEnvironment(),
                                              {"OSG_NOTIFY_LEVEL=", "OSG_LIBRARY_PATH=" KRM_LIBRARY_DIR}));
    }

    struct CornerCollector
    {
        const osg::Vec3Array* vertices = 0;
        std::vector<osg::Vec3>* corners = 0;
        void operator()(unsigned int a, unsigned int b, unsigned int c)
        {
            for (unsigned int i : {a, b, c}) corners->push_back(i < vertices->size() ? (*vertices)[i] : osg::Vec3());
        }
    };

    // The corners of every triangle a geode draws, in drawing order, and its
    // one colour: what an optimiser may rearrange but not change.
    struct Drawn
    {
        std::vector<osg::Vec3> corners;
        osg::Vec4ub colour;
    };

    Drawn drawn(osg::Node* node)
    {
        Drawn result;
        osg::Geode* geode = node ? node->asGeode() : 0;
        if (!geode) return result;
        for (unsigned int d = 0; d < geode->getNumDrawables(); ++d)
        {
            osg::Geometry* geometry = geode->getDrawable(d)->asGeometry();
            const osg::Vec3Array* vertices =
                geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : 0;
            if (!vertices) continue;
            osg::TriangleIndexFunctor<CornerCollector> triangles;
            triangles.vertices = vertices;
            triangles.corners = &result.corners;
            geometry->accept(triangles);
            const osg::Vec4ubArray* colours = dynamic_cast<const osg::Vec4ubArray*>(geometry->getColorArray());
            if (colours && !colours->empty()) result.colour = (*colours)[0];
        }
        return result;
    }

    // Root, bed geode and sequence of the shared layout, or null.
    osg::Sequence* sequenceOf(osg::Node* node, osg::Group** root)
    {
        *root = node ? node->asGroup() : 0;
        if (!*root || (*root)->getNumChildren() != 2) return 0;
        return KRMScene::getBedGeode(*root) ? KRMScene::getSequence(*root) : 0;
    }

    // Writes a model of the given steps as the source and converts it to the
    // target, both in the folder; false, with the tool's words, on failure.
    testing::AssertionResult convert(const TempDir& dir, const std::string& source, const std::string& target,
                                     unsigned int steps)
    {
        writeModelOrFail(dir.path(source), risingWater(steps));
        // Names with blanks and quotes: the tool gets each as one argument.
        CommandResult result = osgconv({dir.path(source), dir.path(target)});
        if (result.status != 0) return testing::AssertionFailure() << result.out << result.err;
        if (result.out.find("[KRM Loader]  " + std::to_string(steps) + " stages, loading") == std::string::npos)
            return testing::AssertionFailure() << "no progress line: " << result.out;
        return testing::AssertionSuccess();
    }

    size_t countLinesStartingWith(const std::string& path, const std::string& prefix)
    {
        std::ifstream in(path.c_str());
        size_t count = 0;
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, prefix.size(), prefix) == 0) ++count;
        return count;
    }
}

TEST(Osgconv, ListsTheFormat)
{
    CommandResult result = osgconv({"--formats"});
    EXPECT_EQ(0, result.status) << result.err;
    std::string all = result.out + result.err;
    EXPECT_NE(std::string::npos, all.find("ReaderWriter : Corvanne KRM Reader")) << all;
    // The column is as wide as the longest extension or option name.
    EXPECT_TRUE(std::regex_search(all, std::regex("\\.krm +KRM flood model result \\(netCDF\\)"))) << all;
    for (const char* option : {"full +build every time step at load", "stream +build each time step when",
                               "threads=<n> +threads that build the time steps",
                               "orient +read clockwise triangles \\(never water\\) as counter-clockwise",
                               "follow +show the time steps a model still writing appends"})
        EXPECT_TRUE(std::regex_search(all, std::regex(std::string("options +: ") + option))) << option << "\n" << all;
    EXPECT_NE(std::string::npos, all.find("features   : readObject readNode")) << all;
    EXPECT_TRUE(std::regex_search(all, std::regex("\\.nc +mesh model result: UGRID 1\\.0, ADCIRC or KRM layout"))) << all;
    for (const char* option : {"level=<name> +the water level \\(or depth\\) variable of a mesh file",
                               "bed=<name> +the bed variable of a mesh file"})
        EXPECT_TRUE(std::regex_search(all, std::regex(std::string("options +: ") + option))) << option << "\n" << all;
}

// A UGRID file of faces found by the registry through osgdb_nc.so, with no
// option, saved in the library's format and loaded back as the same scene.
TEST(Osgconv, ConvertsAUgridFileToBinary)
{
    TempDir dir;
    UgridChoice choice;
    choice.waterOnFaces = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(dir.path("run_map.nc"), ugridFile(smallMeshRun(), choice), &error)) << error;
    CommandResult result = osgconv({dir.path("run_map.nc"), dir.path("out.osgb")});
    ASSERT_EQ(0, result.status) << result.out << result.err;
    EXPECT_NE(result.out.find("[KRM Loader]  3 stages, loading"), std::string::npos) << result.out;

    osg::ref_ptr<osg::Node> original = osgDB::readRefNodeFile(dir.path("run_map.nc"));
    osg::ref_ptr<osg::Node> converted = osgDB::readRefNodeFile(dir.path("out.osgb"));
    osg::Group* originalRoot = 0;
    osg::Group* convertedRoot = 0;
    osg::Sequence* originalSequence = sequenceOf(original.get(), &originalRoot);
    osg::Sequence* convertedSequence = sequenceOf(converted.get(), &convertedRoot);
    ASSERT_NE(originalSequence, nullptr);
    ASSERT_NE(convertedSequence, nullptr);
    ASSERT_EQ(3u, convertedSequence->getNumChildren());
    EXPECT_EQ(drawn(KRMScene::getBedGeode(originalRoot)).corners, drawn(KRMScene::getBedGeode(convertedRoot)).corners);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(drawn(originalSequence->getChild(i)).corners, drawn(convertedSequence->getChild(i)).corners) << i;
}

TEST(Osgconv, ConvertsToBinaryThatLoadsBackAsTheSameScene)
{
    const unsigned int steps = 3;
    TempDir dir;
    ASSERT_TRUE(convert(dir, "flood model.krm", "it's.osgb", steps));

    osg::ref_ptr<osg::Node> original = osgDB::readRefNodeFile(dir.path("flood model.krm"));
    osg::ref_ptr<osg::Node> converted = osgDB::readRefNodeFile(dir.path("it's.osgb"));
    ASSERT_TRUE(original.valid());
    ASSERT_TRUE(converted.valid()) << "the .osgb file does not load";

    osg::Group* originalRoot = 0;
    osg::Group* convertedRoot = 0;
    osg::Sequence* originalSequence = sequenceOf(original.get(), &originalRoot);
    osg::Sequence* convertedSequence = sequenceOf(converted.get(), &convertedRoot);
    ASSERT_NE(originalSequence, nullptr);
    ASSERT_NE(convertedSequence, nullptr) << "the converted scene lost its layout";
    ASSERT_EQ(steps, convertedSequence->getNumChildren());

    Drawn bed = drawn(KRMScene::getBedGeode(originalRoot));
    Drawn convertedBed = drawn(KRMScene::getBedGeode(convertedRoot));
    EXPECT_FALSE(bed.corners.empty());
    EXPECT_EQ(bed.corners, convertedBed.corners);
    EXPECT_EQ(bed.colour, convertedBed.colour);
    for (unsigned int i = 0; i < steps; ++i)
    {
        SCOPED_TRACE(i);
        Drawn step = drawn(originalSequence->getChild(i));
        Drawn convertedStep = drawn(convertedSequence->getChild(i));
        EXPECT_FALSE(step.corners.empty());
        EXPECT_EQ(step.corners, convertedStep.corners);
        EXPECT_EQ(step.colour, convertedStep.colour);
    }

    // The animation plays as it did.
    expectPlaysAsLoaded(convertedSequence);
}

TEST(Osgconv, ConvertsToObjWithEveryStep)
{
    const unsigned int steps = 3;
    TempDir dir;
    ASSERT_TRUE(convert(dir, "model.krm", "model.obj", steps));

    osg::ref_ptr<osg::Node> original = osgDB::readRefNodeFile(dir.path("model.krm"));
    osg::Group* root = 0;
    osg::Sequence* sequence = sequenceOf(original.get(), &root);
    ASSERT_NE(sequence, nullptr);
    size_t triangles = drawn(KRMScene::getBedGeode(root)).corners.size() / 3;
    for (unsigned int i = 0; i < steps; ++i) triangles += drawn(sequence->getChild(i)).corners.size() / 3;

    // One object for the bed and one for each step, every triangle a face;
    // each surface writes all of its points.
    EXPECT_EQ(1 + steps, countLinesStartingWith(dir.path("model.obj"), "o "));
    EXPECT_EQ(triangles, countLinesStartingWith(dir.path("model.obj"), "f "));
    EXPECT_EQ(16u * (1 + steps), countLinesStartingWith(dir.path("model.obj"), "v "));
    EXPECT_EQ(1u, countLinesStartingWith(dir.path("model.obj"), "o Group_bedslope_"));
}

// The values the scene carries for other programs come back from both of the
// library's formats as they were: the origin of projected coordinates, the
// time of every step and its units. The text format writes six digits of a
// double (more with its "precision" option) and reads them back with a
// parser of its own; the origin is chosen to survive both.
namespace
{
    struct SceneValues
    {
        osg::Vec3d origin;
        std::vector<double> times;
        std::string units;
        osg::Vec3 firstCorner;
    };

    testing::AssertionResult readSceneValues(const std::string& path, SceneValues* values)
    {
        osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(path);
        osg::Group* root = 0;
        osg::Sequence* sequence = sequenceOf(node.get(), &root);
        if (!sequence) return testing::AssertionFailure() << path << ": no scene of the model's layout";
        if (!root->getUserValue("origin", values->origin)) return testing::AssertionFailure() << "no origin";
        const osg::UserDataContainer* data = sequence->getUserDataContainer();
        const osg::DoubleArray* array = data ? dynamic_cast<const osg::DoubleArray*>(data->getUserObject("time")) : 0;
        if (!array) return testing::AssertionFailure() << "no time array";
        values->times.assign(array->begin(), array->end());
        if (!sequence->getUserValue("time_units", values->units)) return testing::AssertionFailure() << "no units";
        Drawn bed = drawn(KRMScene::getBedGeode(root));
        if (bed.corners.empty()) return testing::AssertionFailure() << "no bed";
        values->firstCorner = bed.corners[0];
        return testing::AssertionSuccess();
    }

    // Two triangles over a 50.5 by 40.25 m rectangle whose lower-left corner,
    // point 0, is at (x0, y0), wet in every step.
    std::string projectedModelCdl(double x0, double y0, const std::vector<double>& times, const std::string& units)
    {
        std::ostringstream cdl;
        cdl.precision(17);
        cdl << "netcdf model {\ndimensions:\n  number_of_volumes = 2 ;\n  number_of_vertices = 3 ;\n"
            << "  number_of_points = 4 ;\n  number_of_timesteps = UNLIMITED ;\nvariables:\n"
            << "  double x(number_of_points) ;\n  double y(number_of_points) ;\n  float z(number_of_points) ;\n"
            << "  int volumes(number_of_volumes, number_of_vertices) ;\n"
            << "  double time(number_of_timesteps) ;\n    time:units = \"" << units << "\" ;\n"
            << "  float stage(number_of_timesteps, number_of_points) ;\ndata:\n"
            << "  x = " << x0 << ", " << x0 + 50.5 << ", " << x0 << ", " << x0 + 50.5 << " ;\n"
            << "  y = " << y0 << ", " << y0 << ", " << y0 + 40.25 << ", " << y0 + 40.25 << " ;\n"
            << "  z = 0, 0, 1, 1 ;\n  volumes = 0, 1, 3, 0, 3, 2 ;\n  time = ";
        for (size_t i = 0; i < times.size(); ++i) cdl << (i ? ", " : "") << times[i];
        cdl << " ;\n  stage = ";
        for (size_t i = 0; i < 4 * times.size(); ++i) cdl << (i ? ", " : "") << 2;
        cdl << " ;\n}\n";
        return cdl.str();
    }
}

TEST(Osgconv, SavedScenesKeepOriginTimesAndUnits)
{
    // Whole seconds and halves, as models write them, and one that is not.
    const std::vector<double> times = {0.125, 31539600.5, 315363600.25, 1234567.890123};
    const std::string units = "seconds since 2024-01-01 00:00:00";
    // Corners whose whole metres the text format reads back as written,
    // and ones it does not (6479300 comes back 6479300.0000000009).
    struct Placement { double x0, y0; };
    for (const Placement& p : {Placement{523456.789012, 6543210.987654}, Placement{-523456.5, 6479300.5},
                               Placement{16384.25, 9726910.75}, Placement{123.5, -2293770.0}})
    {
        SCOPED_TRACE(p.y0);
        TempDir dir;
        writeCdlOrFail(dir.path("model.krm"), projectedModelCdl(p.x0, p.y0, times, units));
        SceneValues model;
        ASSERT_TRUE(readSceneValues(dir.path("model.krm"), &model));
        // Whole metres at or below the mesh's lower-left corner, close to
        // it; the first corner drawn is point 0, the corner itself.
        EXPECT_EQ(0.0, model.origin.z());
        for (int k = 0; k < 2; ++k)
        {
            double corner = k == 0 ? p.x0 : p.y0;
            EXPECT_EQ(std::floor(model.origin[k]), model.origin[k]) << k;
            EXPECT_LE(model.origin[k], corner) << k;
            EXPECT_GT(model.origin[k], corner - 1000.0) << k;
            EXPECT_NEAR(corner, model.origin[k] + model.firstCorner[k], 1e-3) << k;
        }
        EXPECT_EQ(times, model.times);
        EXPECT_EQ(units, model.units);

        // The binary format keeps every double; the text format keeps the
        // origin, and with its precision option the times as models write
        // them (its parser is a little off for others).
        struct Case { const char* target; std::vector<std::string> options; size_t exactTimes; };
        const Case cases[] = {
            {"model.osgb", {}, times.size()},
            {"model.osgt", {}, 1},
            {"precise.osgt", {"-O", "precision 17"}, 3},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.target);
            std::vector<std::string> arguments = c.options;
            arguments.push_back(dir.path("model.krm"));
            arguments.push_back(dir.path(c.target));
            CommandResult result = osgconv(arguments);
            ASSERT_EQ(0, result.status) << result.out << result.err;
            SceneValues saved;
            ASSERT_TRUE(readSceneValues(dir.path(c.target), &saved));
            EXPECT_EQ(model.origin, saved.origin);
            EXPECT_EQ(model.units, saved.units);
            // The text format keeps six digits of a vertex too.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(model.firstCorner[k], saved.firstCorner[k], 1e-4) << k;
            ASSERT_EQ(model.times.size(), saved.times.size());
            for (size_t i = 0; i < model.times.size(); ++i)
            {
                if (i < c.exactTimes) EXPECT_EQ(model.times[i], saved.times[i]) << i;
                else EXPECT_NEAR(model.times[i], saved.times[i], 1e-5 * model.times[i]) << i;
            }
        }
    }
}

// A compact scene saved by osgconv loads back with every step drawing the
// same triangles, as runs of the one index array the bed draws: written
// once, however many steps draw from it.
TEST(Osgconv, SavedCompactSceneLoadsBackWithTheStepsRunsOfTheBedsTriangles)
{
    const unsigned int steps = 4;
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWater(steps));
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("full compact");
    osg::ref_ptr<osg::Node> original = osgDB::readRefNodeFile(dir.path("model.krm"), options.get());
    osg::Sequence* originalSequence = KRMScene::getSequence(original.get());
    ASSERT_TRUE(originalSequence);
    osgDB::ClassInterface classes;
    for (const char* target : {"model.osgb", "model.osgt"})
    {
        SCOPED_TRACE(target);
        CommandResult result = osgconv({"-O", "full compact", dir.path("model.krm"), dir.path(target)});
        ASSERT_EQ(0, result.status) << result.out << result.err;
        EXPECT_EQ(std::string::npos, result.err.find("Unsupported")) << result.err;
        osg::ref_ptr<osg::Node> converted = osgDB::readRefNodeFile(dir.path(target));
        osg::Sequence* sequence = KRMScene::getSequence(converted.get());
        osg::Geode* bed = KRMScene::getBedGeode(converted.get());
        ASSERT_TRUE(sequence && bed && bed->getNumDrawables()) << "the saved scene lost its layout";
        ASSERT_EQ(steps, sequence->getNumChildren());
        osg::Geometry* bedGeometry = bed->getDrawable(0)->asGeometry();
        ASSERT_TRUE(bedGeometry && bedGeometry->getNumPrimitiveSets() == 1);
        for (unsigned int t = 0; t < steps; ++t)
        {
            SCOPED_TRACE(t);
            osg::Geometry* expected = originalSequence->getChild(t)->asGeode()->getDrawable(0)->asGeometry();
            osg::Geometry* got = sequence->getChild(t)->asGeode()->getDrawable(0)->asGeometry();
            ASSERT_TRUE(expected && got && got->getNumPrimitiveSets() == 1);
            EXPECT_FALSE(triangleIndices(*expected).empty());
            EXPECT_EQ(triangleIndices(*expected), triangleIndices(*got));
            EXPECT_TRUE(dynamic_cast<osg::Vec2Array*>(got->getVertexArray()));
            const osg::PrimitiveSet* runs = got->getPrimitiveSet(0);
            EXPECT_EQ(std::string("KRMTriangleRuns"), runs->className());
            osg::Object* triangles = 0;
            ASSERT_TRUE(classes.getProperty(runs, "Triangles", triangles));
            EXPECT_EQ(bedGeometry->getPrimitiveSet(0), triangles) << "the bed's array, read once";
        }
    }
}

// A saved file's runs that reach past the bed's array are left out, drawn
// and read alike, and the rest of the step is as it was.
TEST(Osgconv, SavedCompactRunsPastTheTrianglesAreLeftOut)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWater(3));
    CommandResult result = osgconv({"-O", "full compact", dir.path("model.krm"), dir.path("model.osgt")});
    ASSERT_EQ(0, result.status) << result.out << result.err;
    std::ifstream in(dir.path("model.osgt").c_str());
    std::stringstream text;
    text << in.rdbuf();
    std::string saved = text.str();
    // The last step's runs: its first run kept, then one past the end and
    // one that starts inside and ends past it.
    const size_t runs = saved.rfind("krm::KRMTriangleRuns");
    ASSERT_NE(std::string::npos, runs);
    const size_t vector = saved.find("vector ", saved.find("Runs TRUE", runs));
    const size_t end = saved.find('}', vector);
    ASSERT_TRUE(vector != std::string::npos && end != std::string::npos);
    std::istringstream values(saved.substr(saved.find('{', vector) + 1));
    unsigned int first = 0, count = 0;
    ASSERT_TRUE(values >> first >> count);
    saved.replace(vector, end - vector, "vector 6 { " + std::to_string(first) + " " + std::to_string(count) +
                                            " 4000000000 6 45 4000000000 ");
    std::ofstream(dir.path("edited.osgt").c_str()) << saved;

    osg::ref_ptr<osg::Node> converted = osgDB::readRefNodeFile(dir.path("edited.osgt"));
    osg::Sequence* sequence = KRMScene::getSequence(converted.get());
    osg::Geode* bed = KRMScene::getBedGeode(converted.get());
    ASSERT_TRUE(sequence && bed && sequence->getNumChildren() == 3);
    const std::vector<GLuint> bedCorners = triangleIndices(*bed->getDrawable(0)->asGeometry());
    ASSERT_LE(first + count, bedCorners.size());
    osg::Geometry* step = sequence->getChild(2)->asGeode()->getDrawable(0)->asGeometry();
    const std::vector<GLuint> expected(bedCorners.begin() + first, bedCorners.begin() + first + count);
    EXPECT_EQ(expected, triangleIndices(*step));
    EXPECT_EQ(count, step->getPrimitiveSet(0)->getNumIndices());
    EXPECT_TRUE(step->getBoundingBox().valid());
}
