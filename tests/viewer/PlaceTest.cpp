// The place around the water through the real program under an Xvfb of its
// own: the bed's relief lit by the sun, a raster draped on the bed and
// warped from its own coordinate system, buildings stood on the bed; the
// refusals of what cannot be placed, without a display.
#include "ScreenColours.h"
#include "ViewerTestSupport.h"
#include "WindowRun.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    const std::string APP = KRM_VIEWER;
    const int SIDE = 400;   // the pictures', square

    // A dry grid of n by n points, cell metres apart from (x0, y0), its
    // bed given by the rule.
    KRMModel dryGrid(int n, double cell, double x0, double y0, const std::function<float(int i, int j)>& bed)
    {
        KRMModel model;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
            {
                model.x.push_back(static_cast<float>(x0 + cell * i));
                model.y.push_back(static_cast<float>(y0 + cell * j));
                model.z.push_back(bed(i, j));
            }
        model.volumes = gridVolumes(n, n);
        model.time = {0.0f};
        model.stage = {std::vector<float>(model.z.begin(), model.z.end())};
        return model;
    }

    // The model the drape tests place things on: 400 m square in UTM zone
    // 33 north, flat and dry, its origin (500000, 6000000).
    const double X0 = 500000.0, Y0 = 6000000.0, EXTENT = 400.0;
    KRMModel utmModel()
    {
        return dryGrid(41, 10.0, X0, Y0, [](int, int) { return 0.0f; });
    }

    double brightness(const unsigned char* p) { return p[0] + p[1] + p[2]; }

    // The mean brightness of a block of the picture.
    double meanBrightness(const Capture& c, int x0, int y0, int x1, int y1)
    {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += brightness(pixel(c, x, y));
        return sum / ((x1 - x0) * (y1 - y0));
    }

    OGRSpatialReference systemOf(int epsg)
    {
        OGRSpatialReference srs;
        srs.importFromEPSG(epsg);
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        return srs;
    }

    // A raster of w by h cells from (west, north), cells of the given side,
    // in the system (0: none), from the cells' colours.
    void writeRaster(const std::string& path, int epsg, double west, double north, double cellX, double cellY, int w,
                     int h, const std::function<void(int i, int j, unsigned char* rgb)>& colour)
    {
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        ASSERT_TRUE(driver);
        GDALDataset* dataset = driver->Create(path.c_str(), w, h, 3, GDT_Byte, 0);
        ASSERT_TRUE(dataset);
        double gt[6] = {west, cellX, 0.0, north, 0.0, -cellY};
        dataset->SetGeoTransform(gt);
        if (epsg)
        {
            OGRSpatialReference srs = systemOf(epsg);
            dataset->SetSpatialRef(&srs);
        }
        std::vector<unsigned char> cells(static_cast<size_t>(w) * h * 3);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) colour(i, j, &cells[(static_cast<size_t>(j) * w + i) * 3]);
        ASSERT_EQ(CE_None, dataset->RasterIO(GF_Write, 0, 0, w, h, cells.data(), w, h, GDT_Byte, 3, 0, 3, 3 * w, 1, 0));
        GDALClose(dataset);
    }

    class PlaceTest : public ::testing::Test
    {
    protected:
        PlaceTest(): _x(_dir) {}

        bool startDisplay() { return startDisplayUnlessSanitized(_x); }

        CommandResult viewer(const std::vector<std::string>& arguments)
        {
            std::vector<std::string> argv = {APP};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            return runProgram(argv, viewerEnvironment(_x.display()), 120.0, _dir.path());
        }

        // A plan-view picture, SIDE pixels square, of the box of half side
        // half about the scene's (cx, cy), with the options, of the model.
        CommandResult planPicture(const std::vector<std::string>& options, const std::string& model, double cx,
                                  double cy, double half, Capture* picture)
        {
            std::ofstream view(_dir.path("plan.txt").c_str());
            view << "eye " << cx << " " << cy << " 1000\ncentre " << cx << " " << cy << " 0\nup 0 1 0\nplan " << -half
                 << " " << half << " " << -half << " " << half << " 1 2000\n";
            view.close();
            std::vector<std::string> arguments = {"--snapshot", "1", _dir.path("shot.png"), "--size",
                                                  std::to_string(SIDE) + "x" + std::to_string(SIDE), "--view",
                                                  _dir.path("plan.txt"), "--caption", ""};
            arguments.insert(arguments.end(), options.begin(), options.end());
            arguments.push_back(_dir.path(model));
            CommandResult run = viewer(arguments);
            if (run.status == 0)
            {
                EXPECT_TRUE(readPicture(_dir.path("shot.png"), picture));
            }
            return run;
        }

        TempDir _dir;
        XvfbSession _x;
    };
}

// A ridge running north-south, its west face turned to a sun in the west,
// its east face away: in a plan view, where the headlight falls alike on
// both, the face toward the sun is the brighter, at every exaggeration and
// whichever side --sun puts the sun on; with the sun straight overhead the
// two are alike.
TEST_F(PlaceTest, SlopesFacingTheSunAreBrighterThanThoseFacingAway)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("ridge.krm"),
                     dryGrid(21, 1.0, 0.0, 0.0, [](int i, int) { return 10.0f - std::abs(i - 10.0f); }));
    struct Case { std::vector<std::string> options; int brighterSide; };   // -1 west, 1 east, 0 alike
    const Case cases[] = {
        {{}, -1},
        {{"--zscale", "5"}, -1},
        {{"--sun", "45,45"}, 1},
        {{"--sun", "270,30"}, -1},
        {{"--sun", "0,90"}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        Capture picture;
        CommandResult run = planPicture(c.options, "ridge.krm", 10.0, 10.0, 10.0, &picture);
        ASSERT_EQ(0, run.status) << run.out << run.err;
        // Each face's middle, clear of the crest and the edges.
        const double west = meanBrightness(picture, SIDE / 10, SIDE / 4, SIDE * 4 / 10, SIDE / 2);
        const double east = meanBrightness(picture, SIDE * 6 / 10, SIDE / 4, SIDE * 9 / 10, SIDE / 2);
        if (c.brighterSide < 0) EXPECT_GT(west, east * 1.2) << west << " " << east;
        else if (c.brighterSide > 0) EXPECT_GT(east, west * 1.2) << west << " " << east;
        else EXPECT_NEAR(west, east, 0.03 * west);
    }
}

// The bed keeps its colour where nothing is draped, the lighting off
// drawing it flat: a window opened with the lighting on, l turns it off.
TEST_F(PlaceTest, TheBedKeepsItsColourUnlit)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    writeModelOrFail(_dir.path("ridge.krm"),
                     dryGrid(21, 1.0, 0.0, 0.0, [](int i, int) { return 10.0f - std::abs(i - 10.0f); }));
    WindowRun run(_dir);
    Capture shot;
    auto drawn = [](const Capture& c) { return countColours(c).brown > 1000; };
    ASSERT_TRUE(run.open({_dir.path("ridge.krm")}, drawn, &shot));
    auto flat = [](const Capture& c) {
        int bed = 0;
        for (int y = 0; y < c.height * 3 / 4; ++y)
            for (int x = 0; x < c.width; ++x) bed += near(pixel(c, x, y), 145, 122, 59, 1);
        return bed > 5000;
    };
    EXPECT_FALSE(flat(shot)) << "lit, the faces differ from the flat colour";
    for (int press = 0; press < 3 && !flat(shot); ++press)
    {
        ASSERT_TRUE(run.key("l"));
        run.waitFor(flat, 3.0, &shot);
    }
    EXPECT_TRUE(flat(shot)) << "the lighting key left the bed lit";
    run.end();
}

namespace
{
    // A checkerboard in longitude and latitude over the UTM model and a
    // little beyond: 32 by 32 cells, squares of 4 by 4, white and black,
    // the northern row of squares red for white, so that a picture turned
    // over shows.
    struct Checkerboard
    {
        double west, north, cellX, cellY;
        static const int CELLS = 32, SQUARE = 4;
    };

    Checkerboard writeCheckerboard(const std::string& path)
    {
        OGRSpatialReference utm = systemOf(32633), geographic = systemOf(4326);
        std::unique_ptr<OGRCoordinateTransformation> toDegrees(OGRCreateCoordinateTransformation(&utm, &geographic));
        double west = 0, south = 0, east = 0, north = 0;
        EXPECT_TRUE(toDegrees && toDegrees->TransformBounds(X0, Y0, X0 + EXTENT, Y0 + EXTENT, &west, &south, &east,
                                                             &north, 21));
        const double marginX = 0.05 * (east - west), marginY = 0.05 * (north - south);
        Checkerboard board = {west - marginX, north + marginY, (east - west + 2 * marginX) / Checkerboard::CELLS,
                              (north - south + 2 * marginY) / Checkerboard::CELLS};
        writeRaster(path, 4326, board.west, board.north, board.cellX, board.cellY, Checkerboard::CELLS,
                    Checkerboard::CELLS, [](int i, int j, unsigned char* rgb) {
                        const int si = i / Checkerboard::SQUARE, sj = j / Checkerboard::SQUARE;
                        const bool white = (si + sj) % 2 == 0;
                        rgb[0] = white ? 255 : 0;
                        rgb[1] = rgb[2] = white && sj != 0 ? 255 : 0;
                    });
        return board;
    }

    // Where the red channel (white and red squares against black) crosses
    // the middle of its range along a line
    // of the picture, in pixels (a crossing between two pixels at the
    // fraction between them).
    std::vector<double> crossings(const Capture& c, bool alongRow, int line)
    {
        std::vector<int> red;
        for (int k = 0; k < SIDE; ++k) red.push_back(alongRow ? pixel(c, k, line)[0] : pixel(c, line, k)[0]);
        const int low = *std::min_element(red.begin(), red.end()), high = *std::max_element(red.begin(), red.end());
        const double middle = 0.5 * (low + high);
        std::vector<double> found;
        for (int k = 0; k + 1 < SIDE; ++k)
            if ((red[k] < middle) != (red[k + 1] < middle))
                found.push_back(k + (middle - red[k]) / (red[k + 1] - red[k]));
        return found;
    }

    std::string drapedLine(const std::string& out)
    {
        std::smatch match;
        const std::regex line(": --drape [^\n]*: draped at [^\n]*");
        return std::regex_search(out, match, line) ? match.str() : std::string();
    }
}

// A checkerboard in degrees of longitude and latitude draped on a model in
// UTM metres: in a plan view each edge between its squares lands within
// half a cell of the checkerboard of where GDAL puts it in the model's
// coordinates, north up.
TEST_F(PlaceTest, ADrapeInAnotherSystemLandsWhereItShould)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("utm.krm"), utmModel());
    const Checkerboard board = writeCheckerboard(_dir.path("board.tif"));
    Capture picture;
    CommandResult run = planPicture({"--drape", _dir.path("board.tif"), "--crs", "EPSG:32633"}, "utm.krm",
                                    EXTENT / 2, EXTENT / 2, EXTENT / 2, &picture);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE("", drapedLine(run.out)) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("covers")) << "the checkerboard covers the whole mesh: " << run.out;

    OGRSpatialReference utm = systemOf(32633), geographic = systemOf(4326);
    std::unique_ptr<OGRCoordinateTransformation> toDegrees(OGRCreateCoordinateTransformation(&utm, &geographic));
    ASSERT_TRUE(toDegrees);
    // A pixel's centre in the file's coordinates: the plan view's box is
    // the model's 400 m over 400 pixels.
    auto fileX = [](double px) { return X0 + (px + 0.5) * EXTENT / SIDE; };
    auto fileY = [](double py) { return Y0 + EXTENT - (py + 0.5) * EXTENT / SIDE; };
    auto cellsFromSquareEdge = [](double cells) {
        const double square = cells / Checkerboard::SQUARE;
        return std::abs(square - std::round(square)) * Checkerboard::SQUARE;
    };
    for (bool alongRow : {true, false})
    {
        SCOPED_TRACE(alongRow ? "along the middle row" : "down the middle column");
        // A line through the middle of a row (or column) of squares, not
        // along their edge as the model's middle is.
        const int line = SIDE * 5 / 16;
        const std::vector<double> found = crossings(picture, alongRow, line);
        // The square edges the line meets inside the mesh.
        double first[2] = {0, 0}, last[2] = {0, 0};
        double x = alongRow ? fileX(0) : fileX(line), y = alongRow ? fileY(line) : fileY(0);
        toDegrees->Transform(1, &x, &y);
        first[0] = (x - board.west) / board.cellX;
        first[1] = (board.north - y) / board.cellY;
        x = alongRow ? fileX(SIDE - 1) : fileX(line);
        y = alongRow ? fileY(line) : fileY(SIDE - 1);
        toDegrees->Transform(1, &x, &y);
        last[0] = (x - board.west) / board.cellX;
        last[1] = (board.north - y) / board.cellY;
        const int axis = alongRow ? 0 : 1;
        const int edges = static_cast<int>(std::floor(last[axis] / Checkerboard::SQUARE)) -
                          static_cast<int>(std::floor(first[axis] / Checkerboard::SQUARE));
        ASSERT_GE(edges, 5);
        EXPECT_EQ(static_cast<size_t>(edges), found.size());
        for (double k : found)
        {
            double px = alongRow ? k : line, py = alongRow ? line : k;
            double lon = fileX(px), lat = fileY(py);
            ASSERT_TRUE(toDegrees->Transform(1, &lon, &lat));
            const double cells = alongRow ? (lon - board.west) / board.cellX : (board.north - lat) / board.cellY;
            EXPECT_LE(cellsFromSquareEdge(cells), 0.5) << "at pixel " << k;
        }
    }
    // North up: the red row of squares at the top of the picture only.
    int redTop = 0, redBottom = 0;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
        {
            const unsigned char* p = pixel(picture, x, y);
            const bool red = p[0] > 150 && p[1] < 60 && p[2] < 60;
            redTop += red && y < SIDE / 10;
            redBottom += red && y >= SIDE / 2;
        }
    EXPECT_GT(redTop, SIDE);
    EXPECT_EQ(0, redBottom);
}

// A raster over the western half of the mesh only drapes that half and
// says how much it covers; the bed keeps its colour to the east.
TEST_F(PlaceTest, APartialOverlapDrapesWhatOverlapsAndSaysHowMuch)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("utm.krm"), utmModel());
    writeRaster(_dir.path("west.tif"), 32633, X0 - 100.0, Y0 + EXTENT + 100.0, 10.0, 10.0, 30, 60,
                [](int, int, unsigned char* rgb) { rgb[0] = 0, rgb[1] = 200, rgb[2] = 0; });
    Capture picture;
    CommandResult run = planPicture({"--drape", _dir.path("west.tif"), "--crs", "EPSG:32633"}, "utm.krm",
                                    EXTENT / 2, EXTENT / 2, EXTENT / 2, &picture);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              run.out.find(APP + ": --drape " + _dir.path("west.tif") +
                           ": it covers 50 % of the mesh's extent: the bed keeps its own colour elsewhere"))
        << run.out;
    auto green = [](const unsigned char* p) { return p[1] > 120 && p[0] < 40 && p[2] < 40; };
    auto brown = [](const unsigned char* p) { return p[0] > p[1] && p[1] > p[2] && p[0] - p[2] > 30; };
    int westGreen = 0, eastBrown = 0;
    for (int y = SIDE / 4; y < SIDE * 3 / 4; ++y)
        for (int x = 0; x < SIDE / 2 - 4; ++x)
        {
            westGreen += green(pixel(picture, x, y));
            eastBrown += brown(pixel(picture, SIDE - 1 - x, y));
        }
    const int half = (SIDE / 2) * (SIDE / 2 - 4);
    EXPECT_EQ(half, westGreen);
    EXPECT_EQ(half, eastBrown);
}

// What cannot be placed on the model is refused in one line, status 1,
// before anything is drawn (no display needed).
TEST_F(PlaceTest, WhatCannotBePlacedIsRefusedInOneLine)
{
    writeModelOrFail(_dir.path("utm.krm"), utmModel());
    writeRaster(_dir.path("nocrs.tif"), 0, X0, Y0 + EXTENT, 10.0, 10.0, 40, 40,
                [](int, int, unsigned char* rgb) { rgb[0] = rgb[1] = rgb[2] = 90; });
    writeRaster(_dir.path("far.tif"), 32633, X0 + 10000.0, Y0 + EXTENT, 10.0, 10.0, 40, 40,
                [](int, int, unsigned char* rgb) { rgb[0] = rgb[1] = rgb[2] = 90; });
    writeRaster(_dir.path("board.tif"), 32633, X0, Y0 + EXTENT, 10.0, 10.0, 40, 40,
                [](int, int, unsigned char* rgb) { rgb[0] = rgb[1] = rgb[2] = 90; });
    std::ofstream(_dir.path("words.tif").c_str()) << "not a raster\n";
    struct Case { std::string arguments, line; };
    const Case cases[] = {
        {"--drape nocrs.tif --crs EPSG:32633",
         "--drape nocrs.tif: it has no coordinate system, so it cannot be placed on the model: give it one (as "
         "gdal_translate -a_srs does)"},
        {"--drape far.tif --crs EPSG:32633",
         "--drape far.tif: it lies outside the mesh: it covers x 510000 to 510400, y 6000000 to 6000400 in the "
         "model's coordinates, the mesh x 500000 to 500400, y 6000000 to 6000400"},
        {"--drape words.tif --crs EPSG:32633", "--drape words.tif: GDAL cannot read it as a raster: "},
        {"--drape missing.tif --crs EPSG:32633", "--drape missing.tif: GDAL cannot read it as a raster: "},
        {"--drape board.tif", "--drape board.tif: the model file names no coordinate system: give it with --crs"},
        {"--crs EPSG:32633", "--crs is for --geotiff, --outline, --contours, --drape and --buildings"},
        {"--sun 400,45", "--sun needs an azimuth from 0 to 360 and an altitude above 0 up to 90 in degrees, as 315,45"},
        {"--sun 315", "--sun needs an azimuth from 0 to 360 and an altitude above 0 up to 90 in degrees, as 315,45"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        std::vector<std::string> arguments = words(c.arguments);
        for (const char* output : {"window", "picture"})
        {
            std::vector<std::string> all = arguments;
            if (std::string(output) == "picture") all.insert(all.begin(), {"--snapshot", "1", "shot.png"});
            all.push_back("utm.krm");
            CommandResult run = viewer(all);
            EXPECT_EQ(1, run.status) << output << ": " << run.out;
            // One line, the last.
            EXPECT_EQ(0u, lastLine(run.out).find(APP + ": " + c.line)) << output << ": " << run.out;
            EXPECT_EQ(run.out.find(APP + ": "), run.out.rfind(APP + ": ")) << output << ": " << run.out;
        }
    }
}

// A raster of 20 000 by 20 000 cells is read at what the picture needs,
// never more than the GL texture limit, as the viewer says.
TEST_F(PlaceTest, AHugeRasterIsReadAtWhatTheScreenNeeds)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("utm.krm"), utmModel());
    // Sparse: its tiles are not written, and read as 0.
    CommandResult made = runProgram({"gdal_create", "-of", "GTiff", "-outsize", "20000", "20000", "-bands", "3",
                                     "-ot", "Byte", "-co", "TILED=YES", "-co", "SPARSE_OK=TRUE", "-a_srs",
                                     "EPSG:32633", "-a_ullr", "499900", "6000500", "500500", "5999900",
                                     _dir.path("huge.tif")});
    ASSERT_EQ(0, made.status) << made.out << made.err;
    Capture picture;
    CommandResult run = planPicture({"--drape", _dir.path("huge.tif"), "--crs", "EPSG:32633"}, "utm.krm",
                                    EXTENT / 2, EXTENT / 2, EXTENT / 2, &picture);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    const std::string line = drapedLine(run.out);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, std::regex("draped at (\\d+) x (\\d+) texels \\(at most (\\d+): the "
                                                          "screen needs (\\d+), the GL texture limit is (\\d+)\\)")))
        << run.out;
    const int width = std::stoi(match[1]), height = std::stoi(match[2]), most = std::stoi(match[3]);
    const int need = std::stoi(match[4]), limit = std::stoi(match[5]);
    EXPECT_EQ(2 * SIDE, need);
    EXPECT_EQ(std::min(need, limit), most);
    EXPECT_EQ(most, width);
    EXPECT_EQ(most, height);
    // Black where it is draped.
    EXPECT_LT(meanBrightness(picture, SIDE / 4, SIDE / 4, SIDE * 3 / 4, SIDE * 3 / 4), 10.0);
}

// i hides the drape and shows it again in the window.
TEST_F(PlaceTest, KeyIShowsAndHidesTheDrape)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    writeModelOrFail(_dir.path("utm.krm"), utmModel());
    writeRaster(_dir.path("green.tif"), 32633, X0 - 100.0, Y0 + EXTENT + 100.0, 10.0, 10.0, 60, 60,
                [](int, int, unsigned char* rgb) { rgb[0] = 0, rgb[1] = 200, rgb[2] = 0; });
    auto greenCount = [](const Capture& c) {
        int n = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const unsigned char* p = pixel(c, x, y);
                n += p[1] > 100 && p[0] < 40 && p[2] < 40;
            }
        return n;
    };
    auto draped = [&](const Capture& c) { return greenCount(c) > 5000 && countColours(c).brown < 100; };
    auto bare = [&](const Capture& c) { return greenCount(c) == 0 && countColours(c).brown > 5000; };
    WindowRun run(_dir);
    Capture shot;
    ASSERT_TRUE(run.open({"--drape", _dir.path("green.tif"), "--crs", "EPSG:32633", _dir.path("utm.krm")}, draped,
                         &shot));
    bool hidden = false;
    for (int press = 0; press < 3 && !hidden; ++press)
    {
        ASSERT_TRUE(run.key("i"));
        hidden = run.waitFor(bare, 3.0, &shot);
    }
    EXPECT_TRUE(hidden) << "i left the drape shown";
    ASSERT_TRUE(run.key("i"));
    EXPECT_TRUE(run.waitFor(draped, 5.0, &shot)) << "i did not show the drape again";
    run.end();
}

namespace
{
    // A square footprint in the model's UTM metres, as a GeoJSON feature,
    // with its properties (JSON members, or none).
    std::string footprint(double x0, double y0, double x1, double y1, const std::string& properties)
    {
        std::ostringstream text;
        text.precision(10);
        text << "{\"type\": \"Feature\", \"properties\": {" << properties
             << "}, \"geometry\": {\"type\": \"Polygon\", \"coordinates\": [[[" << x0 << ", " << y0 << "], [" << x1
             << ", " << y0 << "], [" << x1 << ", " << y1 << "], [" << x0 << ", " << y1 << "], [" << x0 << ", " << y0
             << "]]]}}";
        return text.str();
    }

    void writeGeoJson(const std::string& path, const std::vector<std::string>& features, bool withSystem = true)
    {
        std::ofstream out(path.c_str());
        out << "{\"type\": \"FeatureCollection\",";
        if (withSystem) out << " \"crs\": {\"type\": \"name\", \"properties\": {\"name\": \"urn:ogc:def:crs:EPSG::32633\"}},";
        out << " \"features\": [";
        for (size_t i = 0; i < features.size(); ++i) out << (i ? ", " : "") << features[i];
        out << "]}\n";
    }

    // Three buildings in a row west to east across the model's middle, each
    // 20 m deep from y 190 to 210: A (x 160 to 180, height 10, storeys 4),
    // C (190 to 210, no attributes) and B (220 to 240, height 20, storeys 8).
    struct Footprint { double x0, x1; };
    const Footprint A = {160, 180}, C = {190, 210}, B = {220, 240};
    std::vector<std::string> threeBuildings()
    {
        return {footprint(X0 + A.x0, Y0 + 190, X0 + A.x1, Y0 + 210, "\"height\": 10, \"storeys\": 4"),
                footprint(X0 + C.x0, Y0 + 190, X0 + C.x1, Y0 + 210, ""),
                footprint(X0 + B.x0, Y0 + 190, X0 + B.x1, Y0 + 210, "\"height\": 20, \"storeys\": 8")};
    }

    // The bed of the building tests: 2 m up, flat.
    KRMModel raisedUtmModel()
    {
        return dryGrid(41, 10.0, X0, Y0, [](int, int) { return 2.0f; });
    }

    bool isBackground(const unsigned char* p) { return near(p, 179, 179, 179, 12); }
    bool isGreyish(const unsigned char* p)
    {
        return std::abs(p[0] - p[1]) <= 6 && std::abs(p[1] - p[2]) <= 6 && p[0] > 60;
    }
}

// Buildings from GeoJSON, and from the GeoPackage ogr2ogr makes of it,
// stand on their footprints in a plan view and rise to their heights (the
// attribute, else --building-height, else 6 m) above the bed seen from the
// south.
TEST_F(PlaceTest, BuildingsStandOnTheirFootprintsAtTheirHeights)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("utm.krm"), raisedUtmModel());
    writeGeoJson(_dir.path("buildings.geojson"), threeBuildings());
    CommandResult made = runProgram({"ogr2ogr", "-f", "GPKG", _dir.path("buildings.gpkg"), _dir.path("buildings.geojson")});
    ASSERT_EQ(0, made.status) << made.out << made.err;

    // The plan view: 100 m about the middle, 4 pixels a metre.
    auto planY = [](double y) { return (250.0 - y) * 4.0; };
    for (const char* file : {"buildings.geojson", "buildings.gpkg"})
    {
        SCOPED_TRACE(file);
        Capture plan;
        CommandResult run = planPicture({"--buildings", _dir.path(file), "--crs", "EPSG:32633"}, "utm.krm", 200.0,
                                        200.0, 50.0, &plan);
        ASSERT_EQ(0, run.status) << run.out << run.err;
        int inside = 0, insideGrey = 0, outsideGrey = 0;
        for (int py = static_cast<int>(planY(215)); py < planY(185); ++py)
            for (int px = 0; px < SIDE; ++px)
            {
                const double x = 150.0 + (px + 0.5) / 4.0, y = 250.0 - (py + 0.5) / 4.0;
                bool in = false, near = false;
                for (const Footprint& f : {A, B, C})
                {
                    in = in || (x > f.x0 + 1 && x < f.x1 - 1 && y > 191 && y < 209);
                    near = near || (x > f.x0 - 1 && x < f.x1 + 1 && y > 189 && y < 211);
                }
                const bool grey = isGreyish(pixel(plan, px, py));
                if (in) inside += 1, insideGrey += grey;
                else if (!near) outsideGrey += grey;
            }
        EXPECT_GT(inside, 3 * 60 * 60);
        EXPECT_EQ(inside, insideGrey);
        EXPECT_EQ(0, outsideGrey);
    }

    // From the south, level, orthographic: 4 pixels a metre, z 75 at the top.
    {
        std::ofstream view(_dir.path("south.txt").c_str());
        view << "eye 200 -2000 25\ncentre 200 200 25\nup 0 0 1\nplan -50 50 -50 50 1 5000\n";
    }
    auto topOf = [](const Capture& c, const Footprint& f) {
        const int px = static_cast<int>((0.5 * (f.x0 + f.x1) - 150.0) * 4.0);
        for (int py = 0; py < SIDE; ++py)
            if (!isBackground(pixel(c, px, py))) return 75.0 - (py + 0.5) / 4.0;
        return -1.0;
    };
    struct Case { std::vector<std::string> options; double a, c, b; };
    const Case cases[] = {
        {{}, 10, 6, 20},
        {{"--building-height", "12"}, 10, 12, 20},
        {{"--building-height-field", "storeys"}, 4, 6, 8},
        {{"--zscale", "2"}, 2 * 10, 2 * 6, 2 * 20},
    };
    for (const char* file : {"buildings.geojson", "buildings.gpkg"})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(file) + " " + ::testing::PrintToString(c.options));
            std::vector<std::string> arguments = {"--snapshot", "1", _dir.path("side.png"), "--size", "400x400",
                                                  "--view", _dir.path("south.txt"), "--caption", "", "--buildings",
                                                  _dir.path(file), "--crs", "EPSG:32633"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            arguments.push_back(_dir.path("utm.krm"));
            CommandResult run = viewer(arguments);
            ASSERT_EQ(0, run.status) << run.out << run.err;
            Capture side;
            ASSERT_TRUE(readPicture(_dir.path("side.png"), &side));
            // The roofs' heights above the bed, 2 m up (--zscale scales
            // them about the lowest bed point, the bed itself).
            EXPECT_NEAR(2.0 + c.a, topOf(side, A), 0.5);
            EXPECT_NEAR(2.0 + c.c, topOf(side, C), 0.5);
            EXPECT_NEAR(2.0 + c.b, topOf(side, B), 0.5);
        }
}

// Buildings that cannot be placed are refused in one line, status 1; some
// off the mesh are left out, said.
TEST_F(PlaceTest, BuildingsThatCannotBePlacedAreRefused)
{
    writeModelOrFail(_dir.path("utm.krm"), raisedUtmModel());
    writeGeoJson(_dir.path("far.geojson"), {footprint(X0 + 5000, Y0, X0 + 5020, Y0 + 20, "")});
    writeGeoJson(_dir.path("one.geojson"), {footprint(X0 + 10, Y0 + 10, X0 + 20, Y0 + 20, "")});
    CommandResult made = runProgram({"ogr2ogr", "-f", "ESRI Shapefile", _dir.path("noprj.shp"), _dir.path("one.geojson")});
    ASSERT_EQ(0, made.status) << made.out << made.err;
    ASSERT_EQ(0, unlink(_dir.path("noprj.prj").c_str()));
    {
        std::ofstream points(_dir.path("points.geojson").c_str());
        points << "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\", \"properties\": {}, "
                  "\"geometry\": {\"type\": \"Point\", \"coordinates\": [15, 54.1]}}]}\n";
        std::ofstream words(_dir.path("words.geojson").c_str());
        words << "not vector data\n";
    }
    struct Case { std::string arguments, line; };
    const Case cases[] = {
        {"--buildings noprj.shp --crs EPSG:32633",
         "--buildings noprj.shp: it has no coordinate system, so they cannot be placed on the model: give it one (a "
         ".prj beside a Shapefile, as ogr2ogr -a_srs does)"},
        {"--buildings far.geojson --crs EPSG:32633", "--buildings far.geojson: none of its 1 polygons lies on the mesh"},
        {"--buildings points.geojson --crs EPSG:32633", "--buildings points.geojson: it holds no polygons to stand on the bed"},
        {"--buildings words.geojson --crs EPSG:32633", "--buildings words.geojson: GDAL cannot read it as vector data: "},
        {"--buildings one.geojson --building-height-field storeys --crs EPSG:32633",
         "--buildings one.geojson: it has no attribute storeys for the height"},
        {"--buildings one.geojson", "--buildings one.geojson: the model file names no coordinate system: give it with --crs"},
        {"--buildings one.geojson --building-height 0 --crs EPSG:32633", "--building-height needs a height in metres above 0"},
        {"--geotiff max-depth out.tif --cell 5 --buildings one.geojson --crs EPSG:32633",
         "--buildings cannot go with --csv, --csv-wide, --summary or --geotiff, which draw nothing"},
        {"--csv out.csv --probe 500010,6000010 --drape one.geojson", "--drape cannot go with --csv, --csv-wide, --summary or --geotiff, which draw nothing"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        std::vector<std::string> arguments = words(c.arguments);
        arguments.push_back("utm.krm");
        CommandResult run = viewer(arguments);
        EXPECT_EQ(1, run.status) << run.out;
        EXPECT_EQ(0u, lastLine(run.out).find(APP + ": " + c.line)) << run.out;
        EXPECT_EQ(run.out.find(APP + ": "), run.out.rfind(APP + ": ")) << run.out;
    }
}

// Of two buildings one stands off the mesh: the other is drawn, and the
// viewer says how many are left out.
TEST_F(PlaceTest, BuildingsOffTheMeshAreLeftOutAndSaid)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("utm.krm"), raisedUtmModel());
    writeGeoJson(_dir.path("two.geojson"), {footprint(X0 + 180, Y0 + 180, X0 + 220, Y0 + 220, "\"height\": 8"),
                                            footprint(X0 + 5000, Y0, X0 + 5020, Y0 + 20, "")});
    Capture plan;
    CommandResult run = planPicture({"--buildings", _dir.path("two.geojson"), "--crs", "EPSG:32633"}, "utm.krm",
                                    200.0, 200.0, 200.0, &plan);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find(APP + ": --buildings " + _dir.path("two.geojson") +
                                              ": 1 of its 2 polygons lie on the mesh: the others are left out"))
        << run.out;
    EXPECT_TRUE(isGreyish(pixel(plan, SIDE / 2, SIDE / 2)));
}

// b hides the buildings and shows them again in the window.
TEST_F(PlaceTest, KeyBShowsAndHidesTheBuildings)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    writeModelOrFail(_dir.path("utm.krm"), raisedUtmModel());
    writeGeoJson(_dir.path("big.geojson"), {footprint(X0 + 100, Y0 + 100, X0 + 300, Y0 + 300, "\"height\": 60")});
    // In the plan view the roof fills the middle of the window.
    {
        std::ofstream view(_dir.path("plan.txt").c_str());
        view << "eye 200 200 1000\ncentre 200 200 0\nup 0 1 0\nplan -200 200 -200 200 1 2000\n";
    }
    auto roofShare = [](const Capture& c) {
        int n = 0, all = 0;
        for (int y = c.height * 2 / 5; y < c.height * 3 / 5; ++y)
            for (int x = c.width * 2 / 5; x < c.width * 3 / 5; ++x) n += isGreyish(pixel(c, x, y)), ++all;
        return static_cast<double>(n) / all;
    };
    auto standing = [&](const Capture& c) { return roofShare(c) == 1.0; };
    auto gone = [&](const Capture& c) { return roofShare(c) == 0.0 && countColours(c).brown > 5000; };
    WindowRun run(_dir);
    Capture shot;
    ASSERT_TRUE(run.open({"--view", _dir.path("plan.txt"), "--buildings", _dir.path("big.geojson"), "--crs",
                          "EPSG:32633", _dir.path("utm.krm")},
                         standing, &shot));
    bool hidden = false;
    for (int press = 0; press < 3 && !hidden; ++press)
    {
        ASSERT_TRUE(run.key("b"));
        hidden = run.waitFor(gone, 3.0, &shot);
    }
    EXPECT_TRUE(hidden) << "b left the buildings standing: " << roofShare(shot);
    ASSERT_TRUE(run.key("b"));
    EXPECT_TRUE(run.waitFor(standing, 5.0, &shot)) << "b did not stand them again";
    run.end();
}

// A model file that names its coordinate system, by its well-known text or
// its EPSG code, needs no --crs: the drape is warped to it.
TEST_F(PlaceTest, TheModelFilesOwnSystemPlacesTheDrape)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeRaster(_dir.path("west.tif"), 32633, X0 - 100.0, Y0 + EXTENT + 100.0, 10.0, 10.0, 30, 60,
                [](int, int, unsigned char* rgb) { rgb[0] = 0, rgb[1] = 200, rgb[2] = 0; });
    char* wkt = 0;
    ASSERT_EQ(OGRERR_NONE, systemOf(32633).exportToWkt(&wkt));
    std::string text = wkt;
    CPLFree(wkt);
    std::string escaped;
    for (char c : text) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    for (const std::string& attribute : {std::string("crs:epsg = 32633 ;"), "crs:crs_wkt = \"" + escaped + "\" ;"})
    {
        SCOPED_TRACE(attribute.substr(0, 20));
        std::ostringstream cdl;
        cdl.precision(12);
        cdl << "netcdf square {\ndimensions:\n number_of_volumes = 2 ;\n number_of_vertices = 3 ;\n"
            << " number_of_points = 4 ;\n number_of_timesteps = UNLIMITED ;\nvariables:\n"
            << " double x(number_of_points) ;\n double y(number_of_points) ;\n float z(number_of_points) ;\n"
            << " int volumes(number_of_volumes, number_of_vertices) ;\n double time(number_of_timesteps) ;\n"
            << " float stage(number_of_timesteps, number_of_points) ;\n  stage:grid_mapping = \"crs\" ;\n"
            << " int crs ;\n  " << attribute << "\ndata:\n x = " << X0 << ", " << X0 + EXTENT << ", " << X0 << ", "
            << X0 + EXTENT << " ;\n y = " << Y0 << ", " << Y0 << ", " << Y0 + EXTENT << ", " << Y0 + EXTENT
            << " ;\n z = 0, 0, 0, 0 ;\n volumes = 0, 1, 3, 0, 3, 2 ;\n time = 0 ;\n stage = 0, 0, 0, 0 ;\n"
            << " crs = 0 ;\n}\n";
        writeCdlOrFail(_dir.path("own.krm"), cdl.str());
        Capture picture;
        CommandResult run = planPicture({"--drape", _dir.path("west.tif")}, "own.krm", EXTENT / 2, EXTENT / 2,
                                        EXTENT / 2, &picture);
        ASSERT_EQ(0, run.status) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("it covers 50 % of the mesh's extent")) << run.out;
        const unsigned char* west = pixel(picture, SIDE / 4, SIDE / 2);
        EXPECT_TRUE(west[1] > 120 && west[0] < 40) << int(west[0]) << " " << int(west[1]) << " " << int(west[2]);
    }
}

namespace
{
    // A checkerboard in the model's system over the whole mesh, finer than
    // the drape's base texture can hold: cells of 0.2 m, squares of two
    // cells (0.4 m) where the base's texels are 0.5 m in a picture SIDE
    // wide. Squares white (red 255) and black; their edges lie on the
    // multiples of SQUARE from the model's origin.
    const double FINE_CELL = 0.2, FINE_SQUARE = 0.4;

    void writeFineCheckerboard(const std::string& path)
    {
        const int cells = static_cast<int>(EXTENT / FINE_CELL);
        writeRaster(path, 32633, X0, Y0 + EXTENT, FINE_CELL, FINE_CELL, cells, cells,
                    [](int i, int j, unsigned char* rgb) {
                        const bool white = (i / 2 + j / 2) % 2 == 0;
                        rgb[0] = rgb[1] = rgb[2] = white ? 255 : 0;
                    });
    }

    std::string detailLine(const std::string& out)
    {
        std::smatch match;
        const std::regex line(": --drape [^\n]*: detail of [^\n]*");
        return std::regex_search(out, match, line) ? match.str() : std::string();
    }

    int countDetailLines(const std::string& out)
    {
        const std::regex line(": --drape [^\n]*: detail of ");
        return static_cast<int>(std::distance(std::sregex_iterator(out.begin(), out.end(), line), std::sregex_iterator()));
    }
}

// Zoomed in closer than the drape's base texels hold, a picture has the
// raster read again for its view: a checkerboard whose squares are smaller
// than a base texel shows each edge between them within a pixel and a half
// of where it lies, across the picture and down it. Zoomed out, where the
// base's texels are no larger than the screen's pixels, nothing more is read.
TEST_F(PlaceTest, ADrapeSeenCloseIsReadAgainAtTheScreensResolution)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("utm.krm"), utmModel());
    writeFineCheckerboard(_dir.path("fine.tif"));
    const std::vector<std::string> drape = {"--drape", _dir.path("fine.tif"), "--crs", "EPSG:32633"};

    Capture far;
    CommandResult run = planPicture(drape, "utm.krm", EXTENT / 2, EXTENT / 2, EXTENT / 2, &far);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE("", drapedLine(run.out)) << run.out;
    EXPECT_EQ("", detailLine(run.out)) << run.out;

    // 20 m across 400 pixels: a square is 8 pixels, a base texel 10.
    const double cx = 201.0, cy = 203.0, half = 10.0, perPixel = 2.0 * half / SIDE;
    Capture close;
    run = planPicture(drape, "utm.krm", cx, cy, half, &close);
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE("", detailLine(run.out)) << run.out;
    for (bool alongRow : {true, false})
    {
        SCOPED_TRACE(alongRow ? "along the middle row" : "down the middle column");
        const int line = SIDE / 2;
        const std::vector<double> found = crossings(close, alongRow, line);
        // The edges the line crosses, in pixels from its start (a pixel's
        // centre at its index).
        const double start = alongRow ? cx - half : cy + half;
        std::vector<double> edges;
        for (double at = std::ceil((cx - half) / FINE_SQUARE) * FINE_SQUARE; alongRow && at < cx + half; at += FINE_SQUARE)
            edges.push_back((at - start) / perPixel - 0.5);
        for (double at = std::floor((cy + half) / FINE_SQUARE) * FINE_SQUARE; !alongRow && at > cy - half;
             at -= FINE_SQUARE)
            edges.push_back((start - at) / perPixel - 0.5);
        edges.erase(std::remove_if(edges.begin(), edges.end(), [](double k) { return k < 0.5 || k > SIDE - 1.5; }),
                    edges.end());
        ASSERT_GE(edges.size(), 40u);
        EXPECT_EQ(edges.size(), found.size());
        for (double k : found)
        {
            double nearest = HUGE_VAL;
            for (double edge : edges) nearest = std::min(nearest, std::abs(edge - k));
            EXPECT_LE(nearest, 1.5) << "at pixel " << k;
        }
    }
}

// In the window, the first view close up has the detail too, read once
// however long the view stays; i hides it with the drape and shows both
// again; a view that needs none drops it, and back close it is read again
// once the view has settled.
TEST_F(PlaceTest, TheWindowReadsTheDetailWhenTheViewSettlesAndIHidesIt)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    writeModelOrFail(_dir.path("utm.krm"), utmModel());
    writeFineCheckerboard(_dir.path("fine.tif"));
    // 20 m across a window of 400 pixels, whose base texels are 0.5 m.
    std::ofstream view(_dir.path("close.txt").c_str());
    view << "eye 201 203 1000\ncentre 201 203 0\nup 0 1 0\nplan -10 10 -10 10 1 2000\n";
    view.close();
    // The squares' edges along the window's middle row, each 8 pixels on:
    // 50 of them, where the base's 40 texels could not make more than 40.
    auto sharp = [](const Capture& c) { return c.width >= SIDE && crossings(c, true, SIDE / 2).size() >= 45; };
    auto bare = [](const Capture& c) { return countColours(c).brown > 5000; };
    WindowRun run(_dir);
    Capture shot;
    ASSERT_TRUE(run.open({"--window", "0", "0", "400", "400", "--view", _dir.path("close.txt"), "--drape",
                          _dir.path("fine.tif"), "--crs", "EPSG:32633", _dir.path("utm.krm")},
                         sharp, &shot))
        << run.said();
    EXPECT_NE("", detailLine(run.out())) << run.out();
    bool hidden = false;
    for (int press = 0; press < 3 && !hidden; ++press)
    {
        ASSERT_TRUE(run.key("i"));
        hidden = run.waitFor(bare, 3.0, &shot);
    }
    EXPECT_TRUE(hidden) << "i left the drape shown";
    EXPECT_FALSE(sharp(shot));
    ASSERT_TRUE(run.key("i"));
    EXPECT_TRUE(run.waitFor(sharp, 5.0, &shot)) << "i did not show the detail again";
    // Read once for the view however many frames it stays.
    EXPECT_EQ(1, countDetailLines(run.out())) << run.out();
    // The plan view of the whole model needs no detail, and none is read;
    // back close, it is read again once the view has settled.
    ASSERT_TRUE(run.key("p"));
    EXPECT_TRUE(run.waitFor([&](const Capture& c) { return !sharp(c) && !bare(c); }, 5.0, &shot));
    ASSERT_TRUE(run.key("p"));
    EXPECT_TRUE(run.waitFor(sharp, 5.0, &shot)) << "back close, the detail was not read again";
    EXPECT_EQ(2, countDetailLines(run.out())) << run.out();
    run.end();
}
