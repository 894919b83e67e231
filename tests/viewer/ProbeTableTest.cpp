// KRMViewer writing the probes' table without a window, as a process: the
// series of a small projected model whose values are known by hand, and the
// refusals, each one line and status 1 with nothing written.
#include "MeshFileWriter.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include <map>
#include <sstream>

namespace
{
    // Both the program to start and the prefix of its messages, which the expected last lines
    // below repeat.
    const std::string APP = KRM_VIEWER;

    // A 4 m square far from the origin (as a projected mesh is), split into
    // the triangles P0 P1 P3 and P1 P2 P3, beds 1 2 4 3; P0 dry at step 2,
    // P2 missing there, every stage missing at step 3.
    // Another run's times and a mesh moved along x are given as CDL.
    std::string squareCdl(const std::string& timeUnits, const std::string& times = "0, 1800, 3600",
                          const std::string& x = "512000, 512004, 512004, 512000")
    {
        std::ostringstream out;
        out << "netcdf square {\ndimensions:\n  number_of_volumes = 2 ;\n  number_of_vertices = 3 ;\n"
            << "  number_of_points = 4 ;\n  number_of_timesteps = UNLIMITED ;\nvariables:\n"
            << "  double x(number_of_points) ;\n  double y(number_of_points) ;\n"
            << "  float z(number_of_points) ;\n  int volumes(number_of_volumes, number_of_vertices) ;\n"
            << "  double time(number_of_timesteps) ;\n"
            << (timeUnits.empty() ? "" : "    time:units = \"" + timeUnits + "\" ;\n")
            << "  float stage(number_of_timesteps, number_of_points) ;\n    stage:_FillValue = -9999.f ;\n"
            << "data:\n  x = " << x << " ;\n  y = 6201000, 6201000, 6201004, 6201004 ;\n"
            << "  z = 1, 2, 4, 3 ;\n  volumes = 0, 1, 3, 1, 2, 3 ;\n  time = " << times << " ;\n"
            << "  stage = 2, 4, 6, 3, 0.5, 2, _, 5, _, _, _, _ ;\n}\n";
        return out.str();
    }

    // (1, 1) into the square: weights 0.5 P0, 0.25 P1, 0.25 P3. (3, 3):
    // 0.25 P1, 0.5 P2, 0.25 P3. Depths from the corners' depths, a dry or
    // missing corner 0; the stage the bed plus the depth.
    const char* const SQUARE_ROWS =
        "1,512001,6201001,1,0,1.75,2.75,1\n"
        "1,512001,6201001,2,1800,1.75,2.25,0.5\n"
        "1,512001,6201001,3,3600,1.75,,0\n"
        "2,512003,6201003,1,0,3.25,4.75,1.5\n"
        "2,512003,6201003,2,1800,3.25,3.75,0.5\n"
        "2,512003,6201003,3,3600,3.25,,0\n";

    // The table as it was before the name and datetime columns, with them
    // appended: each row's name is its point's number (no --probes), and
    // the date of a time of the square's runs (seconds since 2024-03-01
    // 00:00:00) is written out by hand.
    std::string withNameColumns(const std::string& table, bool dated)
    {
        const std::map<std::string, std::string> dates = {
            {"0", "2024-03-01T00:00:00"}, {"1800", "2024-03-01T00:30:00"}, {"3600", "2024-03-01T01:00:00"}};
        std::istringstream lines(table);
        std::string out;
        bool header = true;
        for (std::string line; std::getline(lines, line); header = false)
        {
            if (header)
            {
                out += line + ",name" + (dated ? ",datetime" : "") + "\n";
                continue;
            }
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
            out += line + "," + fields[0] + (dated ? "," + dates.at(fields[4]) : std::string()) + "\n";
        }
        return out;
    }

    class ProbeTableTest : public ::testing::Test
    {
    protected:
        void SetUp()
        {
            writeCdlOrFail(_dir.path("square.krm"), squareCdl("seconds since 2024-03-01 00:00:00"));
            writeCdlOrFail(_dir.path("plain.krm"), squareCdl(""));
            // The same times as square.krm's, in hours after another start.
            writeCdlOrFail(_dir.path("hours.krm"), squareCdl("hours since 2024-02-29 23:00:00", "1, 1.5, 2"));
            // Moved 2 m east: (512001, 6201001) is outside it, (512003, 6201003)
            // is where (512001, 6201003) is in the square.
            writeCdlOrFail(_dir.path("east.krm"), squareCdl("seconds since 2024-03-01 00:00:00", "0, 1800, 3600",
                                                            "512002, 512006, 512006, 512002"));
            writeCdlOrFail(_dir.path("volume.krm"), squareCdl("m3"));
            ASSERT_EQ(0, mkdir(_dir.path("out").c_str(), 0755));
        }

        // In the fixture folder, with a display that does not exist: none
        // is needed.
        CommandResult run(const std::string& arguments)
        {
            // A quoted part has to stay one argument, blanks included or even empty: the cases
            // below pass ' 512001 , 6201001 ' and ''.
            std::vector<std::string> argv = words(arguments);
            argv.insert(argv.begin(), APP);
            return runProgram(argv, viewerEnvironment(":65000"), 60.0, _dir.path());
        }

        TempDir _dir;
    };
}

TEST_F(ProbeTableTest, TheSeriesOfEveryPointInCommandLineOrder)
{
    struct Case { const char* arguments; std::string table; };
    const Case cases[] = {
        {"--probe 512001,6201001 --probe 512003,6201003 --csv out/t.csv square.krm",
         withNameColumns(std::string("probe,x,y,step,time[seconds since 2024-03-01 00:00:00],bed,stage,depth\n") +
                             SQUARE_ROWS, true)},
        {"--probe 512001,6201001 --probe 512003,6201003 --csv out/t.csv plain.krm",
         withNameColumns(std::string("probe,x,y,step,time,bed,stage,depth\n") + SQUARE_ROWS, false)},
        // The order given, blanks around the numbers, and a streamed scene.
        {"-O stream --csv out/t.csv --probe 512003,6201003 --probe ' 512001 , 6201001 ' square.krm",
         withNameColumns(std::string("probe,x,y,step,time[seconds since 2024-03-01 00:00:00],bed,stage,depth\n") +
                             "1,512003,6201003,1,0,3.25,4.75,1.5\n1,512003,6201003,2,1800,3.25,3.75,0.5\n"
                             "1,512003,6201003,3,3600,3.25,,0\n2,512001,6201001,1,0,1.75,2.75,1\n"
                             "2,512001,6201001,2,1800,1.75,2.25,0.5\n2,512001,6201001,3,3600,1.75,,0\n",
                         true)},
        // At a corner: its own values, missing where it is.
        {"--probe 512004,6201004 --csv out/t.csv plain.krm",
         withNameColumns("probe,x,y,step,time,bed,stage,depth\n1,512004,6201004,1,0,4,6,2\n1,512004,6201004,2,1800,4,,0\n"
                         "1,512004,6201004,3,3600,4,,0\n",
                         false)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        CommandResult result = run(c.arguments);
        EXPECT_EQ(0, result.status) << result.out << result.err;
        EXPECT_EQ(c.table, readBytes(_dir.path("out/t.csv")));
        EXPECT_EQ(APP + ": wrote out/t.csv (" + (c.table.size() > 200 ? "2 points" : "1 point") + ")",
                  lastLine(result.out));
        EXPECT_EQ(std::set<std::string>{"t.csv"}, listFolder(_dir.path("out")));
        EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
    }
}

// A UGRID file and the same run in the ADCIRC layout, probed at node 1
// (10, 0): its bed of -2 m, its level 0.5 m above at the first step, a
// metre higher at each after.
TEST_F(ProbeTableTest, UgridAndAdcircFilesAreProbedAsKrmFiles)
{
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("run_map.nc"), ugridFile(smallMeshRun()), &error)) << error;
    ASSERT_TRUE(writeMeshFile(_dir.path("fort.63.nc"), adcircFile(smallTriangleRun(), false), &error)) << error;
    for (const char* file : {"run_map.nc", "fort.63.nc"})
    {
        SCOPED_TRACE(file);
        CommandResult result = run(std::string("--probe 10,0 --csv out/t.csv ") + file);
        EXPECT_EQ(0, result.status) << result.out << result.err;
        EXPECT_EQ("probe,x,y,step,time[seconds since 2000-01-01 00:00:00],bed,stage,depth,name,datetime\n"
                  "1,10,0,1,0,-2,-1.5,0.5,1,2000-01-01T00:00:00\n1,10,0,2,3600,-2,-0.5,1.5,1,2000-01-01T01:00:00\n"
                  "1,10,0,3,7200,-2,0.5,2.5,1,2000-01-01T02:00:00\n",
                  readBytes(_dir.path("out/t.csv")));
    }
}

// The speed column: a UGRID file with velocity on its faces has one, after
// the depth, its values the speed of the face that holds (3, 3); the same
// run without velocity gives the table of today; of both, the run without
// leaves the field empty.
TEST_F(ProbeTableTest, AFileWithVelocityGivesASpeedColumn)
{
    const MeshRun mesh = smallMeshRun();
    UgridChoice choice;
    choice.waterOnFaces = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("levels.nc"), ugridFile(mesh, choice), &error)) << error;
    choice.velocity = true;
    ASSERT_TRUE(writeMeshFile(_dir.path("run_map.nc"), ugridFile(mesh, choice), &error)) << error;

    auto rowsOf = [](const std::string& table) {
        std::vector<std::vector<std::string> > rows;
        std::istringstream lines(table);
        for (std::string line; std::getline(lines, line);)
        {
            std::vector<std::string> fields;
            std::istringstream cells(line + ",");
            for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
            rows.push_back(fields);
        }
        return rows;
    };
    const std::string units = "time[seconds since 2000-01-01 00:00:00]";

    CommandResult result = run("--probe 3,3 --csv out/t.csv levels.nc");
    ASSERT_EQ(0, result.status) << result.out << result.err;
    const std::vector<std::vector<std::string> > plain = rowsOf(readBytes(_dir.path("out/t.csv")));
    ASSERT_EQ(4u, plain.size());
    EXPECT_EQ((std::vector<std::string>{"probe", "x", "y", "step", units, "bed", "stage", "depth", "name", "datetime"}),
              plain[0]);

    result = run("--probe 3,3 --csv out/t.csv run_map.nc");
    ASSERT_EQ(0, result.status) << result.out << result.err;
    std::vector<std::vector<std::string> > fast = rowsOf(readBytes(_dir.path("out/t.csv")));
    ASSERT_EQ(4u, fast.size());
    EXPECT_EQ((std::vector<std::string>{"probe", "x", "y", "step", units, "bed", "stage", "depth", "speed[m/s]",
                                        "name", "datetime"}),
              fast[0]);
    for (size_t t = 0; t < 3; ++t)
    {
        SCOPED_TRACE(t);
        ASSERT_EQ(11u, fast[t + 1].size());
        // The same fields about the speed, which goes before the name and the date.
        std::vector<std::string> others = fast[t + 1];
        others.erase(others.begin() + 8);
        EXPECT_EQ(plain[t + 1], others);
        const double expected =
            std::hypot(static_cast<float>(mesh.velocityX[t][0]), static_cast<float>(mesh.velocityY[t][0]));
        EXPECT_NEAR(expected, std::stod(fast[t + 1][8]), 1e-6);
    }

    result = run("--probe 3,3 --csv out/t.csv run_map.nc levels.nc");
    ASSERT_EQ(0, result.status) << result.out << result.err;
    std::vector<std::vector<std::string> > both = rowsOf(readBytes(_dir.path("out/t.csv")));
    ASSERT_EQ(7u, both.size());
    EXPECT_EQ("speed[m/s]", both[0][8]);
    EXPECT_EQ("run", both[0][9]);
    for (size_t t = 0; t < 3; ++t)
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(fast[t + 1][8], both[t + 1][8]);
        EXPECT_EQ("run_map.nc", both[t + 1][9]);
        EXPECT_EQ("", both[t + 4][8]);
        EXPECT_EQ("levels.nc", both[t + 4][9]);
    }
    EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
}

TEST_F(ProbeTableTest, EveryRunThatHoldsThePointInItsOwnRowsInTheFirstRunsTimes)
{
    const std::string header = "probe,x,y,step,time[seconds since 2024-03-01 00:00:00],bed,stage,depth,run\n";
    // The name and datetime columns after the run.
    struct Case { const char* arguments; std::string table; };
    const Case cases[] = {
        // Two runs on one mesh: both series, run 2's hours in run 1's seconds.
        {"--probe 512001,6201001 --csv out/t.csv square.krm hours.krm",
         header + "1,512001,6201001,1,0,1.75,2.75,1,square.krm\n1,512001,6201001,2,1800,1.75,2.25,0.5,square.krm\n"
                  "1,512001,6201001,3,3600,1.75,,0,square.krm\n1,512001,6201001,1,0,1.75,2.75,1,hours.krm\n"
                  "1,512001,6201001,2,1800,1.75,2.25,0.5,hours.krm\n1,512001,6201001,3,3600,1.75,,0,hours.krm\n"},
        // Meshes that differ: a point in one run only has its rows alone; each
        // run's rows together, in file order, the points numbered as given.
        {"--probe 512001,6201001 --probe 512003,6201003 --csv out/t.csv square.krm east.krm",
         header + "1,512001,6201001,1,0,1.75,2.75,1,square.krm\n1,512001,6201001,2,1800,1.75,2.25,0.5,square.krm\n"
                  "1,512001,6201001,3,3600,1.75,,0,square.krm\n2,512003,6201003,1,0,3.25,4.75,1.5,square.krm\n"
                  "2,512003,6201003,2,1800,3.25,3.75,0.5,square.krm\n2,512003,6201003,3,3600,3.25,,0,square.krm\n"
                  "2,512003,6201003,1,0,2.75,3.25,0.5,east.krm\n2,512003,6201003,2,1800,2.75,4.25,1.5,east.krm\n"
                  "2,512003,6201003,3,3600,2.75,,0,east.krm\n"},
        // The second run's units are the first's: nothing to convert.
        {"--probe 512005,6201001 --csv out/t.csv square.krm east.krm",
         header + "1,512005,6201001,1,0,2.25,3.75,1.5,east.krm\n1,512005,6201001,2,1800,2.25,2.75,0.5,east.krm\n"
                  "1,512005,6201001,3,3600,2.25,,0,east.krm\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        CommandResult result = run(c.arguments);
        EXPECT_EQ(0, result.status) << result.out << result.err;
        EXPECT_EQ(withNameColumns(c.table, true), readBytes(_dir.path("out/t.csv")));
        EXPECT_EQ(std::set<std::string>{"t.csv"}, listFolder(_dir.path("out")));
        EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
    }
}

// A table builds no step and reads no row for the scene: the probe reads
// its own, and the table is the full scene's.
TEST_F(ProbeTableTest, ItsLoadBuildsNoStepAndReadsNoRow)
{
    const std::string arguments = "--probe 512001,6201001 --probe 512003,6201003 --csv out/t.csv square.krm";
    ASSERT_EQ(0, run("-O full " + arguments).status);
    const std::string full = readBytes(_dir.path("out/t.csv"));
    CommandResult result = run(arguments);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(0u, result.out.find("[KRM Loader]  3 stages, none built, no row read\n")) << result.out;
    EXPECT_EQ(full, readBytes(_dir.path("out/t.csv")));
}

TEST_F(ProbeTableTest, BadInputIsOneLineAndStatusOneWithNothingWritten)
{
    const std::string badPair = ": give the point as X,Y in the file's coordinates, as 512346.5,6201235";
    struct Case { std::string arguments, message; };
    const Case cases[] = {
        {"--probe 512001,6201001 --probe 512099,6201001 --csv out/t.csv square.krm",
         "probe 2 at 512099 6201001 lies outside the mesh"},
        {"--probe 512099,6201001 --csv out/t.csv square.krm", "probe 1 at 512099 6201001 lies outside the mesh"},
        {"--probe 1 --csv out/t.csv square.krm", "--probe 1" + badPair},
        {"--probe 1,2,3 --csv out/t.csv square.krm", "--probe 1,2,3" + badPair},
        {"--probe a,1 --csv out/t.csv square.krm", "--probe a,1" + badPair},
        {"--probe 1;2 --csv out/t.csv square.krm", "--probe 1;2" + badPair},
        {"--probe ,1 --csv out/t.csv square.krm", "--probe ,1" + badPair},
        {"--probe inf,1 --csv out/t.csv square.krm", "--probe inf,1" + badPair},
        {"--probe 1e999,1 --csv out/t.csv square.krm", "--probe 1e999,1" + badPair},
        {"--probe 0x10,1 --csv out/t.csv square.krm", "--probe 0x10,1" + badPair},
        {"--probe 512001,6201001 --probe '' --csv out/t.csv square.krm", "--probe " + badPair},
        {"--csv out/t.csv --probe", "--probe needs a point as X,Y"},
        {"--csv out/t.csv square.krm", "--csv needs at least one --probe X,Y or --probes FILE"},
        {"--probe 512001,6201001 --csv out/missing/t.csv square.krm",
         "cannot write out/missing/t.csv: the folder out/missing does not exist"},
        {"--probe 512001,6201001 --csv out square.krm", "cannot write out: it exists and is not a regular file"},
        {"--probe 512001,6201001 --csv", "--csv needs a value"},
        {"--probe 512001,6201001 --csv out/t.csv --snapshot 1 out/a.png square.krm",
         "--csv cannot go with --snapshot, --movie or --frames"},
        {"--probe 512001,6201001 --csv out/t.csv square.krm missing.krm",
         "cannot write out/t.csv: missing.krm could not be read (an export needs every file named)"},
        {"--probe 512001,6201001 --csv out/t.csv --csv out/u.csv square.krm", "--csv is given more than once"},
        {"--probe 1,1 --probe 1,1 --probe 1,1 --probe 1,1 --probe 1,1 --probe 1,1 --probe 1,1 --probe 1,1 "
         "--probe 1,1 square.krm",
         "--probe: 8 points can be shown at most (any number for --csv, --csv-wide and --summary)"},
        {"--probe 512099,6201001 --snapshot 1 out/a.png square.krm",
         "probe 1 at 512099 6201001 lies outside the mesh"},
        // An empty name is no name, not a table left out.
        {"--probe 512001,6201001 --csv '' square.krm", "cannot write \"\": not a file name"},
        {"--probe 512099,6201001 --csv out/t.csv square.krm east.krm",
         "probe 1 at 512099 6201001 lies outside the mesh"},
        // Times that cannot be put in the first run's units.
        {"--probe 512001,6201001 --csv out/t.csv square.krm volume.krm",
         "cannot write out/t.csv: the times of volume.krm (\"m3\") cannot be put in the units of square.krm "
         "(\"seconds since 2024-03-01 00:00:00\")"},
        {"--probe 512001,6201001 --csv out/t.csv square.krm plain.krm",
         "cannot write out/t.csv: the times of plain.krm (no units) cannot be put in the units of square.krm "
         "(\"seconds since 2024-03-01 00:00:00\")"},
        // A write that fails after the checks: the temporary name is too long
        // for the folder, though the name itself is not.
        {"--probe 512001,6201001 --csv out/" + std::string(250, 'n') + ".csv square.krm",
         "cannot write out/" + std::string(250, 'n') + ".csv: File name too long"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        CommandResult result = run(c.arguments);
        EXPECT_EQ(1, result.status);
        EXPECT_EQ(APP + ": " + c.message, lastLine(result.out)) << result.out;
        EXPECT_EQ(std::set<std::string>(), listFolder(_dir.path("out")));
        EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
    }
}
