// The generator as a user runs it: its command line, and the model it
// writes, read back through netCDF and through the real registry loading
// the real plug-in (OSG_LIBRARY_PATH).
#include "KRMSceneLayout.h"
#include "TestSupport.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Sequence>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
    const double DAM_FOOT = 600.0;   // the reservoir lies west of this x at the start

    // The generator on the table's arguments, then the output file.
    CommandResult runGenerator(const std::string& arguments, const std::string& path,
                               const std::string& dir = std::string())
    {
        // The program goes first and the path last, as the positional argument. An empty path adds
        // nothing, so that a table row can name its own output file, several or none.
        std::vector<std::string> argv = words(arguments);
        argv.insert(argv.begin(), MAKE_DEMO_MODEL);
        if (!path.empty()) argv.push_back(path);
        return runProgram(argv, currentEnvironment(), -1.0, dir);
    }

    bool exists(const std::string& path)
    {
        return std::ifstream(path.c_str()).good();
    }

    // The model file as netCDF holds it.
    struct ModelFile
    {
        bool ok = false;
        size_t npoints = 0, nvolumes = 0, nvertices = 0, ntimesteps = 0;
        bool timeUnlimited = false;
        std::vector<float> x, y, z, time;
        std::vector<int> volumes;
        std::vector<std::vector<float> > stage;
        std::map<std::string, std::string> units;   // variable -> its units attribute
    };

    // Once a call fails, ok stays false and the later && chains make no further netCDF reads; the
    // file is still closed and what was read so far is returned. A missing units attribute is no
    // failure, it just leaves no entry in units.
    ModelFile readModelFile(const std::string& path)
    {
        ModelFile file;
        int ncid = -1;
        if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return file;
        bool ok = true;
        // Gives 0 for a dimension that is missing, so the arrays sized from it stay empty.
        auto dimension = [&](const char* name) {
            int id = -1;
            size_t length = 0;
            ok = ok && nc_inq_dimid(ncid, name, &id) == NC_NOERR && nc_inq_dimlen(ncid, id, &length) == NC_NOERR;
            return length;
        };
        file.npoints = dimension("number_of_points");
        file.nvolumes = dimension("number_of_volumes");
        file.nvertices = dimension("number_of_vertices");
        file.ntimesteps = dimension("number_of_timesteps");
        // The two start values differ so that a file with neither an unlimited dimension nor this
        // time dimension does not compare as equal.
        int unlimited = -1, timeDim = -2;
        nc_inq_unlimdim(ncid, &unlimited);
        nc_inq_dimid(ncid, "number_of_timesteps", &timeDim);
        file.timeUnlimited = unlimited == timeDim;

        // Sizes the array from the dimensions read above, so those must come first. A count of 0
        // only checks that the variable exists, since there is no buffer to read into.
        auto floats = [&](const char* name, std::vector<float>& values, size_t count) {
            int id = -1;
            values.resize(count);
            ok = ok && nc_inq_varid(ncid, name, &id) == NC_NOERR &&
                 (count == 0 || nc_get_var_float(ncid, id, values.data()) == NC_NOERR);
            // netCDF does not end attribute text with a null, so the string is built from the
            // length; text of 256 characters or more is left out.
            char text[256] = "";
            size_t length = 0;
            if (ok && nc_inq_attlen(ncid, id, "units", &length) == NC_NOERR && length < sizeof text &&
                nc_get_att_text(ncid, id, "units", text) == NC_NOERR)
                file.units[name] = std::string(text, length);
        };
        floats("x", file.x, file.npoints);
        floats("y", file.y, file.npoints);
        floats("z", file.z, file.npoints);
        floats("time", file.time, file.ntimesteps);
        std::vector<float> stage;
        floats("stage", stage, file.ntimesteps * file.npoints);
        // The stage comes as one flat array, a row of points per step. With 1148 points, step 2
        // covers values 2296 to 3443.
        for (size_t t = 0; ok && t < file.ntimesteps; ++t)
            file.stage.emplace_back(stage.begin() + t * file.npoints, stage.begin() + (t + 1) * file.npoints);

        int id = -1;
        file.volumes.resize(file.nvolumes * file.nvertices);
        // Three or so indices per triangle lie one after the other here, nvertices to each; their
        // range is not checked until the layout test uses them.
        ok = ok && nc_inq_varid(ncid, "volumes", &id) == NC_NOERR &&
             (file.volumes.empty() || nc_get_var_int(ncid, id, file.volumes.data()) == NC_NOERR);
        nc_close(ncid);
        file.ok = ok;
        return file;
    }

    // What one geode of the scene draws: its points and its triangles.
    struct Drawn
    {
        std::vector<osg::Vec3> vertices;
        std::vector<GLuint> indices;
        size_t getNumTriangles() const { return indices.size() / 3; }
        // The checked at() makes a bad index throw instead of reading past the arrays.
        osg::Vec3 getCorner(size_t triangle, int corner) const { return vertices.at(indices.at(3 * triangle + corner)); }
    };

    // Merges all geometries of the geode into one list. A null node or one that is no geode fails
    // the test but still returns an empty result; a geode without drawables is accepted and gives
    // no triangles.
    Drawn getDrawn(osg::Node* node)
    {
        Drawn drawn;
        osg::Geode* geode = node ? node->asGeode() : 0;
        EXPECT_NE(geode, nullptr);
        for (unsigned int d = 0; geode && d < geode->getNumDrawables(); ++d)
        {
            osg::Geometry* geometry = geode->getDrawable(d)->asGeometry();
            if (!geometry) continue;
            const osg::Vec3Array* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
            if (!vertices) continue;
            // Each geometry counts its vertices from 0, so its indices are shifted by the vertices
            // already collected: after 100 vertices, index 2 becomes 102.
            GLuint first = static_cast<GLuint>(drawn.vertices.size());
            drawn.vertices.insert(drawn.vertices.end(), vertices->begin(), vertices->end());
            for (GLuint index : triangleIndices(*geometry)) drawn.indices.push_back(first + index);
        }
        return drawn;
    }

    // One run of the generator: its command line and the mesh size that must come out of it.
    struct Settings
    {
        int cells, steps;
        double duration;
        std::string arguments() const
        {
            std::ostringstream text;
            text << "--cells " << cells << " --steps " << steps << " --duration " << duration;
            return text.str();
        }
        // The valley is 2400 by 1600, so two thirds as many cells across keep them nearly square.
        // 40 cells give 26.67, rounded to 27; 10 give 7, and 11 give 7.33, also 7.
        size_t cellsAcross() const { return static_cast<size_t>(std::lround(cells * 2.0 / 3.0)); }
        // A grid has one more line of points than cells each way: 40 cells give 41 * 28 = 1148
        // points, and 2 * 40 * 27 = 2160 triangles.
        size_t points() const { return (cells + 1) * (cellsAcross() + 1); }
        size_t triangles() const { return 2 * cells * cellsAcross(); }
    };
}

TEST(DemoModelTest, CommandLineRefusals)
{
    // An empty message marks a request for help, which must also exit with 1 and write no file.
    struct Case { const char* arguments; const char* message; };
    // 99999999999 does not fit a 32-bit int and 1e999 does not fit a double; both must be reported
    // as not a number, not as out of range. The messages are only the start of what is printed.
    const Case cases[] = {
        {"-h", ""},
        {"--help", ""},
        {"--help out.krm", ""},
        {"", "no output file"},
        {"--cells", "--cells needs a value"},
        {"out.krm --steps", "--steps needs a value"},
        {"--cells ten out.krm", "--cells: not a number: ten"},
        {"--cells 40x out.krm", "--cells: not a number: 40x"},
        {"--cells '' out.krm", "--cells: not a number"},
        {"--cells 99999999999 out.krm", "--cells: not a number"},
        {"--cells 9 out.krm", "cells must be from 10 to 1000"},
        {"--cells 1001 out.krm", "cells must be from 10 to 1000"},
        {"--steps 0 out.krm", "steps must be from 1 to 10000"},
        {"--steps -5 out.krm", "steps must be from 1 to 10000"},
        {"--duration 0 out.krm", "duration must be above 0"},
        {"--duration -60 out.krm", "duration must be above 0"},
        {"--duration 86401 out.krm", "duration must be above 0"},
        {"--duration nan out.krm", "--duration: not a number: nan"},
        {"--duration inf out.krm", "--duration: not a number: inf"},
        {"--duration 1e999 out.krm", "--duration: not a number: 1e999"},
        {"--frobnicate out.krm", "unknown option --frobnicate"},
        {"-c 40 out.krm", "unknown option -c"},
        {"out.krm other.krm", "more than one output file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        TempDir dir;
        // No path is passed, because the rows carry their own file names; each row gets a fresh
        // directory so that no file is left from the one before.
        CommandResult result = runGenerator(c.arguments, "", dir.path());
        EXPECT_EQ(result.status, 1);
        bool help = *c.message == '\0';
        // Help goes to standard output; a refusal names its reason first, then the usage.
        const std::string& usage = help ? result.out : result.err;
        EXPECT_NE(usage.find("Usage: "), std::string::npos) << usage;
        EXPECT_NE(usage.find("--cells N"), std::string::npos) << usage;
        EXPECT_EQ(help ? result.err : result.out, "");
        if (!help)
        {
            // The reason must follow the first ": " directly, so only a single prefix may precede
            // it. If the reason is absent, find gives npos, which never equals the right side,
            // even where ": " is absent too.
            EXPECT_EQ(result.err.find(c.message), result.err.find(": ") + 2) << result.err;
        }
        EXPECT_FALSE(exists(dir.path("out.krm")));
        EXPECT_FALSE(exists(dir.path("other.krm")));
    }
}

TEST(DemoModelTest, UnwritableOutputFails)
{
    TempDir dir;
    // Two ways to fail: a file below a directory that does not exist, and a path that is itself a
    // directory.
    for (std::string path : {dir.path("missing/out.krm"), dir.path()})
    {
        SCOPED_TRACE(path);
        CommandResult result = runGenerator("--cells 10 --steps 2", path);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(path + ": "), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // The generator must not create the missing directory on its way to failing.
    EXPECT_FALSE(exists(dir.path("missing")));
}

// What the file holds, for a few sizes: the mesh over the whole valley,
// facing up, the times of the steps, and stage never below the bed, with
// dry points written exactly at it.
TEST(DemoModelTest, FileLayout)
{
    // Besides an ordinary size, these take the limits the refusals leave open: 10 cells, 1 step,
    // and 86400 s, one below the refused 86401.
    const Settings cases[] = {{40, 12, 300.0}, {10, 1, 1.0}, {11, 3, 86400.0}};
    for (const Settings& s : cases)
    {
        SCOPED_TRACE(s.arguments());
        TempDir dir;
        CommandResult result = runGenerator(s.arguments(), dir.path("model.krm"));
        ASSERT_EQ(result.status, 0) << result.err;
        std::ostringstream summary;
        summary << dir.path("model.krm") << ": " << s.points() << " points, " << s.triangles() << " triangles, "
                << s.steps << " time steps";
        // The summary must open the output; more text may follow it.
        EXPECT_EQ(result.out.find(summary.str()), 0u) << result.out;
        EXPECT_EQ(result.err, "");

        ModelFile file = readModelFile(dir.path("model.krm"));
        // Fatal, because the checks below index straight into the arrays.
        ASSERT_TRUE(file.ok);
        EXPECT_EQ(file.npoints, s.points());
        EXPECT_EQ(file.nvolumes, s.triangles());
        EXPECT_EQ(file.nvertices, 3u);
        EXPECT_EQ(file.ntimesteps, static_cast<size_t>(s.steps));
        EXPECT_TRUE(file.timeUnlimited);
        for (const char* variable : {"x", "y", "z", "stage"}) EXPECT_EQ(file.units[variable], "m") << variable;
        EXPECT_EQ(file.units["time"], "s");

        EXPECT_EQ(*std::min_element(file.x.begin(), file.x.end()), 0.0f);
        EXPECT_EQ(*std::max_element(file.x.begin(), file.x.end()), 2400.0f);
        EXPECT_EQ(*std::min_element(file.y.begin(), file.y.end()), 0.0f);
        EXPECT_EQ(*std::max_element(file.y.begin(), file.y.end()), 1600.0f);

        // Every triangle counter-clockwise seen from above: its normal points up.
        for (size_t q = 0; q < file.nvolumes; ++q)
        {
            const int* corner = &file.volumes[3 * q];
            // Fatal as well: the corners index x and y in the next lines.
            ASSERT_TRUE(std::all_of(corner, corner + 3, [&](int k) { return k >= 0 && static_cast<size_t>(k) < file.npoints; }));
            float e1x = file.x[corner[1]] - file.x[corner[0]], e1y = file.y[corner[1]] - file.y[corner[0]];
            float e2x = file.x[corner[2]] - file.x[corner[1]], e2y = file.y[corner[2]] - file.y[corner[1]];
            // The cross product of two successive edges. Corners (0,0), (60,0), (0,60) give edges
            // (60,0) and (-60,60), so 60 * 60 - 0 * -60 = 3600. The opposite winding gives a
            // negative value and a triangle without area gives 0, and both fail.
            ASSERT_GT(e1x * e2y - e1y * e2x, 0.0f) << "triangle " << q;
        }

        EXPECT_EQ(file.time.front(), 0.0f);
        // A single step is both first and last, so its time is 0 whatever the duration.
        EXPECT_EQ(file.time.back(), s.steps > 1 ? static_cast<float>(s.duration) : 0.0f);
        for (size_t t = 1; t < file.time.size(); ++t) EXPECT_GT(file.time[t], file.time[t - 1]);

        for (size_t t = 0; t < file.stage.size(); ++t)
        {
            size_t wet = 0;
            for (size_t p = 0; p < file.npoints; ++p)
            {
                float depth = file.stage[t][p] - file.z[p];
                // A dry point's stage equals its bed, so the difference is exactly 0. Water below
                // the bed fails here, and so does a film of 0.0099 or thinner.
                ASSERT_TRUE(depth == 0.0f || depth > 0.0099f) << "step " << t << " point " << p << " depth " << depth;
                if (depth > 0.0f) ++wet;
                if (t == 0 && depth > 0.0f)
                {
                    // At the first step water may stand only in the reservoir.
                    EXPECT_LT(file.x[p], DAM_FOOT) << "point " << p;
                }
            }
            EXPECT_GT(wet, 0u) << "step " << t;
        }
    }
}

// The model as the plug-in shows it: a bed with relief facing up, and water
// that starts in the reservoir, runs down the valley and falls again.
TEST(DemoModelTest, TheRegistryShowsTheFlood)
{
    const Settings s = {40, 24, 900.0};
    TempDir dir;
    CommandResult result = runGenerator(s.arguments(), dir.path("model.krm"));
    ASSERT_EQ(result.status, 0) << result.err;

    QuietLoad load = loadQuietly(dir.path("model.krm"));
    osg::ref_ptr<osg::Node> node = load.node;
    std::string progress = load.out;
    ASSERT_TRUE(node.valid()) << "no plug-in for krm below OSG_LIBRARY_PATH?";
    EXPECT_NE(progress.find("finished loading"), std::string::npos) << progress;

    osg::Group* root = node->asGroup();
    ASSERT_NE(root, nullptr);
    // The bed comes first, then the sequence with one child per time step.
    ASSERT_EQ(root->getNumChildren(), 2u);
    EXPECT_EQ(root->getChild(0)->getName(), "bedslope");
    osg::Sequence* sequence = KRMScene::getSequence(root);
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->getNumChildren(), static_cast<unsigned int>(s.steps));

    Drawn bed = getDrawn(KRMScene::getBedGeode(root));
    ASSERT_EQ(bed.getNumTriangles(), s.triangles());
    // Starting from the opposite infinities lets the first corner set both bounds.
    float low = HUGE_VALF, high = -HUGE_VALF;
    for (size_t q = 0; q < bed.getNumTriangles(); ++q)
    {
        osg::Vec3 p0 = bed.getCorner(q, 0), p1 = bed.getCorner(q, 1), p2 = bed.getCorner(q, 2);
        osg::Vec3 normal = (p1 - p0) ^ (p2 - p1);
        normal.normalize();
        // Normalizing keeps the sign, and a triangle without area keeps a zero normal, so it fails
        // too.
        ASSERT_GT(normal.z(), 0.0f) << "bed triangle " << q;
        for (const osg::Vec3& p : {p0, p1, p2})
        {
            low = std::min(low, p.z());
            high = std::max(high, p.z());
        }
    }
    EXPECT_GT(high - low, 100.0f) << "a valley with visible relief";

    // Water triangles per step, and how far down the valley they reach.
    std::vector<size_t> wet;
    std::vector<float> reach;
    for (unsigned int t = 0; t < sequence->getNumChildren(); ++t)
    {
        Drawn water = getDrawn(sequence->getChild(t));
        // Starts at the valley's western edge, x = 0, so a step without water triangles reports no
        // reach.
        float furthest = 0.0f;
        for (size_t q = 0; q < water.getNumTriangles(); ++q)
            for (int k = 0; k < 3; ++k) furthest = std::max(furthest, water.getCorner(q, k).x());
        wet.push_back(water.getNumTriangles());
        reach.push_back(furthest);
    }
    EXPECT_GT(wet[0], 0u);
    // The 60 is the mean width of a column, 2400 / 40: the drawn surface may run slightly past the
    // dam's foot, but by less than that.
    EXPECT_LT(reach[0], DAM_FOOT + 60.0f) << "the full reservoir behind the dam";
    // Growth is asked of steps 1 to 3 only, each against the one before, since the flood has to
    // fall again later.
    for (unsigned int t = 1; t < 4; ++t)
    {
        EXPECT_GT(wet[t], wet[t - 1]) << "the flood spreads at step " << t;
        EXPECT_GT(reach[t], reach[t - 1]) << "the front advances at step " << t;
    }
    size_t peak = *std::max_element(wet.begin(), wet.end());
    EXPECT_GT(peak, 2 * wet[0]);
    EXPECT_GT(reach.back(), 2000.0f) << "the flood reaches the lower valley";
    // Being strictly below the peak also means that the peak is not at the last step.
    EXPECT_LT(wet.back(), peak) << "the flood falls again";
    EXPECT_GT(wet.back(), 0u) << "water stays ponded";
}

TEST(DemoModelTest, SameSettingsSameFile)
{
    TempDir dir;
    // The two runs differ only in the output name, so neither that name nor anything else that
    // changes between runs may reach the file.
    for (const char* name : {"a.krm", "b.krm"})
        ASSERT_EQ(runGenerator("--cells 30 --steps 5", dir.path(name)).status, 0);
    std::string a = readBytes(dir.path("a.krm"));
    // Two empty files would compare equal as well.
    EXPECT_GT(a.size(), 0u);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print both binary files into the
    // test log.
    EXPECT_TRUE(a == readBytes(dir.path("b.krm")));
}
