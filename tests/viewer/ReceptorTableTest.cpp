// KRMViewer's receptors as a process, without a window: named points from
// a CSV table and from point layers GDAL's own ogr2ogr writes (GeoJSON,
// GeoPackage, Shapefile), the long table's name and datetime columns at the
// stored precision, the wide table and the summary, its values worked out
// by hand on a small square whose every depth is known, and the refusals.
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

namespace
{
    const std::string APP = KRM_VIEWER;

    // A 4 m square far from the origin, the triangles P0 P1 P3 and P1 P2
    // P3 (P0 at 512000 6201000, P1 east of it, P2 north-east, P3 north),
    // float beds and stages, times in double seconds at 0, 1800, 3600.
    std::string squareCdl(const std::string& stage, const std::string& z = "1, 2, 4, 3")
    {
        std::ostringstream out;
        out << "netcdf square {\ndimensions:\n  number_of_volumes = 2 ;\n  number_of_vertices = 3 ;\n"
            << "  number_of_points = 4 ;\n  number_of_timesteps = UNLIMITED ;\nvariables:\n"
            << "  double x(number_of_points) ;\n  double y(number_of_points) ;\n"
            << "  float z(number_of_points) ;\n  int volumes(number_of_volumes, number_of_vertices) ;\n"
            << "  double time(number_of_timesteps) ;\n    time:units = \"seconds since 2024-03-01 00:00:00\" ;\n"
            << "  float stage(number_of_timesteps, number_of_points) ;\n    stage:_FillValue = -9999.f ;\n"
            << "data:\n  x = 512000, 512004, 512004, 512000 ;\n  y = 6201000, 6201000, 6201004, 6201004 ;\n"
            << "  z = " << z << " ;\n  volumes = 0, 1, 3, 1, 2, 3 ;\n  time = 0, 1800, 3600 ;\n"
            << "  stage = " << stage << " ;\n}\n";
        return out.str();
    }

    // Run A: depths 1 2 2 0 at step 1; 0 0 (missing) 2 at step 2; all
    // missing at step 3. Run B on the same mesh: dry at step 1, A's first
    // depths at step 2, 2 2.5 2.5 1 at step 3.
    const char* const RUN_A = "2, 4, 6, 3, 0.5, 2, _, 5, _, _, _, _";
    const char* const RUN_B = "1, 2, 4, 3, 2, 4, 6, 3, 3, 4.5, 6.5, 4";

    class ReceptorTableTest : public ::testing::Test
    {
    protected:
        void SetUp()
        {
            writeCdlOrFail(_dir.path("a.krm"), squareCdl(RUN_A));
            writeCdlOrFail(_dir.path("b.krm"), squareCdl(RUN_B));
            // A bed of 1.1 at P0: a float that a double writes in 17 digits.
            writeCdlOrFail(_dir.path("tenth.krm"), squareCdl(RUN_A, "1.1, 2, 4, 3"));
            // Moved 100 m east: another mesh.
            std::string moved = squareCdl(RUN_B);
            moved.replace(moved.find("512000, 512004, 512004, 512000"), 30, "512100, 512104, 512104, 512100");
            writeCdlOrFail(_dir.path("moved.krm"), moved);
            ASSERT_EQ(0, mkdir(_dir.path("out").c_str(), 0755));
        }

        CommandResult run(const std::string& arguments)
        {
            std::vector<std::string> argv = words(arguments);
            argv.insert(argv.begin(), APP);
            return runProgram(argv, viewerEnvironment(":65000"), 60.0, _dir.path());
        }

        // The table through GDAL's own tool, as a GIS writes a layer.
        void convert(const std::string& csv, const std::string& format, const std::string& output)
        {
            CommandResult converted =
                runProgram({"ogr2ogr", "-f", format, _dir.path(output), _dir.path(csv), "-oo", "X_POSSIBLE_NAMES=x",
                            "-oo", "Y_POSSIBLE_NAMES=y", "-oo", "AUTODETECT_TYPE=YES"},
                           cleanEnvironment(), 60.0);
            ASSERT_EQ(0, converted.status) << converted.out << converted.err;
        }

        TempDir _dir;
    };
}

// The same receptors from a table and from each layer format: the names
// in order, the points outside the mesh refused one by one, the others
// written.
TEST_F(ReceptorTableTest, ReceptorFilesInEveryFormatGiveTheirNamedPoints)
{
    writeBytes(_dir.path("r.csv"), "name,x,y,kind\n\"Gauge, A\",512001,6201001,gauge\nOff east,512099,6201001,x\n"
                                   "School,512003,6201003,building\nOff north,512001,6209999,x\n");
    convert("r.csv", "GeoJSON", "r.geojson");
    convert("r.csv", "GPKG", "r.gpkg");
    convert("r.csv", "ESRI Shapefile", "r.shp");
    // The file's other column kept, after the summary's own.
    const std::string summary =
        "name,x,y,run,max_depth,max_stage,time_of_max,arrival,duration,wet_at_end,time_of_max_datetime,arrival_datetime,"
        "max_hazard_rating,max_hazard_class,hazard_velocity,kind\n"
        "\"Gauge, A\",512001,6201001,a.krm,1,2.75,0,0,2700,0,2024-03-01T00:00:00,2024-03-01T00:00:00,1.5,significant,"
        "none,gauge\n"
        "School,512003,6201003,a.krm,1.5,4.75,0,0,2700,0,2024-03-01T00:00:00,2024-03-01T00:00:00,1.75,significant,"
        "none,building\n";
    for (const char* file : {"r.csv", "r.geojson", "r.gpkg", "r.shp"})
    {
        SCOPED_TRACE(file);
        CommandResult result = run(std::string("--probes ") + file + " --summary out/s.csv a.krm");
        EXPECT_EQ(0, result.status) << result.out << result.err;
        EXPECT_NE(std::string::npos,
                  result.out.find(APP + ": " + file + ": point 2 (Off east) at 512099 6201001 lies outside the mesh; "
                                  "left out\n" + APP + ": " + file + ": point 4 (Off north) at 512001 6209999 lies "
                                  "outside the mesh; left out\n"))
            << result.out;
        EXPECT_EQ(APP + ": wrote out/s.csv (2 points)", lastLine(result.out));
        EXPECT_EQ(summary, readBytes(_dir.path("out/s.csv")));
        EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
    }
}

// Without a name field a layer's first text field names the points; with
// no text field at all they are numbered; --probe points come first.
TEST_F(ReceptorTableTest, APointLayerWithoutANameFieldIsNamedByItsFirstTextOrNumbered)
{
    writeBytes(_dir.path("ref.csv"), "id,ref,x,y\n7,B-12,512001,6201001\n");
    writeBytes(_dir.path("ids.csv"), "id,x,y\n7,512001,6201001\n8,512003,6201003\n");
    convert("ref.csv", "GPKG", "ref.gpkg");
    convert("ids.csv", "GeoJSON", "ids.geojson");
    CommandResult result =
        run("--probes ref.gpkg --probe 512004,6201004 --probes ids.geojson --csv-wide out/w.csv --summary out/s.csv "
            "a.krm");
    ASSERT_EQ(0, result.status) << result.out << result.err;
    // The layers' other field kept in the summary, empty for the --probe point.
    const std::string summary = readBytes(_dir.path("out/s.csv"));
    EXPECT_NE(std::string::npos, summary.find(",hazard_velocity,id\n1,512004,6201004,a.krm,")) << summary;
    EXPECT_NE(std::string::npos, summary.find("\nB-12,512001,6201001,a.krm,1,2.75,0,0,2700,0,2024-03-01T00:00:00,"
                                              "2024-03-01T00:00:00,1.5,significant,none,7\n3,512001,6201001,"))
        << summary;
    EXPECT_NE(std::string::npos, summary.find("\n4,512003,6201003,a.krm,1.5,4.75,0,0,2700,0,2024-03-01T00:00:00,"
                                              "2024-03-01T00:00:00,1.75,significant,none,8\n"))
        << summary;
    EXPECT_EQ("step,time[seconds since 2024-03-01 00:00:00],datetime,probe 1 depth,B-12 depth,probe 3 depth,"
              "probe 4 depth\n"
              "1,0,2024-03-01T00:00:00,2,1,1,1.5\n2,1800,2024-03-01T00:30:00,0,0.5,0.5,0.5\n"
              "3,3600,2024-03-01T01:00:00,0,0,0,0\n",
              readBytes(_dir.path("out/w.csv")));
}

// Two runs on one mesh: a row per receptor and run, then their
// difference; B wet at its last step. The long and the wide table of the
// same run, written at once. On two meshes no difference.
TEST_F(ReceptorTableTest, TheSummaryOfTwoRunsOnOneMeshHasTheirDifference)
{
    writeBytes(_dir.path("r.csv"), "name,x,y\nGauge,512001,6201001\nP3,512000,6201004\n");
    CommandResult result =
        run("--probes r.csv --summary out/s.csv --csv out/l.csv --csv-wide out/w.csv a.krm b.krm");
    ASSERT_EQ(0, result.status) << result.out << result.err;
    // (512001, 6201001) is 0.5 P0, 0.25 P1, 0.25 P3: in B its depths are 0,
    // 1 and 1.875, wet from 1800 for 900 + 900 + 900. P3 in A: 0, 2, 0.
    // The hazard of still water (the files have no velocity), urban
    // debris: 0.5 d + 1 over 0.25 m, HR 2 or more extreme.
    EXPECT_EQ("name,x,y,run,max_depth,max_stage,time_of_max,arrival,duration,wet_at_end,time_of_max_datetime,"
              "arrival_datetime,max_hazard_rating,max_hazard_class,hazard_velocity\n"
              "Gauge,512001,6201001,a.krm,1,2.75,0,0,2700,0,2024-03-01T00:00:00,2024-03-01T00:00:00,1.5,significant,"
              "none\n"
              "Gauge,512001,6201001,b.krm,1.875,3.625,3600,1800,2700,1,2024-03-01T01:00:00,2024-03-01T00:30:00,1.9375,"
              "significant,none\n"
              "Gauge,512001,6201001,difference,0.875,0.875,3600,1800,0,1,,,,,\n"
              "P3,512000,6201004,a.krm,2,5,1800,1800,1800,0,2024-03-01T00:30:00,2024-03-01T00:30:00,2,extreme,none\n"
              "P3,512000,6201004,b.krm,1,4,3600,3600,900,1,2024-03-01T01:00:00,2024-03-01T01:00:00,1.5,significant,"
              "none\n"
              "P3,512000,6201004,difference,-1,-1,1800,1800,-900,1,,,,,\n",
              readBytes(_dir.path("out/s.csv")));
    EXPECT_EQ("step,time[seconds since 2024-03-01 00:00:00],datetime,Gauge depth (a.krm),P3 depth (a.krm),"
              "Gauge depth (b.krm),P3 depth (b.krm)\n"
              "1,0,2024-03-01T00:00:00,1,0,0,0\n2,1800,2024-03-01T00:30:00,0.5,2,1,0\n"
              "3,3600,2024-03-01T01:00:00,0,0,1.875,1\n",
              readBytes(_dir.path("out/w.csv")));
    const std::string longTable = readBytes(_dir.path("out/l.csv"));
    EXPECT_EQ(0u, longTable.find("probe,x,y,step,time[seconds since 2024-03-01 00:00:00],bed,stage,depth,run,name,"
                                 "datetime\n1,512001,6201001,1,0,1.75,2.75,1,a.krm,Gauge,2024-03-01T00:00:00\n"))
        << longTable;
    EXPECT_NE(std::string::npos, longTable.find("\n2,512000,6201004,3,3600,3,4,1,b.krm,P3,2024-03-01T01:00:00\n"))
        << longTable;
    EXPECT_EQ(std::set<std::string>({"l.csv", "s.csv", "w.csv"}), listFolder(_dir.path("out")));
    for (const char* table : {"l.csv", "s.csv", "w.csv"})
        EXPECT_NE(std::string::npos, result.out.find(APP + ": wrote out/" + table + " (2 points)\n")) << result.out;

    // The summary loads as a table does: no step, no row for the scene.
    EXPECT_EQ(0u, result.out.find("[KRM Loader]  3 stages, none built, no row read\n")) << result.out;
    result = run("--probes r.csv --csv-wide out/w.csv a.krm");
    ASSERT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(0u, result.out.find("[KRM Loader]  3 stages, none built, no row read\n")) << result.out;

    result = run("--probes r.csv --summary out/s.csv a.krm moved.krm");
    ASSERT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(std::string::npos, readBytes(_dir.path("out/s.csv")).find("difference"));
    EXPECT_NE(std::string::npos, result.out.find(APP + ": out/s.csv: no difference lines: ")) << result.out;
}

// Without maps the summary counts wet steps by the depth the maps would
// take from the plug-in's wet= word: Gauge's depths in a.krm are 1, 0.5
// and 0, P3's 0, 2 and 0. No row is read for the scene whatever the word.
TEST_F(ReceptorTableTest, TheSummaryCountsWetStepsByTheWetWord)
{
    writeBytes(_dir.path("r.csv"), "name,x,y\nGauge,512001,6201001\nP3,512000,6201004\n");
    struct Case { const char* options; const char* gauge; const char* p3; };
    const Case cases[] = {
        {"", "0,0,2700,0", "1800,1800,1800,0"},
        {"-O wet=0.6", "0,0,900,0", "1800,1800,1800,0"},
        {"-O wet=1.5", "0,,0,0", "1800,1800,1800,0"},
        {"-O wet=3", "0,,0,0", "1800,,0,0"},
        // Refused by the plug-in with a warning: the default.
        {"-O wet=abc", "0,0,2700,0", "1800,1800,1800,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        CommandResult result = run(std::string(c.options) + " --probes r.csv --summary out/s.csv a.krm");
        ASSERT_EQ(0, result.status) << result.out << result.err;
        EXPECT_NE(std::string::npos, result.out.find("[KRM Loader]  3 stages, none built, no row read\n")) << result.out;
        const std::string summary = readBytes(_dir.path("out/s.csv"));
        EXPECT_NE(std::string::npos, summary.find("\nGauge,512001,6201001,a.krm,1,2.75," + std::string(c.gauge) + ","))
            << summary;
        EXPECT_NE(std::string::npos, summary.find("\nP3,512000,6201004,a.krm,2,5," + std::string(c.p3) + ","))
            << summary;
    }
}

// A float is written as the shortest text that reads back as the float it
// was stored as: 1.1, not 1.100000023841858, and the depth over it 0.9.
TEST_F(ReceptorTableTest, ValuesAreWrittenAtThePrecisionTheyWereStoredWith)
{
    CommandResult result = run("--probe 512000,6201000 --csv out/l.csv --summary out/s.csv tenth.krm");
    ASSERT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ("probe,x,y,step,time[seconds since 2024-03-01 00:00:00],bed,stage,depth,name,datetime\n"
              "1,512000,6201000,1,0,1.1,2,0.9,1,2024-03-01T00:00:00\n"
              "1,512000,6201000,2,1800,1.1,1.1,0,1,2024-03-01T00:30:00\n"
              "1,512000,6201000,3,3600,1.1,,0,1,2024-03-01T01:00:00\n",
              readBytes(_dir.path("out/l.csv")));
    EXPECT_NE(std::string::npos, readBytes(_dir.path("out/s.csv")).find("\n1,512000,6201000,tenth.krm,0.9,2,0,0,900,0,"));
}

TEST_F(ReceptorTableTest, BadReceptorsAreOneLineAndStatusOneWithNothingWritten)
{
    writeBytes(_dir.path("nox.csv"), "name,east,y\nA,512001,6201001\n");
    writeBytes(_dir.path("word.csv"), "name,x,y\nA,512001,6201001\nB,here,6201001\n");
    writeBytes(_dir.path("quote.csv"), "name,x,y\n\"A,512001,6201001\n");
    writeBytes(_dir.path("empty.csv"), "name,x,y\n\n");
    writeBytes(_dir.path("off.csv"), "name,x,y\nFar,1,1\n");
    writeBytes(_dir.path("junk.gpkg"), "not a GeoPackage\n");
    writeBytes(_dir.path("line.geojson"),
               "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{\"name\":\"A\"},"
               "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[512001,6201001],[512002,6201002]]}}]}\n");
    writeBytes(_dir.path("r.csv"), "name,x,y\nA,512001,6201001\n");
    struct Case { std::string arguments, message; };
    const Case cases[] = {
        {"--probes missing.csv --csv out/t.csv a.krm", "--probes missing.csv cannot be read: No such file or directory"},
        {"--probes nox.csv --csv out/t.csv a.krm",
         "--probes nox.csv: the header names no x column (it must name the columns name, x and y)"},
        {"--probes word.csv --csv out/t.csv a.krm", "--probes word.csv: line 3: x and y must be two numbers"},
        {"--probes quote.csv --csv out/t.csv a.krm", "--probes quote.csv: line 2: a quote is not closed"},
        {"--probes empty.csv --csv out/t.csv a.krm", "--probes empty.csv: it holds no point"},
        {"--probes junk.gpkg --csv out/t.csv a.krm",
         "--probes junk.gpkg: neither a CSV table (.csv) nor a layer of points GDAL reads (GeoPackage, GeoJSON, "
         "Shapefile)"},
        {"--probes line.geojson --csv out/t.csv a.krm", "--probes line.geojson: feature 1 is not a point"},
        {"--probes out --csv out/t.csv a.krm", "--probes out: not a file that can be read"},
        {"--probes off.csv --summary out/t.csv a.krm", "cannot write out/t.csv: no point lies inside the mesh"},
        {"--summary out/t.csv a.krm", "--summary needs at least one --probe X,Y or --probes FILE"},
        {"--csv-wide out/t.csv --csv out/t.csv --probes r.csv a.krm",
         "--csv-wide out/t.csv: another table is written there"},
        {"--probes r.csv --summary out/t.csv --snapshot 1 out/a.png a.krm",
         "--summary cannot go with --snapshot, --movie or --frames"},
        {"--probes r.csv --csv-wide out/missing/t.csv a.krm",
         "cannot write out/missing/t.csv: the folder out/missing does not exist"},
        {"--probes r.csv --summary out/t.csv --geotiff max-depth out/m.tif --cell 1 a.krm",
         "--geotiff cannot be given with --snapshot, --movie, --frames, --csv, --csv-wide or --summary"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        CommandResult result = run(c.arguments);
        EXPECT_EQ(1, result.status);
        EXPECT_EQ(0u, lastLine(result.out).find(APP + ": " + c.message)) << result.out;
        EXPECT_EQ(std::set<std::string>(), listFolder(_dir.path("out")));
        EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
    }
}
