// Values as netCDF files mark and pack them: missing stage values are dry
// points, missing coordinates refuse the file, packed values are unpacked,
// and projected coordinates keep their precision.
#include "KRMSceneLayout.h"
#include "TestSupport.h"
#include "UpdateClock.h"

#include <osg/BoundingSphere>
#include <osg/Group>
#include <osg/ValueObject>
#include <osg/Sequence>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <netcdf.h>

#include <cmath>
#include <sstream>

namespace
{
    // A model in CDL: a grid of nx by ny points, two triangles per cell,
    // flat bed at 0; the stage rows and coordinates as CDL text, so that
    // "_" (the fill value), NaN and Infinity can be written.
    struct CdlModel
    {
        int nx = 3, ny = 3;
        std::string coordinateType = "float", stageType = "float";
        std::vector<std::string> x, y, z;
        std::vector<std::vector<std::string> > stage;
        std::string attributes;   // extra CDL attribute lines

        std::string cdl() const
        {
            const int npoints = nx * ny, nvolumes = 2 * (nx - 1) * (ny - 1);
            std::ostringstream out;
            out << "netcdf model {\ndimensions:\n"
                << "  number_of_volumes = " << nvolumes << " ;\n  number_of_vertices = 3 ;\n"
                << "  number_of_points = " << npoints << " ;\n  number_of_timesteps = UNLIMITED ;\n"
                << "variables:\n"
                << "  " << coordinateType << " x(number_of_points) ;\n"
                << "  " << coordinateType << " y(number_of_points) ;\n"
                << "  float z(number_of_points) ;\n"
                << "  int volumes(number_of_volumes, number_of_vertices) ;\n"
                << "  float time(number_of_timesteps) ;\n"
                << "  " << stageType << " stage(number_of_timesteps, number_of_points) ;\n"
                << attributes << "data:\n";
            auto list = [&out](const char* name, const std::vector<std::string>& values) {
                out << "  " << name << " = ";
                for (size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
                out << " ;\n";
            };
            list("x", x);
            list("y", y);
            list("z", z);
            std::vector<std::string> volumes, time, stages;
            for (int k : gridVolumes(nx, ny)) volumes.push_back(std::to_string(k));
            for (size_t t = 0; t < stage.size(); ++t)
            {
                time.push_back(std::to_string(10 * t));
                stages.insert(stages.end(), stage[t].begin(), stage[t].end());
            }
            list("volumes", volumes);
            list("time", time);
            list("stage", stages);
            out << "}\n";
            return out.str();
        }
    };

    CdlModel flatGrid(const std::string& wet)
    {
        CdlModel model;
        for (int j = 0; j < model.ny; ++j)
            for (int i = 0; i < model.nx; ++i)
            {
                model.x.push_back(std::to_string(i));
                model.y.push_back(std::to_string(j));
                model.z.push_back("0");
            }
        model.stage.push_back(std::vector<std::string>(9, wet));
        return model;
    }

    struct Load
    {
        osg::ref_ptr<osg::Node> scene;
        std::vector<Surface> surfaces;
        std::vector<std::string> warnings;   // the plug-in's
    };

    Load load(const std::string& path, const std::string& options = "")
    {
        Load result;
        NotifyCapture shown;   // what the steps say as they are built
        QuietLoad load = loadQuietly(path, options);
        result.scene = load.node;
        result.warnings = load.pluginWarnings();
        // A streamed scene builds its steps as update traversals show them.
        osg::Group* root = result.scene.valid() ? result.scene->asGroup() : 0;
        osg::Sequence* sequence = root && root->getNumChildren() == 2 ? KRMScene::getSequence(root) : 0;
        if (sequence && options == "stream")
        {
            UpdateClock().showEveryStep(root, sequence);
        }
        if (result.scene.valid()) result.surfaces = drawnScene(result.scene.get());
        for (const std::string& line : withoutRegistryErrors(shown.at(osg::WARN))) result.warnings.push_back(line);
        return result;
    }
}

// Each case: the stage as stored, and the heights the scene must draw.
TEST(ValueConventionsTest, MissingStageValuesAreDryPointsAndPackedOnesAreUnpacked)
{
    struct Case
    {
        const char* name;
        std::string stageType, attributes, wet, odd;   // odd: the value at point 4
        float wetHeight, oddHeight;
    };
    const Case cases[] = {
        {"defaultFloatFill", "float", "", "1.5", "_", 1.5f, 0.0f},
        {"defaultFillWrittenOut", "float", "", "1.5", "9.96921e+36f", 1.5f, 0.0f},
        {"infinity", "float", "", "1.5", "Infinity", 1.5f, 0.0f},
        {"negativeInfinity", "float", "", "1.5", "-Infinity", 1.5f, 0.0f},
        {"ownFillValue", "float", "  stage:_FillValue = -9999.f ;\n", "1.5", "-9999", 1.5f, 0.0f},
        {"missingValue", "float", "  stage:missing_value = -999.f, -998.f ;\n", "1.5", "-998", 1.5f, 0.0f},
        {"belowValidRange", "float", "  stage:valid_range = -10.f, 100.f ;\n", "1.5", "-11", 1.5f, 0.0f},
        {"aboveValidMax", "float", "  stage:valid_max = 100.f ;\n", "1.5", "101", 1.5f, 0.0f},
        {"insideValidRange", "float", "  stage:valid_min = -10.f ;\n", "1.5", "-9", 1.5f, -9.0f},
        {"doubleDefaultFill", "double", "", "1.5", "_", 1.5f, 0.0f},
        {"shortScaled", "short", "  stage:scale_factor = 0.01 ;\n", "150", "275", 1.5f, 2.75f},
        {"shortScaledAndOffset", "short", "  stage:scale_factor = 0.01 ;\n  stage:add_offset = 100. ;\n",
         "-9850", "-9725", 1.5f, 2.75f},
        {"shortScaledFill", "short", "  stage:scale_factor = 0.01 ;\n  stage:_FillValue = -32767s ;\n",
         "150", "-32767", 1.5f, 0.0f},
        {"shortDefaultFill", "short", "  stage:scale_factor = 0.01 ;\n", "150", "_", 1.5f, 0.0f},
        {"intPacked", "int", "  stage:scale_factor = 0.001 ;\n", "1500", "2750", 1.5f, 2.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CdlModel model = flatGrid(c.wet);
        model.stageType = c.stageType;
        model.attributes = c.attributes;
        model.stage[0][4] = c.odd;
        writeCdlOrFail(dir.path("model.krm"), model.cdl());
        Load result = load(dir.path("model.krm"));
        ASSERT_TRUE(result.scene.valid());
        ASSERT_EQ(result.surfaces.size(), 2u);
        EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
        const Surface& step = result.surfaces[1];
        ASSERT_EQ(step.vertices.size(), 9u);
        for (size_t i = 0; i < 9; ++i)
        {
            EXPECT_FLOAT_EQ(step.vertices[i].z(), i == 4 ? c.oddHeight : c.wetHeight) << "point " << i;
        }
        // Every triangle still has wet corners enough to be drawn.
        EXPECT_EQ(step.indices.size(), 24u);
        const osg::BoundingSphere& bound = result.scene->getBound();
        EXPECT_TRUE(bound.valid() && bound.radius() < 10.0f) << "radius " << bound.radius();
    }
}

// A run killed after it wrote a step's time but not its stage: the last
// row is all fill values, reported once, and drawn dry.
TEST(ValueConventionsTest, AStepWithNoStageWrittenIsDryAndReportedOnce)
{
    for (const char* kind : {"nc3", "nc4"})
    {
        SCOPED_TRACE(kind);
        TempDir dir;
        CdlModel model = flatGrid("1.5");
        model.stage.push_back(std::vector<std::string>(9, "_"));
        writeCdlOrFail(dir.path("model.krm"), model.cdl(), kind);
        Load result = load(dir.path("model.krm"));
        ASSERT_TRUE(result.scene.valid());
        ASSERT_EQ(result.surfaces.size(), 3u);
        EXPECT_EQ(result.surfaces[1].indices.size(), 24u);
        EXPECT_TRUE(result.surfaces[2].indices.empty());
        for (const osg::Vec3& vertex : result.surfaces[2].vertices) EXPECT_EQ(vertex.z(), 0.0f);
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_EQ(result.warnings[0], dir.path("model.krm") +
                                          ": time step 1: no stage value was written (every point is missing)");
        EXPECT_LT(result.scene->getBound().radius(), 10.0f);
    }
}

TEST(ValueConventionsTest, AMissingOrInfiniteCoordinateRefusesTheFile)
{
    struct Case { const char* name; const char* variable; std::string type, attributes, value, message; };
    const Case cases[] = {
        {"xFill", "x", "float", "", "_", "variable x: the value of point 3 is missing"},
        {"yNaN", "y", "float", "", "NaN", "variable y: the value of point 3 is not a finite number"},
        {"zInfinity", "z", "float", "", "Infinity", "variable z: the value of point 3 is not a finite number"},
        {"xOwnFill", "x", "double", "  x:_FillValue = -1. ;\n", "-1", "variable x: the value of point 3 is missing"},
        {"yDoubleFill", "y", "double", "", "_", "variable y: the value of point 3 is missing"},
        {"xBeyondFloat", "x", "double", "", "1e300", "variable x: the value of point 3 is not a finite number"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CdlModel model = flatGrid("1.5");
        model.coordinateType = c.type;
        model.attributes = c.attributes;
        std::vector<std::string>& values = c.variable[0] == 'x' ? model.x : c.variable[0] == 'y' ? model.y : model.z;
        values[3] = c.value;
        values[5] = c.value;   // only the first is named
        writeCdlOrFail(dir.path("model.krm"), model.cdl());
        Load result = load(dir.path("model.krm"));
        EXPECT_FALSE(result.scene.valid());
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_EQ(result.warnings[0], dir.path("model.krm") + ": " + c.message);
    }
}

// A 0.25 m grid, 20 by 20, once at the origin and once at (500 000, 6 000 000)
// in double: float32 vertices would collapse its rows in pairs there.
TEST(ValueConventionsTest, ProjectedCoordinatesKeepTheirPrecision)
{
    struct Placement { double x0, y0; osg::Vec3d origin; };
    std::vector<std::vector<Surface> > scenes;
    for (const Placement& p : {Placement{0.0, 0.0, osg::Vec3d(0, 0, 0)},
                               Placement{500000.0, 6000000.0, osg::Vec3d(500000.0, 6000000.0, 0.0)}})
    {
        SCOPED_TRACE(p.x0);
        TempDir dir;
        CdlModel model;
        model.nx = model.ny = 20;
        model.coordinateType = "double";
        for (int j = 0; j < 20; ++j)
            for (int i = 0; i < 20; ++i)
            {
                std::ostringstream x, y;
                x.precision(17);
                y.precision(17);
                x << p.x0 + 0.25 * i;
                y << p.y0 + 0.25 * j;
                model.x.push_back(x.str());
                model.y.push_back(y.str());
                model.z.push_back(std::to_string(0.05 * ((i * 7 + j * 3) % 11)));
            }
        for (int t = 0; t < 4; ++t)
        {
            std::vector<std::string> row;
            for (int j = 0; j < 20; ++j)
                for (int i = 0; i < 20; ++i) row.push_back(i + j < 6 * t ? "0.6" : "0");
            model.stage.push_back(row);
        }
        writeCdlOrFail(dir.path("model.krm"), model.cdl());
        Load result = load(dir.path("model.krm"));
        ASSERT_TRUE(result.scene.valid());
        osg::Vec3d origin(-1, -1, -1);
        EXPECT_TRUE(result.scene->getUserValue("origin", origin));
        EXPECT_EQ(origin, p.origin);
        scenes.push_back(result.surfaces);
        // Every step keeps some triangles and leaves some out.
        EXPECT_GT(result.surfaces[3].indices.size(), 0u);
        EXPECT_LT(result.surfaces[3].indices.size(), 3u * 2 * 19 * 19);
    }
    ASSERT_EQ(scenes.size(), 2u);
    ASSERT_EQ(scenes[0].size(), scenes[1].size());
    for (size_t s = 0; s < scenes[0].size(); ++s)
    {
        EXPECT_EQ(scenes[0][s].indices, scenes[1][s].indices) << "surface " << s;
        EXPECT_EQ(scenes[0][s].vertices, scenes[1][s].vertices) << "surface " << s;
    }
}

// NaN that no attribute marks, as numpy writers leave it: a dry point, as an
// infinite value is; a step of NaN only says so once; a NaN scale_factor
// says once that nothing can be unpacked. Loaded in full and streamed.
TEST(ValueConventionsTest, NaNStageValuesAreDryPoints)
{
    struct Case
    {
        const char* name;
        std::string stageType, attributes, wet, odd;   // odd: the value at point 4
        float wetHeight;
        size_t indices;
        const char* warning;   // after "<path>: "
    };
    const Case cases[] = {
        {"nanPoint", "float", "", "1.5", "NaN", 1.5f, 24, 0},
        {"nanPointDouble", "double", "", "1.5", "NaN", 1.5f, 24, 0},
        {"nanStep", "float", "", "NaN", "NaN", 0.0f, 0,
         "time step 1: no stage value was written (every point is missing)"},
        {"nanScaleFactor", "short", "  stage:scale_factor = NaN ;\n", "150", "150", 0.0f, 0,
         "variable stage: its scale_factor is not a number, so no stored value can be unpacked: "
         "every step is drawn dry"},
        {"infiniteOffset", "short", "  stage:scale_factor = 0.01 ;\n  stage:add_offset = Infinity ;\n", "150", "150",
         0.0f, 0,
         "variable stage: its add_offset is infinite, so no stored value can be unpacked: every step is drawn dry"},
    };
    for (const char* options : {"full", "stream"})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " " + options);
            TempDir dir;
            CdlModel model = flatGrid(c.wet);
            model.stageType = c.stageType;
            model.attributes = c.attributes;
            model.stage[0][4] = c.odd;
            // Step 0 wet where it can be; step 1 as the case has it.
            model.stage.push_back(model.stage[0]);
            if (c.stageType == "float" || c.stageType == "double")
                model.stage[0] = std::vector<std::string>(9, "1.5");
            writeCdlOrFail(dir.path("model.krm"), model.cdl());
            Load result = load(dir.path("model.krm"), options);
            ASSERT_TRUE(result.scene.valid());
            ASSERT_EQ(result.surfaces.size(), 3u);
            const Surface& step = result.surfaces[2];
            ASSERT_EQ(step.vertices.size(), 9u);
            for (size_t i = 0; i < 9; ++i)
                EXPECT_FLOAT_EQ(step.vertices[i].z(), i == 4 ? 0.0f : c.wetHeight) << "point " << i;
            EXPECT_EQ(step.indices.size(), c.indices);
            if (c.warning)
            {
                EXPECT_EQ(result.warnings, std::vector<std::string>{dir.path("model.krm") + ": " + c.warning});
            }
            else
            {
                EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
            }
            const osg::BoundingSphere& bound = result.scene->getBound();
            EXPECT_TRUE(bound.valid() && bound.radius() < 10.0f) << "radius " << bound.radius();
        }
    }
}

namespace
{
    // Adds a float attribute of many values to each named variable.
    void addMarkers(const std::string& path, const std::vector<std::string>& variables, const char* name,
                    const std::vector<float>& values)
    {
        int ncid = 0;
        ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
        ASSERT_EQ(nc_redef(ncid), NC_NOERR);
        for (const std::string& variable : variables)
        {
            int varid = 0;
            ASSERT_EQ(nc_inq_varid(ncid, variable.c_str(), &varid), NC_NOERR);
            ASSERT_EQ(nc_put_att_float(ncid, varid, name, NC_FLOAT, values.size(), values.data()), NC_NOERR);
        }
        ASSERT_EQ(nc_enddef(ncid), NC_NOERR);
        ASSERT_EQ(nc_close(ncid), NC_NOERR);
    }
}

// A missing_value list of a million values on every variable of a 90 000-
// point mesh: a marked stage value is dry, a value between markers is not,
// and a NaN in the list marks NaN. Compared one by one with every marker,
// as the reader once did, this load took longer than the test's time-out.
TEST(ValueConventionsTest, AMillionMissingValuesAreFoundInTheirSortedList)
{
    const int n = 300;
    std::vector<float> wet(n * n, 1.5f);
    wet[4] = -5.0f;    // a marker
    wet[5] = -5.25f;   // between two markers
    wet[6] = std::nanf("");
    wet[7] = -0.0f;    // the list holds 0
    KRMModel model = gridModel(n, n, 0.0f, {wet});
    for (float& y : model.y) y += 0.5f;   // no coordinate is a marker
    for (float& x : model.x) x += 0.5f;
    for (float& z : model.z) z = 0.25f;
    TempDir dir;
    const std::string path = dir.path("model.krm");
    writeModelOrFail(path, model);

    std::vector<float> markers;
    for (int i = 0; i < 1000000; ++i) markers.push_back(-0.5f * (1000000 - i));   // -500000 to -0.5
    markers.push_back(0.0f);
    markers.push_back(std::nanf(""));
    std::swap(markers[10], markers[999990]);   // in no order
    addMarkers(path, {"x", "y", "z", "stage"}, "missing_value", markers);

    Load result = load(path);
    ASSERT_TRUE(result.scene.valid());
    EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
    ASSERT_EQ(result.surfaces.size(), 2u);
    const std::vector<osg::Vec3>& vertices = result.surfaces[1].vertices;
    ASSERT_EQ(vertices.size(), size_t(n * n));
    EXPECT_EQ(vertices[3].z(), 1.5f);
    EXPECT_EQ(vertices[4].z(), 0.25f);
    EXPECT_EQ(vertices[5].z(), -5.25f);
    EXPECT_EQ(vertices[6].z(), 0.25f);
    EXPECT_EQ(vertices[7].z(), 0.25f);

    // A coordinate on the list refuses the file, as a single marker does.
    model.x[8] = -4.0f;
    writeModelOrFail(path, model);
    addMarkers(path, {"x"}, "missing_value", markers);
    result = load(path);
    EXPECT_FALSE(result.scene.valid());
    EXPECT_EQ(result.warnings, std::vector<std::string>{path + ": variable x: the value of point 8 is missing"});
}
