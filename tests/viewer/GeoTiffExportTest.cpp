// KRMViewer --geotiff as a process, with no display: the raster read back
// with GDAL (size, geotransform, nodata, coordinate system, tiling and
// compression, values at cell centres against the interpolation worked out
// by hand), a streamed load the same as a full one, and the refusals, each
// one line with status 1 and nothing left in the folder.
#include "MeshFileWriter.h"
#include "ViewerTestSupport.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <cpl_conv.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace
{
    const std::string APP = KRM_VIEWER;
    const float NODATA = -9999.0f;
    // Projected coordinates: the scene takes off an origin of 512345,
    // 6201230 (six significant digits), which the raster must add back.
    const double X0 = 512345.0, Y0 = 6201234.0;

    std::string wktOf(int epsg)
    {
        OGRSpatialReference reference;
        EXPECT_EQ(reference.importFromEPSG(epsg), OGRERR_NONE);
        char* text = 0;
        reference.exportToWkt(&text);
        std::string wkt = text ? text : "";
        CPLFree(text);
        return wkt;
    }

    std::string escapeCdl(const std::string& text)
    {
        std::string out;
        for (char c : text)
        {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    }

    // An L of three 10 m squares out of a 3 x 3 grid of points (the upper
    // right square left out), two triangles each, (a, b, c) then (a, c, d)
    // counter-clockwise. Points 3, 6 and 7 are never wet, so the upper
    // left square's second triangle is all dry. The wet points' depth at
    // its highest is 1 + 0.01 x + 0.02 y (x, y from the lower left corner):
    // point 0 is wet through all three steps, the others at step 1 alone.
    const char* const L_STAGES = " stage = 1, 0, 0, 0, 0, 0, 0, 0, 0,\n"
                                 "   1, 1.1, 1.2, 0, 1.3, 1.4, 0, 0, 0,\n"
                                 "   1, 0, 0, 0, 0, 0, 0, 0, 0 ;\n";
    const char* const L_VOLUMES = "0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6";

    const char* const L_BED = "0, 0, 0, 0, 0, 0, 0, 0, 0";

    // The same, with other stages, point 2 moved along x, other triangles
    // or another bed.
    std::string lModelCdl(const std::string& crsWkt, const char* stages = L_STAGES, double shift = 0.0,
                          const char* volumes = L_VOLUMES, const char* bed = L_BED)
    {
        std::ostringstream cdl;
        cdl.precision(17);
        cdl << "netcdf l {\ndimensions:\n number_of_volumes = 6 ;\n number_of_vertices = 3 ;\n"
            << " number_of_points = 9 ;\n number_of_timesteps = UNLIMITED ;\nvariables:\n"
            << " double x(number_of_points) ;\n double y(number_of_points) ;\n float z(number_of_points) ;\n"
            << " int volumes(number_of_volumes, number_of_vertices) ;\n double time(number_of_timesteps) ;\n"
            << " float stage(number_of_timesteps, number_of_points) ;\n";
        if (!crsWkt.empty())
            cdl << "  stage:grid_mapping = \"crs\" ;\n int crs ;\n  crs:crs_wkt = \"" << escapeCdl(crsWkt) << "\" ;\n";
        cdl << "data:\n x = ";
        for (int p = 0; p < 9; ++p) cdl << (p ? ", " : "") << X0 + 10 * (p % 3) + (p == 2 ? shift : 0.0);
        cdl << " ;\n y = ";
        for (int p = 0; p < 9; ++p) cdl << (p ? ", " : "") << Y0 + 10 * (p / 3);
        cdl << " ;\n z = " << bed << " ;\n"
            << " volumes = " << volumes << " ;\n"
            << " time = 0, 100, 200 ;\n" << stages;
        if (!crsWkt.empty()) cdl << " crs = 0 ;\n";
        cdl << "}\n";
        return cdl.str();
    }

    struct Raster
    {
        int columns = 0, rows = 0, bands = 0;
        GDALDataType type = GDT_Unknown;
        double transform[6] = {0, 0, 0, 0, 0, 0};
        int hasNodata = 0;
        double nodata = 0.0;
        std::string wkt;
        std::string compression;
        int blockX = 0, blockY = 0;
        std::vector<float> values;

        float at(int column, int row) const { return values[row * columns + column]; }
    };

    bool readRaster(const std::string& path, Raster* raster)
    {
        GDALAllRegister();
        std::unique_ptr<GDALDataset> dataset(static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly)));
        if (!dataset) return false;
        raster->columns = dataset->GetRasterXSize();
        raster->rows = dataset->GetRasterYSize();
        raster->bands = dataset->GetRasterCount();
        dataset->GetGeoTransform(raster->transform);
        const OGRSpatialReference* reference = dataset->GetSpatialRef();
        if (reference)
        {
            char* text = 0;
            reference->exportToWkt(&text);
            raster->wkt = text ? text : "";
            CPLFree(text);
        }
        const char* compression = dataset->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE");
        raster->compression = compression ? compression : "";
        GDALRasterBand* band = dataset->GetRasterBand(1);
        raster->type = band->GetRasterDataType();
        raster->nodata = band->GetNoDataValue(&raster->hasNodata);
        band->GetBlockSize(&raster->blockX, &raster->blockY);
        raster->values.resize(static_cast<size_t>(raster->columns) * raster->rows);
        return band->RasterIO(GF_Read, 0, 0, raster->columns, raster->rows, raster->values.data(), raster->columns,
                              raster->rows, GDT_Float32, 0, 0) == CE_None;
    }

    bool sameCoordinateSystem(const std::string& wkt, int epsg)
    {
        OGRSpatialReference actual, expected;
        return actual.importFromWkt(wkt.c_str()) == OGRERR_NONE && expected.importFromEPSG(epsg) == OGRERR_NONE &&
               actual.IsSame(&expected);
    }

    class GeoTiffExportTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            writeCdlOrFail(_dir.path("own.krm"), lModelCdl(wktOf(32633)));
            writeCdlOrFail(_dir.path("none.krm"), lModelCdl(""));
            // Run 2 on the same mesh: point 0 deeper (1.5), point 3 newly
            // wet (0.7 at 100), point 4 no longer wet, point 1 arriving at
            // 200 instead of 100 (as deep).
            writeCdlOrFail(_dir.path("scenario.krm"),
                           lModelCdl(wktOf(32633), " stage = 1.5, 0, 0, 0, 0, 0, 0, 0, 0,\n"
                                                   "   1.5, 0, 1.2, 0.7, 0, 1.4, 0, 0, 0,\n"
                                                   "   1.5, 1.1, 0, 0, 0, 0, 0, 0, 0 ;\n"));
            writeCdlOrFail(_dir.path("moved.krm"), lModelCdl("", L_STAGES, 0.5));
            writeCdlOrFail(_dir.path("turned.krm"),
                           lModelCdl("", L_STAGES, 0.0, "0, 1, 3, 1, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6"));
            // A scheme on the mesh of own.krm: a wall raised 2 m at point 4,
            // dry on it (1.3 m at its deepest before), and point 3 newly
            // wet (0.7 m at 100).
            writeCdlOrFail(_dir.path("wall.krm"),
                           lModelCdl(wktOf(32633), " stage = 1, 0, 0, 0, 2, 0, 0, 0, 0,\n"
                                                   "   1, 1.1, 1.2, 0.7, 2, 1.4, 0, 0, 0,\n"
                                                   "   1, 0, 0, 0, 2, 0, 0, 0, 0 ;\n",
                                     0.0, L_VOLUMES, "0, 0, 0, 0, 2, 0, 0, 0, 0"));
            writeModelOrFail(_dir.path("grid.krm"), gridModel(4, 3, 0.0f, {std::vector<float>(12, 1.0f)}));
        }

        // No display: none is needed.
        CommandResult run(const std::string& arguments) { return runViewerWithoutDisplay(arguments, _dir.path()); }

        // The map of two runs in 6 m cells, 4 x 4 from the upper left of the
        // 20 m box, against the cells worked out by hand ([row][column]).
        void expectDifferenceCells(const char* map, const std::string& files, const double (&cells)[4][4]);

        TempDir _dir;
    };

    // A cell's value as by hand: nodata, or the number within float rounding.
    void expectCell(const Raster& raster, int column, int row, double expected)
    {
        SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
        if (expected == NODATA) EXPECT_EQ(raster.at(column, row), NODATA);
        else EXPECT_NEAR(raster.at(column, row), expected, 1e-5 * std::max(1.0, std::fabs(expected)));
    }

    void GeoTiffExportTest::expectDifferenceCells(const char* map, const std::string& files,
                                                  const double (&cells)[4][4])
    {
        SCOPED_TRACE(map);
        const std::string out = _dir.path(std::string(map) + ".tif");
        CommandResult result = run(std::string("--geotiff ") + map + " " + out + " --cell 6 " + files);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(withoutLoaderLines(result.out), "");
        Raster raster;
        ASSERT_TRUE(readRaster(out, &raster));
        EXPECT_EQ(raster.columns, 4);
        EXPECT_EQ(raster.rows, 4);
        EXPECT_EQ(raster.transform[0], X0);
        EXPECT_EQ(raster.transform[3], Y0 + 20.0);
        EXPECT_EQ(raster.nodata, NODATA);
        EXPECT_TRUE(sameCoordinateSystem(raster.wkt, 32633)) << raster.wkt;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) expectCell(raster, column, row, cells[row][column]);
    }
}

TEST_F(GeoTiffExportTest, TheRasterIsTheMapInterpolatedAtCellCentres)
{
    // 6 m cells: 4 x 4 from the upper left corner of the 20 m box, the
    // last row and column past the mesh. Centres, from the lower left
    // corner of the box: x 3, 9, 15, 21 by column; y 17, 11, 5, -1 by row,
    // none on an edge. The upper right square is not in the mesh;
    // (3, 17) lies in the all-dry triangle 3, 7, 6. Weights by hand:
    //   (9, 17) in 3, 4, 7: 0.1, 0.2, 0.7     (3, 11) in 3, 4, 7: 0.7, 0.2, 0.1
    //   (9, 11) in 3, 4, 7: 0.1, 0.8, 0.1     (3, 5) in 0, 4, 3: 0.5, 0.3, 0.2
    //   (9, 5) in 0, 1, 4: 0.1, 0.4, 0.5      (15, 5) in the all-wet square 1, 2, 5, 4
    // Only point 4 of 3, 4, 7 and points 0 and 4 of 0, 4, 3 are ever wet.
    const double N = NODATA;
    struct Case
    {
        const char* map;
        double cells[4][4];   // [row][column]
    };
    const Case cases[] = {
        // Depth 0 at a dry corner; linear (1 + 0.01 x + 0.02 y) where all
        // three are wet.
        {"max-depth", {{N, 0.2 * 1.3, N, N}, {0.2 * 1.3, 0.8 * 1.3, N, N}, {0.5 * 1 + 0.3 * 1.3, 1.19, 1.25, N},
                       {N, N, N, N}}},
        // A level counts the wet corners only.
        {"max-stage", {{N, 1.3, N, N}, {1.3, 1.3, N, N}, {(0.5 * 1 + 0.3 * 1.3) / 0.8, 1.19, 1.25, N}, {N, N, N, N}}},
        // Point 0 arrives at 0 and is deepest at 0, the others at 100.
        {"arrival", {{N, 100, N, N}, {100, 100, N, N}, {0.3 * 100 / 0.8, 90, 100, N}, {N, N, N, N}}},
        {"time-of-max", {{N, 100, N, N}, {100, 100, N, N}, {0.3 * 100 / 0.8, 90, 100, N}, {N, N, N, N}}},
        // Point 0 wet 200, the others 100, the dry ones 0.
        {"duration", {{N, 20, N, N}, {20, 80, N, N}, {0.5 * 200 + 0.3 * 100, 0.1 * 200 + 0.9 * 100, 100, N},
                      {N, N, N, N}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.map);
        const std::string out = _dir.path(std::string(c.map) + ".tif");
        CommandResult result = run(std::string("--geotiff ") + c.map + " " + out + " --cell 6 own.krm");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("coordinate system"), std::string::npos) << result.out;
        Raster raster;
        ASSERT_TRUE(readRaster(out, &raster));
        EXPECT_EQ(raster.columns, 4);
        EXPECT_EQ(raster.rows, 4);
        EXPECT_EQ(raster.bands, 1);
        EXPECT_EQ(raster.type, GDT_Float32);
        EXPECT_EQ(raster.transform[0], X0);
        EXPECT_EQ(raster.transform[1], 6.0);
        EXPECT_EQ(raster.transform[2], 0.0);
        EXPECT_EQ(raster.transform[3], Y0 + 20.0);
        EXPECT_EQ(raster.transform[4], 0.0);
        EXPECT_EQ(raster.transform[5], -6.0);
        EXPECT_TRUE(raster.hasNodata);
        EXPECT_EQ(raster.nodata, NODATA);
        EXPECT_TRUE(sameCoordinateSystem(raster.wkt, 32633)) << raster.wkt;
        EXPECT_EQ(raster.compression, "DEFLATE");
        EXPECT_EQ(raster.blockX, 256);
        EXPECT_EQ(raster.blockY, 256);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) expectCell(raster, column, row, c.cells[row][column]);
    }
}

TEST_F(GeoTiffExportTest, TheDifferenceOfTwoRunsIsRunTwoMinusRunOne)
{
    // The cells of the test above: max depth differs by +0.5 at point 0,
    // +0.7 at point 3 (newly wet), -1.3 at point 4 (no longer wet); (3, 17)
    // in 3, 7, 6 at 0.3, 0.3, 0.4 now has a wet corner. Arrival counts
    // only where both runs arrived: point 1 +100, points 0, 2 and 5 0.
    const double N = NODATA;
    struct Case
    {
        const char* map;
        double cells[4][4];   // [row][column]
    };
    const Case cases[] = {
        {"max-depth-difference", {{0.3 * 0.7, 0.1 * 0.7 - 0.2 * 1.3, N, N},
                                  {0.7 * 0.7 - 0.2 * 1.3, 0.1 * 0.7 - 0.8 * 1.3, N, N},
                                  {0.5 * 0.5 - 0.3 * 1.3 + 0.2 * 0.7, 0.1 * 0.5 - 0.5 * 1.3, 0, N},
                                  {N, N, N, N}}},
        {"arrival-difference", {{N, N, N, N}, {N, N, N, N}, {0, 0.4 * 100 / 0.5, 0.5 * 100, N}, {N, N, N, N}}},
    };
    for (const Case& c : cases) expectDifferenceCells(c.map, "own.krm scenario.krm", c.cells);

    // The other way round, the other sign.
    const std::string forward = _dir.path("forward.tif"), back = _dir.path("back.tif");
    ASSERT_EQ(run("--geotiff max-depth-difference " + forward + " --cell 2 own.krm scenario.krm").status, 0);
    ASSERT_EQ(run("--geotiff max-depth-difference " + back + " --cell 2 scenario.krm own.krm").status, 0);
    Raster a, b;
    ASSERT_TRUE(readRaster(forward, &a));
    ASSERT_TRUE(readRaster(back, &b));
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); ++i)
        EXPECT_EQ(a.values[i], a.values[i] == NODATA ? NODATA : -b.values[i]) << i;
}

// A changed bed is compared: the depth difference of each run's own depth,
// where either was wet (the wall's point 4 no longer flooded, -1.3; point 3
// newly, +0.7), and the bed difference (+2 at point 4) at every cell of
// the mesh. Weights as in the tests above; (15, 5) lies on the edge 1-5
// of the square 1, 2, 5, 4, neither corner changed.
TEST_F(GeoTiffExportTest, RunsWhoseBedDiffersAreDifferenced)
{
    const double N = NODATA;
    struct Case
    {
        const char* map;
        double cells[4][4];   // [row][column]
    };
    const Case cases[] = {
        {"max-depth-difference", {{0.3 * 0.7, 0.1 * 0.7 - 0.2 * 1.3, N, N},
                                  {0.7 * 0.7 - 0.2 * 1.3, 0.1 * 0.7 - 0.8 * 1.3, N, N},
                                  {-0.3 * 1.3 + 0.2 * 0.7, -0.5 * 1.3, 0, N},
                                  {N, N, N, N}}},
        {"bed-difference", {{0, 0.2 * 2, N, N}, {0.2 * 2, 0.8 * 2, N, N}, {0.3 * 2, 0.5 * 2, 0, N}, {N, N, N, N}}},
    };
    for (const Case& c : cases) expectDifferenceCells(c.map, "own.krm wall.krm", c.cells);
}

TEST_F(GeoTiffExportTest, ADifferenceNeedsTwoFilesOnOneMesh)
{
    struct Case { const char* files; const char* says; };
    const Case cases[] = {
        {"own.krm", "a difference needs exactly two .krm files on one mesh"},
        {"own.krm scenario.krm none.krm", "a difference needs exactly two .krm files on one mesh"},
        {"own.krm grid.krm", "do not share a mesh: they differ in the point count (9 and 12); the triangle count (6 and 12)"},
        {"own.krm moved.krm", "do not share a mesh: they differ in the coordinates of 1 of 9 points, first point 3 "
                              "(512365,6201234 bed 0 and 512365.5,6201234 bed 0)"},
        {"own.krm turned.krm", "do not share a mesh: they differ in the corners of 2 of 6 triangles, first triangle 1"},
    };
    const std::set<std::string> before = listFolder(_dir.path());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.files);
        for (const char* map : {"arrival-difference", "bed-difference"})
        {
            SCOPED_TRACE(map);
            expectOneLineRefusal(run(std::string("--geotiff ") + map + " out.tif --cell 5 " + c.files),
                                 APP + ": cannot write out.tif: ", c.says, _dir.path(), before);
        }
    }
}

TEST_F(GeoTiffExportTest, TheCoordinateSystemIsTheOneGivenElseTheFilesElseNone)
{
    struct Case { const char* arguments; int epsg; bool saysNone; };
    const Case cases[] = {
        {"--crs EPSG:3857 own.krm", 3857, false},
        {"--crs EPSG:4326 none.krm", 4326, false},
        {"own.krm", 32633, false},
        {"none.krm", 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const std::string out = _dir.path("crs.tif");
        CommandResult result = run("--geotiff max-depth " + out + " --cell 5 " + c.arguments);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        Raster raster;
        ASSERT_TRUE(readRaster(out, &raster));
        if (c.epsg) EXPECT_TRUE(sameCoordinateSystem(raster.wkt, c.epsg)) << raster.wkt;
        else EXPECT_EQ(raster.wkt, "");
        if (c.saysNone)
            EXPECT_EQ(withoutLoaderLines(result.out), APP + ": " + out + ": no coordinate system: the model file names none and --crs was "
                                        "not given\n");
        else EXPECT_EQ(withoutLoaderLines(result.out), "");
    }
}

// A UGRID file of a quadrilateral and two triangles, as deep at every node
// (2.5 m at the last step): every cell the depth, in the coordinate system
// of its grid mapping.
TEST_F(GeoTiffExportTest, AUgridFileGivesItsRasterInItsGridMappingsCoordinateSystem)
{
    UgridChoice choice;
    choice.gridMapping = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("run_map.nc"), ugridFile(smallMeshRun(), choice), &error)) << error;
    const std::string out = _dir.path("ugrid.tif");
    CommandResult result = run("--geotiff max-depth " + out + " --cell 5 run_map.nc");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    Raster raster;
    ASSERT_TRUE(readRaster(out, &raster));
    EXPECT_TRUE(sameCoordinateSystem(raster.wkt, 32633)) << raster.wkt;
    ASSERT_EQ(raster.columns, 4);
    ASSERT_EQ(raster.rows, 2);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) expectCell(raster, column, row, 2.5);
}

// A grid mapping that gives only an EPSG code: GDAL makes the raster's
// coordinate system of it.
TEST_F(GeoTiffExportTest, AUgridFileWithOnlyAnEpsgCodeGivesThatCoordinateSystem)
{
    UgridChoice choice;
    choice.gridMapping = true;
    choice.epsgCodeOnly = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("run_map.nc"), ugridFile(smallMeshRun(), choice), &error)) << error;
    const std::string out = _dir.path("epsg.tif");
    CommandResult result = run("--geotiff max-depth " + out + " --cell 5 run_map.nc");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(std::string::npos, result.out.find("no coordinate system")) << result.out;
    Raster raster;
    ASSERT_TRUE(readRaster(out, &raster));
    EXPECT_TRUE(sameCoordinateSystem(raster.wkt, 32633)) << raster.wkt;
}

// Two runs compared across layouts: a UGRID file, its quadrilateral split
// along the shorter diagonal, is the same mesh as the ADCIRC file of those
// triangles; the same run, so no difference anywhere.
TEST_F(GeoTiffExportTest, AUgridAndAnAdcircRunOnOneMeshAreDifferenced)
{
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("run_map.nc"), ugridFile(smallMeshRun()), &error)) << error;
    ASSERT_TRUE(writeMeshFile(_dir.path("fort.63.nc"), adcircFile(smallTriangleRun(), true), &error)) << error;
    const std::string out = _dir.path("difference.tif");
    CommandResult result = run("--geotiff max-depth-difference " + out + " --cell 5 run_map.nc fort.63.nc");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    Raster raster;
    ASSERT_TRUE(readRaster(out, &raster));
    ASSERT_EQ(raster.columns, 4);
    ASSERT_EQ(raster.rows, 2);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column) expectCell(raster, column, row, 0.0);
}

namespace
{
    // Whether the point lies inside the face's polygon, and how far it is
    // from its nearest edge.
    bool insideFace(const MeshRun& run, const std::vector<int>& face, double px, double py, double* edgeDistance)
    {
        bool inside = false;
        *edgeDistance = 1e300;
        for (size_t i = 0, j = face.size() - 1; i < face.size(); j = i++)
        {
            const double xi = run.x[face[i]], yi = run.y[face[i]], xj = run.x[face[j]], yj = run.y[face[j]];
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
            const double dx = xj - xi, dy = yj - yi;
            const double along = std::max(0.0, std::min(1.0, ((px - xi) * dx + (py - yi) * dy) / (dx * dx + dy * dy)));
            *edgeDistance = std::min(*edgeDistance, std::hypot(px - xi - along * dx, py - yi - along * dy));
        }
        return inside;
    }

    // Every cell whose centre lies inside a face, clear of its edges, has
    // the face's value (value(f)); every centre outside all faces nodata.
    // The count of cells checked in each face.
    std::vector<int> expectFaceValues(const Raster& raster, const MeshRun& run, double cell,
                                      const std::function<double(size_t)>& value)
    {
        std::vector<int> checked(run.faces.size(), 0);
        for (int row = 0; row < raster.rows; ++row)
            for (int column = 0; column < raster.columns; ++column)
            {
                const double cx = raster.transform[0] + (column + 0.5) * cell;
                const double cy = raster.transform[3] - (row + 0.5) * cell;
                bool anywhere = false, nearEdge = false;
                for (size_t f = 0; f < run.faces.size(); ++f)
                {
                    double distance = 0.0;
                    const bool inside = insideFace(run, run.faces[f], cx, cy, &distance);
                    nearEdge = nearEdge || distance < 1e-6;
                    if (!inside || distance < 1e-6) continue;
                    anywhere = true;
                    ++checked[f];
                    EXPECT_NEAR(raster.at(column, row), value(f), 1e-4) << "cell " << column << ", " << row << " in face " << f;
                }
                if (!anywhere && !nearEdge)
                {
                    EXPECT_EQ(raster.at(column, row), NODATA) << "cell " << column << ", " << row;
                }
            }
        return checked;
    }
}

// A UGRID file of levels on faces: a cell takes the value of the face it
// lies in, never one between faces. The quadrilateral's two triangles give
// its one value over both (2.25 m deepest), the triangles beside it theirs
// (2.26 and 2.27 m), with a sharp step at each edge between faces; face 1,
// dry at first, arrives at 3600 s. The same streamed as full.
TEST_F(GeoTiffExportTest, AUgridFileOfFaceValuesGivesEachCellItsFacesValue)
{
    const MeshRun mesh = smallMeshRun();
    UgridChoice choice;
    choice.waterOnFaces = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("run_map.nc"), ugridFile(mesh, choice), &error)) << error;
    const double cell = 0.5;
    for (const char* load : {"full", "stream"})
    {
        SCOPED_TRACE(load);
        const std::string out = _dir.path(std::string(load) + ".tif");
        CommandResult result = run("--geotiff max-depth " + out + " --cell 0.5 -O " + load + " run_map.nc");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        Raster raster;
        ASSERT_TRUE(readRaster(out, &raster));
        ASSERT_EQ(raster.columns, 40);
        ASSERT_EQ(raster.rows, 20);
        const std::vector<int> checked =
            expectFaceValues(raster, mesh, cell, [](size_t f) { return 2.25 + 0.01 * f; });
        for (int count : checked) EXPECT_GT(count, 20);
        // Either side of the quadrilateral's diagonal, and across its edge
        // with face 2 (x = 11.5 at y = 7.5): one cell to the next.
        EXPECT_NEAR(raster.at(2, 2), 2.25, 1e-4);
        EXPECT_NEAR(raster.at(20, 2), 2.25, 1e-4);
        EXPECT_NEAR(raster.at(22, 4), 2.25, 1e-4);
        EXPECT_NEAR(raster.at(23, 4), 2.27, 1e-4);
    }
    const std::string arrival = _dir.path("arrival.tif");
    CommandResult result = run("--geotiff arrival " + arrival + " --cell 0.5 run_map.nc");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    Raster raster;
    ASSERT_TRUE(readRaster(arrival, &raster));
    expectFaceValues(raster, mesh, cell, [](size_t f) { return f == 1 ? 3600.0 : 0.0; });

    // On a grid of whole cells, which the mesh's corner does not fall on,
    // each cell still takes its face's value.
    const std::string snapped = _dir.path("snapped.tif");
    result = run("--geotiff max-depth " + snapped + " --cell 0.75 --grid-origin run_map.nc");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    ASSERT_TRUE(readRaster(snapped, &raster));
    EXPECT_DOUBLE_EQ(raster.transform[3], 10.5);
    const std::vector<int> checked = expectFaceValues(raster, mesh, 0.75, [](size_t f) { return 2.25 + 0.01 * f; });
    for (int count : checked) EXPECT_GT(count, 5);
}

// Two runs of face values on one mesh are differenced face by face: the
// second deeper by 0.5 m on face 2 alone differs there alone.
TEST_F(GeoTiffExportTest, TwoUgridRunsOfFaceValuesAreDifferencedFaceByFace)
{
    const MeshRun first = smallMeshRun();
    MeshRun second = first;
    for (std::vector<double>& faces : second.levelFaces) faces[2] += 0.5;
    UgridChoice choice;
    choice.waterOnFaces = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(_dir.path("one.nc"), ugridFile(first, choice), &error)) << error;
    ASSERT_TRUE(writeMeshFile(_dir.path("two.nc"), ugridFile(second, choice), &error)) << error;
    const std::string out = _dir.path("difference.tif");
    CommandResult result = run("--geotiff max-depth-difference " + out + " --cell 0.5 one.nc two.nc");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    Raster raster;
    ASSERT_TRUE(readRaster(out, &raster));
    expectFaceValues(raster, first, 0.5, [](size_t f) { return f == 2 ? 0.5 : 0.0; });
}

TEST_F(GeoTiffExportTest, AStreamedLoadWritesTheRasterOfAFullOne)
{
    const std::string full = _dir.path("full.tif"), streamed = _dir.path("streamed.tif");
    ASSERT_EQ(run("--geotiff duration " + full + " --cell 2 -O full own.krm").status, 0);
    CommandResult result = run("--geotiff duration " + streamed + " --cell 2 -O stream own.krm");
    ASSERT_EQ(result.status, 0) << result.out;
    Raster a, b;
    ASSERT_TRUE(readRaster(full, &a));
    ASSERT_TRUE(readRaster(streamed, &b));
    EXPECT_EQ(a.columns, 10);
    EXPECT_EQ(a.values, b.values);
}

// A map for the GIS loads the mesh and reads the rows, and builds no step:
// the raster is the full scene's all the same.
TEST_F(GeoTiffExportTest, ItsLoadBuildsNoStepAndWritesTheRasterOfAFullOne)
{
    const std::string full = _dir.path("full.tif"), lean = _dir.path("lean.tif");
    ASSERT_EQ(run("--geotiff max-depth " + full + " --cell 2 -O full own.krm").status, 0);
    CommandResult result = run("--geotiff max-depth " + lean + " --cell 2 own.krm");
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find(" stages, none built, every row read for the maps\n"), std::string::npos) << result.out;
    Raster a, b;
    ASSERT_TRUE(readRaster(full, &a));
    ASSERT_TRUE(readRaster(lean, &b));
    EXPECT_EQ(a.values, b.values);
}

TEST_F(GeoTiffExportTest, RefusalsAreOneLineAndLeaveNothing)
{
    struct Case { const char* arguments; const char* says; };
    const Case cases[] = {
        {"--geotiff deepest out.tif --cell 5 own.krm", "--geotiff deepest: the map must be max-depth"},
        {"--geotiff max-depth out.tif --cell 0 own.krm", "--cell 0: the cell size must be a number above 0"},
        {"--geotiff max-depth out.tif --cell -2 own.krm", "--cell -2: the cell size must be a number above 0"},
        {"--geotiff max-depth out.tif --cell 5m own.krm", "--cell 5m: the cell size must be a number above 0"},
        {"--geotiff max-depth out.tif own.krm", "--geotiff needs --cell <size>"},
        {"--geotiff max-depth out.png --cell 5 own.krm", "the file must end in .tif or .tiff"},
        {"--geotiff max-depth missing/out.tif --cell 5 own.krm", "cannot write"},
        {"--geotiff max-depth out.tif --cell 0.0001 own.krm", "makes a raster of more than 2147483648 cells"},
        {"--geotiff max-depth out.tif --cell 5 --crs EPSG:999999 own.krm", "--crs EPSG:999999: not a coordinate system"},
        {"--geotiff max-depth out.tif --cell 5 --crs nonsense own.krm", "--crs nonsense: not a coordinate system"},
        {"--cell 5 own.krm", "--cell is for --geotiff"},
        {"--geotiff max-depth out.tif --cell 5 --snapshot 1 out.png own.krm", "--geotiff cannot be given with"},
        {"--geotiff max-depth out.tif --cell 5 nofile.krm", "No data loaded"},
    };
    const std::set<std::string> before = listFolder(_dir.path());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        expectOneLineRefusal(run(c.arguments), APP + ": ", c.says, _dir.path(), before);
    }
}

// A folder that cannot be written to is found before the load; a file that
// cannot be renamed into place leaves no temporary behind.
TEST_F(GeoTiffExportTest, AnUnwritableFolderIsRefused)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    const std::string locked = _dir.path("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    CommandResult result = run("--geotiff max-depth locked/out.tif --cell 5 own.krm");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("cannot write"), std::string::npos) << result.out;
    EXPECT_TRUE(listFolder(locked).empty());
    chmod(locked.c_str(), 0755);
}
