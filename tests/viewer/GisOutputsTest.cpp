// What the GIS outputs hold, written by KRMViewer as a process with no
// display and read back with GDAL's own programs and library: the GeoTIFF's
// description, unit, model file, wet threshold and time reference; the grid
// on whole cells; the flooded area's polygons and the depth's contours of
// meshes of known depth, in each format; the hazard classes with and
// without velocity, and the receptors' worst hazard in the summary; and the
// layers' refusals.
#include "MeshFileWriter.h"
#include "ViewerTestSupport.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace
{
    const std::string APP = KRM_VIEWER;

    // A grid of nx by ny points spacing apart from x0, y0, bed 0, two
    // triangles a square, the stage of each point at each step by the rule;
    // in the coordinate system of the EPSG code (0: none).
    std::string gridCdl(int nx, int ny, double spacing, double x0, double y0, const std::string& timeUnits,
                        int steps, int epsg, const std::function<double(double x, double y, int t)>& stage)
    {
        std::ostringstream cdl;
        cdl.precision(17);
        const int points = nx * ny, volumes = 2 * (nx - 1) * (ny - 1);
        cdl << "netcdf g {\ndimensions:\n number_of_volumes = " << volumes << " ;\n number_of_vertices = 3 ;\n"
            << " number_of_points = " << points << " ;\n number_of_timesteps = UNLIMITED ;\nvariables:\n"
            << " double x(number_of_points) ;\n double y(number_of_points) ;\n float z(number_of_points) ;\n"
            << " int volumes(number_of_volumes, number_of_vertices) ;\n double time(number_of_timesteps) ;\n";
        if (!timeUnits.empty()) cdl << "  time:units = \"" << timeUnits << "\" ;\n";
        cdl << " float stage(number_of_timesteps, number_of_points) ;\n";
        if (epsg) cdl << "  stage:grid_mapping = \"crs\" ;\n int crs ;\n  crs:epsg_code = " << epsg << " ;\n";
        cdl << "data:\n x = ";
        for (int p = 0; p < points; ++p) cdl << (p ? ", " : "") << x0 + spacing * (p % nx);
        cdl << " ;\n y = ";
        for (int p = 0; p < points; ++p) cdl << (p ? ", " : "") << y0 + spacing * (p / nx);
        cdl << " ;\n z = ";
        for (int p = 0; p < points; ++p) cdl << (p ? ", 0" : "0");
        cdl << " ;\n volumes = ";
        bool first = true;
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i)
            {
                const int a = j * nx + i, b = a + 1, c = a + nx + 1, d = a + nx;
                for (int k : {a, b, c, a, c, d}) cdl << (first ? "" : ", ") << k, first = false;
            }
        cdl << " ;\n time = ";
        for (int t = 0; t < steps; ++t) cdl << (t ? ", " : "") << t;
        cdl << " ;\n stage = ";
        for (int t = 0; t < steps; ++t)
            for (int p = 0; p < points; ++p)
                cdl << (t || p ? ", " : "") << stage(spacing * (p % nx), spacing * (p / nx), t);
        cdl << " ;\n";
        if (epsg) cdl << " crs = 0 ;\n";
        cdl << "}\n";
        return cdl.str();
    }

    std::vector<float> readBand(const std::string& path, int* columns, int* rows, double transform[6])
    {
        GDALAllRegister();
        std::unique_ptr<GDALDataset> dataset(static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly)));
        std::vector<float> values;
        if (!dataset) return values;
        *columns = dataset->GetRasterXSize();
        *rows = dataset->GetRasterYSize();
        dataset->GetGeoTransform(transform);
        values.resize(static_cast<size_t>(*columns) * *rows);
        if (dataset->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, *columns, *rows, values.data(), *columns, *rows,
                                                GDT_Float32, 0, 0) != CE_None)
            values.clear();
        return values;
    }

    struct Feature
    {
        std::map<std::string, double> fields;
        double area = 0.0;
        int holes = 0;
        std::vector<std::pair<double, double> > points;
    };

    // The features of a layer file, read with OGR; its coordinate system's
    // EPSG code (0 for none).
    std::vector<Feature> readFeatures(const std::string& path, int* epsg)
    {
        GDALAllRegister();
        std::vector<Feature> features;
        std::unique_ptr<GDALDataset> dataset(
            static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, 0, 0, 0)));
        EXPECT_TRUE(dataset != 0) << path;
        if (!dataset || dataset->GetLayerCount() != 1) return features;
        OGRLayer* layer = dataset->GetLayer(0);
        const OGRSpatialReference* reference = layer->GetSpatialRef();
        *epsg = 0;
        if (reference)
        {
            OGRSpatialReference copy(*reference);
            copy.AutoIdentifyEPSG();
            const char* code = copy.GetAuthorityCode(0);
            *epsg = code ? std::atoi(code) : -1;
        }
        for (auto& read : *layer)
        {
            Feature feature;
            for (int f = 0; f < read->GetFieldCount(); ++f)
                feature.fields[read->GetFieldDefnRef(f)->GetNameRef()] = read->GetFieldAsDouble(f);
            const OGRGeometry* geometry = read->GetGeometryRef();
            if (const OGRPolygon* polygon = geometry ? dynamic_cast<const OGRPolygon*>(geometry) : 0)
            {
                feature.area = polygon->get_Area();
                feature.holes = polygon->getNumInteriorRings();
            }
            if (const OGRLineString* line = geometry ? dynamic_cast<const OGRLineString*>(geometry) : 0)
                for (int i = 0; i < line->getNumPoints(); ++i) feature.points.push_back({line->getX(i), line->getY(i)});
            features.push_back(feature);
        }
        return features;
    }

    class GisOutputsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // 100 by 50 m in 10 m squares, dry at the first step; at the
            // second, 0.02 m deeper a metre east (2 m at the east edge).
            writeCdlOrFail(_dir.path("sloped.krm"),
                           gridCdl(11, 6, 10.0, 500000.0, 6200000.0, "hours since 2024-03-01 00:00:00", 2, 32633,
                                   [](double x, double, int t) { return t == 0 ? 0.0 : 0.02 * x; }));
            // The same area 1 m deep at the second step but for a dry
            // island 20 by 10 m (40 to 60 east, 20 to 30 north).
            const auto island = [](double x, double y, int t) {
                return t == 0 || (x >= 40 && x <= 60 && y >= 20 && y <= 30) ? 0.0 : 1.0;
            };
            writeCdlOrFail(_dir.path("island.krm"),
                           gridCdl(11, 6, 10.0, 500000.0, 6200000.0, "hours", 2, 32633, island));
            writeCdlOrFail(_dir.path("nocrs.krm"), gridCdl(11, 6, 10.0, 500000.0, 6200000.0, "", 2, 0, island));
        }

        CommandResult run(const std::string& arguments) { return runViewerWithoutDisplay(arguments, _dir.path()); }

        // GDAL's own program on a file of the folder.
        std::string gdalProgram(const std::string& program, const std::vector<std::string>& arguments)
        {
            std::vector<std::string> argv = {program};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            CommandResult result = runProgram(argv, currentEnvironment(), -1.0, _dir.path());
            EXPECT_EQ(result.status, 0) << program << ": " << result.out << result.err;
            return result.out;
        }

        TempDir _dir;
    };
}

TEST_F(GisOutputsTest, EveryGeoTiffSaysWhatItHoldsAsGdalinfoShows)
{
    struct Case
    {
        const char* map;
        std::vector<std::string> lines;
        float value;   // at the cell centred 52.5 m east
    };
    const Case cases[] = {
        {"max-depth", {"Description = maximum water depth", "Unit Type: m", "MODEL_FILE=sloped.krm",
                       "WET_THRESHOLD=0.01 m"}, 1.05f},
        {"max-stage", {"Description = maximum water level", "Unit Type: m"}, 1.05f},
        // Hours since a date: seconds since it.
        {"arrival", {"Description = arrival time of the water", "Unit Type: s",
                     "TIME_REFERENCE=seconds since 2024-03-01 00:00:00",
                     "TIME_UNITS_IN_FILE=hours since 2024-03-01 00:00:00"}, 3600.0f},
        {"time-of-max", {"Description = time of the maximum depth", "Unit Type: s",
                         "TIME_REFERENCE=seconds since 2024-03-01 00:00:00"}, 3600.0f},
        // The last step counts half the hour before it.
        {"duration", {"Description = time wet", "Unit Type: s", "TIME_REFERENCE=a length of time in seconds"},
         1800.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.map);
        CommandResult result = run(std::string("--geotiff ") + c.map + " out.tif --cell 5 -O wet=0.01 sloped.krm");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        const std::string info = gdalProgram("gdalinfo", {"out.tif"});
        for (const std::string& line : c.lines) EXPECT_NE(info.find(line + "\n"), std::string::npos) << line << "\n" << info;
        int columns = 0, rows = 0;
        double transform[6];
        const std::vector<float> values = readBand(_dir.path("out.tif"), &columns, &rows, transform);
        ASSERT_EQ(columns, 20);
        EXPECT_NEAR(values[10], c.value, 1e-4 * c.value);
    }

    // A wet threshold of the load's, and the times of a file whose units
    // have no date: seconds from its time 0.
    ASSERT_EQ(run("--geotiff arrival out.tif --cell 5 -O wet=0.5 island.krm").status, 0);
    const std::string info = gdalProgram("gdalinfo", {"out.tif"});
    EXPECT_NE(info.find("WET_THRESHOLD=0.5 m\n"), std::string::npos) << info;
    EXPECT_NE(info.find("TIME_REFERENCE=seconds from the model's time 0\n"), std::string::npos) << info;
    // Two runs: which is taken from which.
    ASSERT_EQ(run("--geotiff max-depth-difference out.tif --cell 5 island.krm sloped.krm").status, 0);
    EXPECT_NE(gdalProgram("gdalinfo", {"out.tif"}).find("MODEL_FILE=sloped.krm minus island.krm\n"), std::string::npos);
}

TEST_F(GisOutputsTest, TheGridOriginPutsTheGridOnWholeCells)
{
    // A mesh from 512345, 6201234 to 512365, 6201254.
    writeCdlOrFail(_dir.path("odd.krm"), gridCdl(3, 3, 10.0, 512345.0, 6201234.0, "", 1, 0,
                                                 [](double, double, int) { return 1.0; }));
    writeCdlOrFail(_dir.path("even.krm"), gridCdl(3, 3, 10.0, 500000.0, 6200000.0, "", 1, 0,
                                                  [](double, double, int) { return 1.0; }));
    struct Case { const char* options; const char* model; double left, top; int columns, rows; };
    const Case cases[] = {
        {"", "odd.krm", 512345.0, 6201254.0, 2, 2},
        {"--grid-origin", "odd.krm", 512340.0, 6201260.0, 3, 3},
        {"--cell 7 --grid-origin", "odd.krm", 512344.0, 6201258.0, 3, 4},
        // Already on whole cells: as without it.
        {"--grid-origin", "even.krm", 500000.0, 6200020.0, 2, 2},
        {"", "even.krm", 500000.0, 6200020.0, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.options) + " " + c.model);
        const std::string cell = std::string(c.options).find("--cell") == std::string::npos ? " --cell 10" : "";
        CommandResult result = run(std::string("--geotiff max-depth out.tif ") + c.options + cell + " " + c.model);
        ASSERT_EQ(result.status, 0) << result.out;
        int columns = 0, rows = 0;
        double transform[6];
        const std::vector<float> values = readBand(_dir.path("out.tif"), &columns, &rows, transform);
        EXPECT_EQ(transform[0], c.left);
        EXPECT_EQ(transform[3], c.top);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
        // The mesh is 1 m deep wherever it is; nodata off it.
        for (float value : values) EXPECT_TRUE(value == 1.0f || value == -9999.0f) << value;
    }
}

// The island's water: the 100 by 50 m area less the island, 20 by 10 m,
// with 5 m cells, whose centres off the island all have a wet corner.
TEST_F(GisOutputsTest, TheOutlineIsTheFloodedAreaWithItsHoleAndItsAreaInEachFormat)
{
    for (const char* name : {"outline.gpkg", "outline.geojson", "outline.shp"})
    {
        SCOPED_TRACE(name);
        CommandResult result = run(std::string("--outline ") + name + " --cell 5 island.krm");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(withoutLoaderLines(result.out), "");
        int epsg = 0;
        const std::vector<Feature> features = readFeatures(_dir.path(name), &epsg);
        ASSERT_EQ(features.size(), 1u);
        EXPECT_EQ(epsg, 32633);
        EXPECT_DOUBLE_EQ(features[0].area, 5000.0 - 200.0);
        EXPECT_DOUBLE_EQ(features[0].fields.at("area"), 5000.0 - 200.0);
        EXPECT_EQ(features[0].holes, 1);
        const std::string info = gdalProgram("ogrinfo", {"-al", "-q", name});
        EXPECT_NE(info.find("area (Real) = 4800"), std::string::npos) << info;
    }
    std::set<std::string> files = listFolder(_dir.path());
    for (const char* companion : {"outline.shx", "outline.dbf", "outline.prj"})
        EXPECT_EQ(files.count(companion), 1u) << companion;
    for (const std::string& file : files) EXPECT_EQ(file.find(".part-"), std::string::npos) << file;

    // A step's extent: dry at the first, the maximum's at the second.
    for (const char* step : {"1", "2"})
    {
        SCOPED_TRACE(step);
        ASSERT_EQ(run(std::string("--outline step.geojson --cell 5 --step ") + step + " island.krm").status, 0);
        int epsg = 0;
        const std::vector<Feature> features = readFeatures(_dir.path("step.geojson"), &epsg);
        if (std::string(step) == "1") EXPECT_TRUE(features.empty());
        else
        {
            ASSERT_EQ(features.size(), 1u);
            EXPECT_DOUBLE_EQ(features[0].fields.at("area"), 4800.0);
        }
    }
}

// 0.02 m deeper a metre east: the contour of depth d lies 50 d east.
TEST_F(GisOutputsTest, ContoursLieAtTheirDepths)
{
    CommandResult result = run("--contours contours.gpkg --contour-interval 0.5 --cell 5 sloped.krm");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // Loaded as a GIS map is: the maps, and no step's water.
    EXPECT_NE(result.out.find(" stages, none built, every row read for the maps\n"), std::string::npos) << result.out;
    int epsg = 0;
    const std::vector<Feature> features = readFeatures(_dir.path("contours.gpkg"), &epsg);
    EXPECT_EQ(epsg, 32633);
    std::set<double> depths;
    for (const Feature& feature : features)
    {
        const double depth = feature.fields.at("depth");
        depths.insert(depth);
        ASSERT_FALSE(feature.points.empty());
        for (const std::pair<double, double>& point : feature.points)
        {
            EXPECT_NEAR(point.first, 500000.0 + 50.0 * depth, 1e-3) << depth;
            EXPECT_TRUE(point.second >= 6200000.0 - 1e-9 && point.second <= 6200050.0 + 1e-9) << point.second;
        }
    }
    // The cells' centres reach 1.95 m.
    EXPECT_EQ(depths, std::set<double>({0.5, 1.0, 1.5}));
    const std::string info = gdalProgram("ogrinfo", {"-al", "-q", "contours.gpkg"});
    EXPECT_NE(info.find("depth (Real) = 1.5"), std::string::npos) << info;

    // Both layers of a file with no coordinate system: said once.
    result = run("--outline o.json --contours c.json --contour-interval 0.4 --cell 5 nocrs.krm");
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(withoutLoaderLines(result.out), APP + ": o.json, c.json: no coordinate system: the model file names none and "
                                             "--crs was not given\n");
}

TEST_F(GisOutputsTest, LayerRefusalsAreOneLineAndLeaveNothing)
{
    struct Case { const char* arguments; const char* says; };
    const Case cases[] = {
        {"--outline out.kml --cell 5 island.krm", "--outline out.kml: the file must end in .gpkg, .geojson, .json or .shp"},
        {"--contours out.txt --contour-interval 1 --cell 5 island.krm", "--contours out.txt: the file must end in"},
        {"--contours out.gpkg --cell 5 island.krm", "--contours needs --contour-interval <metres>"},
        {"--contour-interval 1 --outline out.gpkg --cell 5 island.krm", "--contour-interval is for --contours"},
        {"--contours out.gpkg --contour-interval 0 --cell 5 island.krm", "--contour-interval 0: the interval must be"},
        {"--contours out.gpkg --contour-interval -1 --cell 5 island.krm", "--contour-interval -1: the interval must be"},
        {"--contours out.gpkg --contour-interval 1m --cell 5 island.krm", "--contour-interval 1m: the interval must be"},
        {"--contours out.gpkg --contour-interval 0.00001 --cell 5 island.krm", "makes more than 10000 levels"},
        {"--outline out.gpkg island.krm", "--outline needs --cell <size>"},
        {"--outline missing/out.gpkg --cell 5 island.krm", "cannot write missing/out.gpkg"},
        {"--outline out.gpkg --contours out.gpkg --contour-interval 1 --cell 5 island.krm", "cannot write out.gpkg twice"},
        {"--outline out.gpkg --cell 5 --snapshot 1 out.png island.krm", "--outline cannot be given with"},
        {"--outline out.gpkg --cell 5 --step 3 island.krm", "--step 3"},
        {"--outline out.gpkg --geotiff arrival out.tif --cell 5 --step 1 island.krm", "--step cannot go with"},
        {"--geotiff max-depth-difference out.tif --cell 5 --time 1 island.krm sloped.krm", "--time cannot go with"},
        {"--outline out.gpkg --cell 5 --view v.txt island.krm", "--view"},
        {"--outline out.gpkg --cell 5 nofile.krm", "No data loaded"},
        {"--grid-origin island.krm", "--grid-origin is for --geotiff, --outline and --contours"},
        {"--hazard nz --geotiff hazard out.tif --cell 5 island.krm", "--hazard nz: the classes must be uk"},
        {"--geotiff hazard out.tif --cell 5 -O debris=forest island.krm", "-O debris=forest: the debris factor must be"},
    };
    const std::set<std::string> before = listFolder(_dir.path());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        expectOneLineRefusal(run(c.arguments), APP + ": ", c.says, _dir.path(), before);
    }
}

namespace
{
    // A 20 by 20 m mesh file of triangles, uniformly deep, the water
    // moving east at the speed (none: no velocity in the file).
    MeshRun uniformRun(double depth, double speed)
    {
        MeshRun run;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
            {
                run.x.push_back(10.0 * i);
                run.y.push_back(10.0 * j);
                run.bedNodes.push_back(0.0);
            }
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
            {
                const int a = 3 * j + i;
                run.faces.push_back({a, a + 1, a + 4});
                run.faces.push_back({a, a + 4, a + 3});
            }
        run.bedFaces.assign(run.faces.size(), 0.0);
        run.times = {0.0, 3600.0};
        for (int t = 0; t < 2; ++t)
        {
            run.levelNodes.push_back(std::vector<double>(run.x.size(), t == 0 ? 0.0 : depth));
            run.levelFaces.push_back(std::vector<double>(run.faces.size(), t == 0 ? 0.0 : depth));
            run.velocityX.push_back(std::vector<double>(run.faces.size(), t == 0 ? 0.0 : speed));
            run.velocityY.push_back(std::vector<double>(run.faces.size(), 0.0));
        }
        return run;
    }
}

// Every cell of a uniform flood in one class: the rating's near its limits
// (d (v + 0.5) + DF), H1 to H6 by depth, speed and their product, and with
// no velocity in the file the classes of still water, as the file says.
TEST_F(GisOutputsTest, HazardClassesWithAndWithoutVelocity)
{
    struct Case { double depth, speed; bool velocity; const char* options; int hazardClass; };
    const Case cases[] = {
        // 0.5 (1.4 + 0.5) + DF: 0.95 on pasture, 1.95 in town.
        {0.5, 1.4, true, "-O debris=pasture", 2},
        {0.5, 1.4, true, "", 3},
        {0.5, 1.54, true, "", 4},          // 2.02
        {0.2, 0.6, true, "", 1},           // 0.22, shallow: no debris
        {0.5, 1.4, true, "--hazard au", 4},    // d v 0.7
        {0.5, 1.0, true, "--hazard au", 2},    // d v 0.5
        {1.0, 2.5, true, "--hazard au", 5},
        // Still water: 0.5 d + DF.
        {0.5, 0.0, false, "-O debris=pasture", 1},
        {0.5, 0.0, false, "", 3},          // 1.25, on the limit: the class above
        {0.3, 0.0, false, "-O debris=woodland", 1},
        {1.6, 0.0, false, "-O debris=pasture", 3},
        {3.0, 0.0, false, "", 4},
        {0.5, 0.0, false, "--hazard au", 2},
        {4.5, 0.0, false, "--hazard au", 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.depth) + " m, " + std::to_string(c.speed) + " m/s " + c.options);
        UgridChoice choice;
        choice.waterOnFaces = true;
        choice.velocity = c.velocity;
        std::string error;
        ASSERT_TRUE(writeMeshFile(_dir.path("run_map.nc"), ugridFile(uniformRun(c.depth, c.speed), choice), &error))
            << error;
        CommandResult result = run(std::string("--geotiff hazard out.tif --cell 4 ") + c.options + " run_map.nc");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        int columns = 0, rows = 0;
        double transform[6];
        const std::vector<float> values = readBand(_dir.path("out.tif"), &columns, &rows, transform);
        ASSERT_EQ(values.size(), 25u);
        for (float value : values) EXPECT_EQ(value, c.hazardClass);
        const std::string info = gdalProgram("gdalinfo", {"out.tif"});
        EXPECT_NE(info.find(c.velocity ? "HAZARD_VELOCITY=from the file\n"
                                       : "HAZARD_VELOCITY=not in the file: depth-only classes"),
                  std::string::npos) << info;
        EXPECT_NE(info.find("Description = worst flood hazard class over the run"), std::string::npos) << info;
    }
    // The classes named in the file.
    const std::string info = gdalProgram("gdalinfo", {"out.tif"});
    EXPECT_NE(info.find("HAZARD_CLASS_6=H6: beyond H5\n"), std::string::npos) << info;

    // Each step's class: the first dry (nodata), the second's as the
    // worst; and a step's depth.
    UgridChoice choice;
    choice.waterOnFaces = true;
    choice.velocity = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("run_map.nc"), ugridFile(uniformRun(0.5, 1.4), choice), &error)) << error;
    struct Step { const char* options; float value; const char* description; };
    const Step steps[] = {
        {"--geotiff hazard out.tif --step 1", -9999.0f, "flood hazard class at step 1"},
        {"--geotiff hazard out.tif --step 2", 3.0f, "flood hazard class at step 2"},
        {"--geotiff max-depth out.tif --step 2", 0.5f, "water depth at step 2"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.options);
        CommandResult result = run(std::string(step.options) + " --cell 4 run_map.nc");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        int columns = 0, rows = 0;
        double transform[6];
        for (float value : readBand(_dir.path("out.tif"), &columns, &rows, transform)) EXPECT_EQ(value, step.value);
        const std::string stepInfo = gdalProgram("gdalinfo", {"out.tif"});
        EXPECT_NE(stepInfo.find(std::string("Description = ") + step.description + "\n"), std::string::npos) << stepInfo;
        EXPECT_NE(stepInfo.find("STEP_TIME="), std::string::npos) << stepInfo;
    }
}

// A receptor's worst hazard over the run in the summary, from its own
// series: 0.5 m at 1.25 m/s, then 1 m at 0.25 m/s, then 0.005 m at 3 m/s,
// below the wet threshold and so not counted (it would be H5); and the
// same depths in a file with no velocity. Speeds a float holds exactly, so
// that the ratings are the hand's to the last digit.
TEST_F(GisOutputsTest, TheSummaryHasEachReceptorsWorstHazard)
{
    MeshRun fast = uniformRun(0.5, 1.25);
    fast.times.push_back(7200.0);
    fast.times.push_back(10800.0);
    for (const std::pair<double, double>& step : {std::make_pair(1.0, 0.25), std::make_pair(0.005, 3.0)})
    {
        fast.levelNodes.push_back(std::vector<double>(fast.x.size(), step.first));
        fast.levelFaces.push_back(std::vector<double>(fast.faces.size(), step.first));
        fast.velocityX.push_back(std::vector<double>(fast.faces.size(), step.second));
        fast.velocityY.push_back(std::vector<double>(fast.faces.size(), 0.0));
    }
    UgridChoice choice;
    choice.waterOnFaces = true;
    choice.velocity = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("fast_map.nc"), ugridFile(fast, choice), &error)) << error;
    choice.velocity = false;
    ASSERT_TRUE(writeMeshFile(_dir.path("still_map.nc"), ugridFile(fast, choice), &error)) << error;

    // Moving: HR = d (v + 0.5) + DF, 0.5 x 1.75 + DF then 1 x 0.75 + DF
    // (DF by the table: urban 1 and 1, woodland 0.5 and 1, pasture 0 and
    // 0.5). Still: 0.5 d + DF.
    // H classes: d v 0.625 is H4, d 1 at 0.25 m/s H3; still, 0.5 m H2, 1 m H3.
    struct Case { const char* options; const char* fast; const char* still; };
    const Case cases[] = {
        {"", "1.875,significant", "1.5,significant"},
        {"-O debris=pasture", "1.25,significant", "1,moderate"},   // the second step's, on the limit
        {"-O debris=0", "0.875,moderate", "0.5,low"},
        {"--hazard au", ",H4", ",H3"},
        {"--hazard uk -O debris=woodland", "1.75,significant", "1.5,significant"},
    };
    const std::string header = "name,x,y,run,max_depth,max_stage,time_of_max,arrival,duration,wet_at_end,"
                               "time_of_max_datetime,arrival_datetime,max_hazard_rating,max_hazard_class,"
                               "hazard_velocity,kind\n";
    const std::string common = ",1,1,7200,3600,7200,0,2000-01-01T02:00:00,2000-01-01T01:00:00,";
    writeBytes(_dir.path("r.csv"), "name,x,y,kind\nWell,5,3,gauge\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        CommandResult result =
            run(std::string("--probes r.csv --summary s.csv ") + c.options + " fast_map.nc still_map.nc");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        // The difference has no hazard.
        EXPECT_EQ(header + "Well,5,3,fast_map.nc" + common + c.fast + ",file,gauge\n" + "Well,5,3,still_map.nc" +
                      common + c.still + ",none,gauge\n" + "Well,5,3,difference,0,0,0,0,0,0,,,,,,gauge\n",
                  readBytes(_dir.path("s.csv")));
    }

    // Never wet: no rating and no class; a file without dates.
    writeCdlOrFail(_dir.path("dry.krm"), gridCdl(3, 3, 10.0, 0.0, 0.0, "", 2, 0,
                                                 [](double, double, int t) { return t == 0 ? 0.0 : 0.005; }));
    ASSERT_EQ(run("--probe 5,3 --summary s.csv dry.krm").status, 0);
    EXPECT_EQ("name,x,y,run,max_depth,max_stage,time_of_max,arrival,duration,wet_at_end,max_hazard_rating,"
              "max_hazard_class,hazard_velocity\n1,5,3,dry.krm,0.005,0.005,1,,0,0,,,none\n",
              readBytes(_dir.path("s.csv")));
}

// Coordinates no float holds exactly: the points on the mesh's edge are
// probed inside it all the same, so that the hazard and a step's depth have
// a value wherever the maximum depth has one.
TEST_F(GisOutputsTest, EveryPointOfAMeshOfOddCoordinatesHasItsHazardAndItsStepsDepth)
{
    writeCdlOrFail(_dir.path("odd.krm"), gridCdl(9, 7, 7.31, 512345.123, 6201234.567, "", 2, 0,
                                                 [](double, double, int t) { return t == 0 ? 0.0 : 3.0; }));
    int columns = 0, rows = 0;
    double transform[6];
    ASSERT_EQ(run("--geotiff max-depth depth.tif --cell 2 odd.krm").status, 0);
    const std::vector<float> depth = readBand(_dir.path("depth.tif"), &columns, &rows, transform);
    ASSERT_EQ(run("--geotiff hazard hazard.tif --cell 2 odd.krm").status, 0);
    const std::vector<float> hazard = readBand(_dir.path("hazard.tif"), &columns, &rows, transform);
    ASSERT_EQ(run("--geotiff max-depth step.tif --step 2 --cell 2 odd.krm").status, 0);
    const std::vector<float> step = readBand(_dir.path("step.tif"), &columns, &rows, transform);
    ASSERT_EQ(depth.size(), hazard.size());
    ASSERT_EQ(depth.size(), step.size());
    size_t inside = 0;
    for (size_t i = 0; i < depth.size(); ++i)
    {
        inside += depth[i] != -9999.0f;
        EXPECT_EQ(hazard[i], depth[i] == -9999.0f ? -9999.0f : 4.0f) << i;
        EXPECT_NEAR(step[i], depth[i], 1e-5) << i;
    }
    EXPECT_GT(inside, depth.size() / 2);
}
