// KRMViewer writing the probes' table without a window, as a process: the
// series of a small projected model whose values are known by hand, and the
// refusals, each one line and status 1 with nothing written.
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

namespace
{
    // Both the program to start and the prefix of its messages, which the expected last lines
    // below repeat.
    const std::string APP = KRM_VIEWER;

    // A 4 m square far from the origin (as a projected mesh is), split into
    // the triangles P0 P1 P3 and P1 P2 P3, beds 1 2 4 3; P0 dry at step 2,
    // P2 missing there, every stage missing at step 3.
    std::string squareCdl(const std::string& timeUnits)
    {
        std::ostringstream out;
        // The stage values run step by step, four points each: 2 4 6 3, then 0.5 2 _ 5, then four
        // missing. At step 2, P0's stage of 0.5 is below its bed of 1, and P1's equals its bed, so
        // both have depth 0.
        out << "netcdf square {\ndimensions:\n  number_of_volumes = 2 ;\n  number_of_vertices = 3 ;\n"
            << "  number_of_points = 4 ;\n  number_of_timesteps = UNLIMITED ;\nvariables:\n"
            << "  double x(number_of_points) ;\n  double y(number_of_points) ;\n"
            << "  float z(number_of_points) ;\n  int volumes(number_of_volumes, number_of_vertices) ;\n"
            << "  double time(number_of_timesteps) ;\n"
            << (timeUnits.empty() ? "" : "    time:units = \"" + timeUnits + "\" ;\n")
            << "  float stage(number_of_timesteps, number_of_points) ;\n    stage:_FillValue = -9999.f ;\n"
            << "data:\n  x = 512000, 512004, 512004, 512000 ;\n  y = 6201000, 6201000, 6201004, 6201004 ;\n"
            << "  z = 1, 2, 4, 3 ;\n  volumes = 0, 1, 3, 1, 2, 3 ;\n  time = 0, 1800, 3600 ;\n"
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

    // Each test runs the real program on files in a folder of its own, and judges it by its exit
    // status, its last line of output and what it leaves in the folder out.
    class ProbeTableTest : public ::testing::Test
    {
    protected:
        void SetUp()
        {
            writeCdlOrFail(_dir.path("square.krm"), squareCdl("seconds since 2024-03-01 00:00:00"));
            // The same data without time units, for which the table's header says plain time
            // instead of time[units].
            writeCdlOrFail(_dir.path("plain.krm"), squareCdl(""));
            // The folder starts empty, so whatever a test lists in it was put there by the
            // program.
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
    // For (1, 1) at step 1 the corner depths are 1, 2 and 0, so the depth is 0.5 x 1 + 0.25 x 2 +
    // 0.25 x 0 = 1 and the stage 1.75 + 1 = 2.75. At step 2 just P3 is wet, 2 m deep, which gives
    // 0.25 x 2 = 0.5. With every corner missing the stage is left blank and the depth is 0.
    const Case cases[] = {
        {"--probe 512001,6201001 --probe 512003,6201003 --csv out/t.csv square.krm",
         std::string("probe,x,y,step,time[seconds since 2024-03-01 00:00:00],bed,stage,depth\n") + SQUARE_ROWS},
        {"--probe 512001,6201001 --probe 512003,6201003 --csv out/t.csv plain.krm",
         std::string("probe,x,y,step,time,bed,stage,depth\n") + SQUARE_ROWS},
        // The order given, blanks around the numbers, and a streamed scene.
        {"-O stream --csv out/t.csv --probe 512003,6201003 --probe ' 512001 , 6201001 ' square.krm",
         std::string("probe,x,y,step,time[seconds since 2024-03-01 00:00:00],bed,stage,depth\n") +
             "1,512003,6201003,1,0,3.25,4.75,1.5\n1,512003,6201003,2,1800,3.25,3.75,0.5\n"
             "1,512003,6201003,3,3600,3.25,,0\n2,512001,6201001,1,0,1.75,2.75,1\n"
             "2,512001,6201001,2,1800,1.75,2.25,0.5\n2,512001,6201001,3,3600,1.75,,0\n"},
        // At a corner: its own values, missing where it is.
        {"--probe 512004,6201004 --csv out/t.csv plain.krm",
         "probe,x,y,step,time,bed,stage,depth\n1,512004,6201004,1,0,4,6,2\n1,512004,6201004,2,1800,4,,0\n"
         "1,512004,6201004,3,3600,4,,0\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        CommandResult result = run(c.arguments);
        EXPECT_EQ(0, result.status) << result.out << result.err;
        // The whole file is compared, number formats and line ends included. The cases share one
        // output name, so from the second on the run also has to replace the earlier table
        // completely.
        EXPECT_EQ(c.table, readBytes(_dir.path("out/t.csv")));
        // The table's length tells the cases apart: the one-point table has about 120 characters,
        // and those of two points have more than 240. A new case near 200 would need another test.
        EXPECT_EQ(APP + ": wrote out/t.csv (" + (c.table.size() > 200 ? "2 points" : "1 point") + ")",
                  lastLine(result.out));
        // Nothing may stay beside the table, such as a temporary file.
        EXPECT_EQ(std::set<std::string>{"t.csv"}, listFolder(_dir.path("out")));
        // In a build with sanitizers a report on the error stream fails the case, even if the
        // status and the table are as expected.
        EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
    }
}

TEST_F(ProbeTableTest, BadInputIsOneLineAndStatusOneWithNothingWritten)
{
    // Starts with the colon because it follows the argument as it was typed. For an empty argument
    // the message therefore reads "--probe : give the point".
    const std::string badPair = ": give the point as X,Y in the file's coordinates, as 512346.5,6201235";
    struct Case { std::string arguments, message; };
    // Probes are numbered from 1 in the order given, and a good first point does not save a bad
    // second one: 512099 is 95 m east of the square's edge at 512004. The nine points at 1,1 are
    // off the mesh too, but the message is about their number, so that limit is checked first. It
    // applies to points shown, not to a table.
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
        {"--csv out/t.csv square.krm", "--csv needs at least one --probe X,Y"},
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
         "--probe: 8 points can be shown at most (any number for --csv)"},
        {"--probe 512099,6201001 --snapshot 1 out/a.png square.krm",
         "probe 1 at 512099 6201001 lies outside the mesh"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        CommandResult result = run(c.arguments);
        EXPECT_EQ(1, result.status);
        // Just the last line is compared, so the program may print other lines before it. The full
        // output is shown on a failure.
        EXPECT_EQ(APP + ": " + c.message, lastLine(result.out)) << result.out;
        // The folder is shared by all the cases and not emptied between them, so a file left by
        // one refusal also fails the cases after it. The first failure reported is the one to look
        // at.
        EXPECT_EQ(std::set<std::string>(), listFolder(_dir.path("out")));
        EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
    }
}
