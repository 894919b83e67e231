// KRMViewer writing the table of sections without a window, as a process:
// lines over a small projected model whose values are worked out by hand
// (their crossings, chainages, beds, stages and depths), given as points,
// as a CSV file and as line features GDAL reads (GeoJSON, and a GeoPackage
// made by GDAL's ogr2ogr); and the refusals, each one line and status 1
// with nothing written.
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace
{
    const std::string APP = KRM_VIEWER;

    // A 4 m square far from the origin, split along its diagonal from P1 to
    // P3 into the triangles P0 P1 P3 and P1 P2 P3, beds 1 2 4 3. The
    // stages: step 1 2 4 6 3 (depths 1 2 2 0); step 2 0.5 2 - 5 (P0 below
    // its bed, P1 at it, P2 missing: depths 0 0 - 2); step 3 all missing.
    std::string squareCdl(const std::string& x = "512000, 512004, 512004, 512000")
    {
        std::ostringstream out;
        out << "netcdf square {\ndimensions:\n  number_of_volumes = 2 ;\n  number_of_vertices = 3 ;\n"
            << "  number_of_points = 4 ;\n  number_of_timesteps = UNLIMITED ;\nvariables:\n"
            << "  double x(number_of_points) ;\n  double y(number_of_points) ;\n"
            << "  float z(number_of_points) ;\n  int volumes(number_of_volumes, number_of_vertices) ;\n"
            << "  double time(number_of_timesteps) ;\n    time:units = \"seconds\" ;\n"
            << "  float stage(number_of_timesteps, number_of_points) ;\n    stage:_FillValue = -9999.f ;\n"
            << "data:\n  x = " << x << " ;\n  y = 6201000, 6201000, 6201004, 6201004 ;\n"
            << "  z = 1, 2, 4, 3 ;\n  volumes = 0, 1, 3, 1, 2, 3 ;\n  time = 0, 1800, 3600 ;\n"
            << "  stage = 2, 4, 6, 3, 0.5, 2, _, 5, _, _, _, _ ;\n}\n";
        return out.str();
    }

    const char* const HEADER = "section,chainage,x,y,step,time[seconds],bed,stage,depth\n";

    // Along y = 1 from the west edge to the east one: (0, 1) on P0 P3,
    // 0.75 P0 + 0.25 P3; the diagonal at (3, 1), 0.75 P1 + 0.25 P3; (4, 1)
    // on P1 P2, 0.75 P1 + 0.25 P2. Depth from the corners' depths (a dry or
    // missing corner none), the stage the bed plus it; dry: no stage.
    const char* const ACROSS_ROWS =
        ",0,512000,6201001,1,0,1.5,2.25,0.75\n"
        ",0,512000,6201001,2,1800,1.5,2,0.5\n"
        ",0,512000,6201001,3,3600,1.5,,0\n"
        ",3,512003,6201001,1,0,2.25,3.75,1.5\n"
        ",3,512003,6201001,2,1800,2.25,2.75,0.5\n"
        ",3,512003,6201001,3,3600,2.25,,0\n"
        ",4,512004,6201001,1,0,2.5,4.5,2\n"
        ",4,512004,6201001,2,1800,2.5,,0\n"
        ",4,512004,6201001,3,3600,2.5,,0\n";

    // From the diagonal's middle (2, 2), 0.5 P1 + 0.5 P3, east out of the
    // mesh: (4, 2) on P1 P2, half each; (6, 2) outside, no values.
    const char* const LEAVING_ROWS =
        ",0,512002,6201002,1,0,2.5,3.5,1\n"
        ",0,512002,6201002,2,1800,2.5,3.5,1\n"
        ",0,512002,6201002,3,3600,2.5,,0\n"
        ",2,512004,6201002,1,0,3,5,2\n"
        ",2,512004,6201002,2,1800,3,,0\n"
        ",2,512004,6201002,3,3600,3,,0\n"
        ",4,512006,6201002,1,0,,,\n"
        ",4,512006,6201002,2,1800,,,\n"
        ",4,512006,6201002,3,3600,,,\n";

    // The rows with the section's name or number in front of each.
    std::string named(const std::string& name, const std::string& rows)
    {
        std::string out;
        std::istringstream lines(rows);
        for (std::string line; std::getline(lines, line);) out += name + line + "\n";
        return out;
    }

    class SectionTableTest : public ::testing::Test
    {
    protected:
        void SetUp()
        {
            writeCdlOrFail(_dir.path("square.krm"), squareCdl());
            // Moved 2 m east: (0, 1) is outside it.
            writeCdlOrFail(_dir.path("east.krm"), squareCdl("512002, 512006, 512006, 512002"));
            ASSERT_EQ(0, mkdir(_dir.path("out").c_str(), 0755));
        }

        void writeText(const std::string& name, const std::string& text)
        {
            std::ofstream out(_dir.path(name).c_str());
            out << text;
        }

        // In the fixture folder, with a display that does not exist: none
        // is needed.
        CommandResult run(const std::string& arguments)
        {
            std::vector<std::string> argv = words(arguments);
            argv.insert(argv.begin(), APP);
            return runProgram(argv, viewerEnvironment(":65000"), 60.0, _dir.path());
        }

        TempDir _dir;
    };

    const char* const GEOJSON =
        "{\"type\": \"FeatureCollection\", \"features\": [\n"
        " {\"type\": \"Feature\", \"properties\": {\"name\": \"weir, west\"},\n"
        "  \"geometry\": {\"type\": \"LineString\", \"coordinates\": [[512000, 6201001], [512004, 6201001]]}},\n"
        " {\"type\": \"Feature\", \"properties\": {\"name\": null},\n"
        "  \"geometry\": {\"type\": \"LineString\", \"coordinates\": [[512002, 6201002], [512006, 6201002]]}},\n"
        " {\"type\": \"Feature\", \"properties\": {\"name\": \"a point\"},\n"
        "  \"geometry\": {\"type\": \"Point\", \"coordinates\": [512002, 6201002]}}\n"
        "]}\n";
}

TEST_F(SectionTableTest, EveryPointOfEverySectionAtEveryStep)
{
    struct Case { const char* arguments; std::string table; const char* count = "1 section"; };
    const std::string both = named("1", ACROSS_ROWS) + named("2", LEAVING_ROWS);
    const Case cases[] = {
        {"--section 512000,6201001:512004,6201001 --section-csv out/t.csv square.krm",
         HEADER + named("1", ACROSS_ROWS)},
        {"--section-csv out/t.csv --section 512000,6201001:512004,6201001 --section 512002,6201002:512006,6201002 "
         "square.krm",
         HEADER + both, "2 sections"},
        // Streamed, as any scene.
        {"-O stream --section 512002,6201002:512006,6201002 --section-csv out/t.csv square.krm",
         HEADER + named("1", LEAVING_ROWS)},
        // A line of three vertices, the middle one on the diagonal: its
        // chainage goes on over it.
        {"--section 512000,6201001:512003,6201001:512004,6201001 --section-csv out/t.csv square.krm",
         HEADER + named("1", ACROSS_ROWS)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        CommandResult result = run(c.arguments);
        EXPECT_EQ(0, result.status) << result.out << result.err;
        EXPECT_EQ(c.table, readBytes(_dir.path("out/t.csv")));
        EXPECT_EQ(APP + ": wrote out/t.csv (" + c.count + ")",
                  lastLine(result.out));
        EXPECT_EQ(std::set<std::string>{"t.csv"}, listFolder(_dir.path("out")));
        EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
    }
}

// The lines of a file: x,y rows in a CSV, line features named by their name
// field (numbered when they have none) in GeoJSON and in a GeoPackage
// GDAL's own tool writes; a point feature is no section.
TEST_F(SectionTableTest, LinesFromCsvAndFromFilesGdalReads)
{
    writeText("line.csv", "x,y\n512000,6201001\r\n\n512004, 6201001\n");
    CommandResult result = run("--section line.csv --section-csv out/t.csv square.krm");
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(HEADER + named("1", ACROSS_ROWS), readBytes(_dir.path("out/t.csv")));

    writeText("lines.geojson", GEOJSON);
    const std::string expected = HEADER + named("\"weir, west\"", ACROSS_ROWS) + named("2", LEAVING_ROWS);
    result = run("--section lines.geojson --section-csv out/t.csv square.krm");
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(expected, readBytes(_dir.path("out/t.csv")));

    CommandResult converted =
        runProgram({"ogr2ogr", "-f", "GPKG", _dir.path("lines.gpkg"), _dir.path("lines.geojson")}, {}, 60.0);
    ASSERT_EQ(0, converted.status) << converted.out << converted.err;
    result = run("--section lines.gpkg --section-csv out/t.csv square.krm");
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(expected, readBytes(_dir.path("out/t.csv")));
}

// Two runs: each run's rows for the sections that touch its mesh, named in
// the run column; the square's west line misses the moved mesh at its start.
TEST_F(SectionTableTest, SeveralRunsEachInItsOwnRows)
{
    CommandResult result =
        run("--section 512002,6201002:512006,6201002 --section-csv out/t.csv square.krm east.krm");
    ASSERT_EQ(0, result.status) << result.out << result.err;
    const std::string table = readBytes(_dir.path("out/t.csv"));
    EXPECT_EQ(0u, table.find("section,chainage,x,y,step,time[seconds],bed,stage,depth,run\n"));
    std::string first;
    std::istringstream lines(named("1", LEAVING_ROWS));
    for (std::string line; std::getline(lines, line);) first += line + ",square.krm\n";
    EXPECT_EQ(0, table.compare(table.find('\n') + 1, first.size(), first)) << table;
    EXPECT_NE(std::string::npos, table.find(",east.krm\n"));
    EXPECT_EQ(std::string::npos, table.find("lies outside"));
}

TEST_F(SectionTableTest, RefusalsAreOneLineAndNothingWritten)
{
    struct Case { std::string arguments; std::string line; };
    const Case cases[] = {
        {"--section-csv out/t.csv square.krm", "--section-csv needs at least one --section"},
        {"--section 512000,6201001 --section-csv out/t.csv square.krm",
         "--section 512000,6201001: no such file, and not a line X1,Y1:X2,Y2"},
        {"--section 512000,6201001:x,1 --section-csv out/t.csv square.krm",
         "--section 512000,6201001:x,1: no such file, and not a line X1,Y1:X2,Y2"},
        {"--section 512000,6201001:5120a0 --section-csv out/t.csv square.krm",
         "--section 512000,6201001:5120a0: no such file, and not a line X1,Y1:X2,Y2"},
        {"--section 1,1:2,2 --section 1,1:2,2 --section 1,1:2,2 --section 1,1:2,2 --section 1,1:2,2 "
         "--section-csv out/t.csv square.krm",
         "--section: 4 sections at most (the lines given make 5)"},
        {"--section 512010,6201010:512020,6201020 --section-csv out/t.csv square.krm",
         "section 1 lies outside the mesh"},
        {"--section out --section-csv out/t.csv square.krm", "--section out: not a regular file"},
        {"--section square.krm --section-csv out/t.csv square.krm",
         "--section square.krm: not a file of lines GDAL can read"},
        {"--section bad.csv --section-csv out/t.csv square.krm",
         "--section bad.csv: row 2 is not x,y (two numbers)"},
        {"--section 1,1:2,2 --section-csv out/t.csv --csv out/p.csv --probe 1,1 square.krm",
         "--section-csv cannot go with --snapshot, --movie, --frames, --csv, --csv-wide, --summary, --geotiff, "
         "--outline or --contours"},
        {"--section 1,1:2,2 --section-csv out/t.csv --summary out/s.csv --probe 1,1 square.krm",
         "--section-csv cannot go with --snapshot, --movie, --frames, --csv, --csv-wide, --summary, --geotiff, "
         "--outline or --contours"},
        {"--step 2 --section 1,1:2,2 --section-csv out/t.csv square.krm",
         "--step cannot go with --section-csv, which draws nothing"},
        {"--section 1,1:2,2 --section-csv missing/t.csv square.krm", ""},
    };
    writeText("bad.csv", "512000,6201001\n512004;6201001\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        CommandResult result = run(c.arguments);
        EXPECT_EQ(1, result.status) << result.out << result.err;
        if (!c.line.empty()) { EXPECT_EQ(APP + ": " + c.line, lastLine(result.out)) << result.out; }
        EXPECT_TRUE(listFolder(_dir.path("out")).empty());
    }
}
