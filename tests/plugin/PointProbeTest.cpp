// The sequence's probe through the real registry: series at points whose
// values are known by hand, in every way a file stores them, the same on
// streamed and full scenes, and what a probe answers when the file or its
// parameters are wrong.
#include "KRMClassicLayout.h"
#include "KRMSceneLayout.h"
#include "MeshFileWriter.h"
#include "TestSupport.h"
#include "UpdateClock.h"

#include <osg/Array>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>
#include <osgUtil/UpdateVisitor>

#include <gtest/gtest.h>

#include <netcdf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Marks a missing stage in the tables below and the bed or series expected outside the mesh.
    // NaN is unequal even to itself, so every comparison that may meet it goes through std::isnan
    // or a comparison of bytes.
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    // Absolute, for beds, stages and depths alike. The hand-worked values are sums of eighths and
    // quarters, so what is left for it to absorb is rounding such as that of a packed stage times
    // 0.001.
    const double TOLERANCE = 1e-9;

    // A square of side 4 cut along its diagonal from (4,0) to (0,4): points
    // P0 (0,0), P1 (4,0), P2 (4,4), P3 (0,4) with beds 1, 2, 4, 3, and the
    // triangles P0 P1 P3 and P1 P2 P3, shifted by the offset. The stage of
    // each step, P0 to P3 (NaN: missing):
    //   step 0: 2, 4, 6, 3      depths 1, 2, 2, 0
    //   step 1: 0.5, 2, -, 5    depths 0, 0, -, 2 (P0 below its bed, P1 at it)
    //   step 2: all missing
    //   step 3: 1, 1, 4, 3      every corner at or below its bed
    struct SquareModel
    {
        // These are CDL type names, put into the text as they are. The stage type also decides how
        // the numbers are written: "short" and "int" get whole numbers, the others a decimal.
        std::string coordinateType = "float", stageType = "float";
        // Added to the corner coordinates only. Offsets as large as the projected ones need the
        // coordinate type "double": near 6201234.375 neighbouring floats are 0.5 apart.
        double xOffset = 0.0, yOffset = 0.0;
        // CDL lines that go in right after the stage variable, so each must be complete, with its
        // own indent, semicolon and line end. Setting scale or offset below writes no attribute; a
        // packed file needs matching ones here.
        std::string attributes;
        // How a stage value is written: stored = (value - offset) / scale,
        // and what a missing one is written as.
        double scale = 1.0, offset = 0.0;
        // A CDL constant, not converted by scale or offset. The underscore stands for the
        // variable's fill value, so the same text serves with the type's default fill and with a
        // _FillValue of its own.
        std::string missing = "_";

        // Builds the whole file as CDL text. The steps are on the unlimited dimension, so in a
        // classic file the time and stage rows lie behind the mesh as records, which the tests
        // that cut the file rely on.
        std::string cdl() const
        {
            // One row per step, one column per corner P0 to P3, in metres before packing. The
            // expected series in squarePoints() are worked from these numbers, so a change here
            // needs a change there.
            const double stage[4][4] = {{2, 4, 6, 3}, {0.5, 2, NaN, 5}, {NaN, NaN, NaN, NaN}, {1, 1, 4, 3}};
            std::ostringstream out;
            // The stream's default of six digits would write 512345.125 as 512345 and move the
            // mesh; 17 digits carry any double through the text unchanged.
            out.precision(17);
            out << "netcdf square {\ndimensions:\n  number_of_volumes = 2 ;\n  number_of_vertices = 3 ;\n"
                << "  number_of_points = 4 ;\n  number_of_timesteps = UNLIMITED ;\nvariables:\n"
                << "  " << coordinateType << " x(number_of_points) ;\n"
                << "  " << coordinateType << " y(number_of_points) ;\n"
                << "  float z(number_of_points) ;\n  int volumes(number_of_volumes, number_of_vertices) ;\n"
                << "  double time(number_of_timesteps) ;\n    time:units = \"seconds\" ;\n"
                << "  " << stageType << " stage(number_of_timesteps, number_of_points) ;\n" << attributes
                << "data:\n"
                << "  x = " << xOffset << ", " << xOffset + 4 << ", " << xOffset + 4 << ", " << xOffset << " ;\n"
                << "  y = " << yOffset << ", " << yOffset << ", " << yOffset + 4 << ", " << yOffset + 4 << " ;\n"
                << "  z = 1, 2, 4, 3 ;\n  volumes = 0, 1, 3, 1, 2, 3 ;\n  time = 0, 60, 120, 180 ;\n  stage = ";
            for (int t = 0; t < 4; ++t)
                for (int p = 0; p < 4; ++p)
                {
                    // A comma before every value but the very first, at t = 0 and p = 0; the list
                    // runs on across the steps without a break.
                    out << (t || p ? ", " : "");
                    // Tested before the packing, since a NaN has no whole number to be rounded to.
                    if (std::isnan(stage[t][p])) out << missing;
                    else if (stageType == "short" || stageType == "int")
                        out << std::llround((stage[t][p] - offset) / scale);
                    else out << (stage[t][p] - offset) / scale;
                }
            out << " ;\n}\n";
            return out.str();
        }
    };

    // A point of the square (relative to its offset) and its series.
    struct Expected
    {
        // Shown by SCOPED_TRACE, so that a failure inside the loops tells which point it was.
        const char* name;
        double x, y;
        // When false, bed is NaN and both series are empty, which is the answer for a single
        // point. Asked for in an array, such a point gets a NaN for every step instead, and that
        // test builds those itself.
        bool inside;
        double bed;
        // One value per step. A NaN stage goes with a depth of 0, not NaN: a point inside the mesh
        // without water data counts as dry.
        std::vector<double> stage, depth;
    };

    // The rule behind the numbers: a corner below its bed, or missing, counts with its bed and no
    // depth, and the stage is NaN only when no corner that carries weight has one. At (3,3), step
    // 1, P2 is missing: 0.25 * 2 + 0.5 * 4 + 0.25 * 5 = 3.75, and the depth is 0.25 * 2 = 0.5.
    const std::vector<Expected>& squarePoints()
    {
        // At (1,1), step 1, P0 has stage 0.5 under its bed of 1 and counts as 1: 0.5 * 1 + 0.25 *
        // 2 + 0.25 * 5 = 2.25. At step 3 every corner is raised to its bed, so the stage equals
        // the bed, 1.75.
        static const std::vector<Expected> points = {
            // Weights 0.5 P0, 0.25 P1, 0.25 P3.
            {"insideFirst", 1, 1, true, 1.75, {2.75, 2.25, NaN, 1.75}, {1, 0.5, 0, 0}},
            // 0.125 P0, 0.125 P1, 0.75 P3.
            {"insideFirstNearP3", 0.5, 3, true, 2.625, {3.0, 4.125, NaN, 2.625}, {0.375, 1.5, 0, 0}},
            // 0.25 P1, 0.5 P2, 0.25 P3; P2 is missing at step 1.
            {"insideSecond", 3, 3, true, 3.25, {4.75, 3.75, NaN, 3.25}, {1.5, 0.5, 0, 0}},
            {"sharedEdge", 2, 2, true, 2.5, {3.5, 3.5, NaN, 2.5}, {1, 1, 0, 0}},
            {"outerEdge", 2, 0, true, 1.5, {3.0, 1.5, NaN, 1.5}, {1.5, 0, 0, 0}},
            {"cornerP1", 4, 0, true, 2, {4, 2, NaN, 2}, {2, 0, 0, 0}},
            // Its only corner has no stage at step 1.
            {"cornerP2", 4, 4, true, 4, {6, NaN, NaN, 4}, {2, 0, 0, 0}},
            {"cornerP0", 0, 0, true, 1, {2, 1, NaN, 1}, {1, 0, 0, 0}},
            {"right", 5, 1, false, NaN, {}, {}},
            {"left", -0.5, 2, false, NaN, {}, {}},
            {"above", 2, 4.5, false, NaN, {}, {}},
            {"justBeyondAnEdge", 4.001, 2, false, NaN, {}, {}},
            {"beyondTheDiagonalCorner", -0.001, -0.001, false, NaN, {}, {}},
        };
        return points;
    }

    struct Scene
    {
        // Owns the graph. The sequence below is a plain pointer into it and dangles once the root
        // is released, so the two are kept together.
        osg::ref_ptr<osg::Node> root;
        // Stays null when the load failed or the root is not a group of two children, so the tests
        // assert it before they probe.
        osg::Sequence* sequence = 0;
    };

    // Loads through osgDB's registry with the option string of the caller, such as "full",
    // "stream" or "stream threads=3". It checks nothing itself; a failed load shows as a null
    // sequence.
    Scene loadScene(const std::string& path, const std::string& optionString = "")
    {
        Scene scene;
        NotifyCapture capture;   // the probe tests look at answers, not messages
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options(optionString);
        // The loader reports its progress on standard output, which would clutter the test log.
        // The capture is ended right after the read, before anything can return, since googletest
        // allows only one at a time.
        testing::internal::CaptureStdout();
        scene.root = osgDB::readRefNodeFile(path, options.get());
        testing::internal::GetCapturedStdout();
        osg::Group* group = scene.root.valid() ? scene.root->asGroup() : 0;
        // getSequence is asked only of a root with the expected two children, so a failed read or
        // another kind of node leaves the pointer null.
        if (group && group->getNumChildren() == 2) scene.sequence = KRMScene::getSequence(group);
        return scene;
    }

    // The square of plain floats in a classic file, loaded.
    Scene loadSquare(const TempDir& dir)
    {
        // The directory belongs to the caller and must outlast the first probe, not just the load:
        // the file is opened only when it is first probed.
        writeCdlOrFail(dir.path("square.krm"), SquareModel().cdl());
        return loadScene(dir.path("square.krm"));
    }

    // What one probe answered.
    struct Series
    {
        // Tells the two kinds of answer apart. When false only error is filled; when true error
        // stays empty and the others hold the answer, with empty stage and depth for a point
        // outside.
        bool ok = false;
        std::string error;
        bool inside = false;
        std::vector<double> time;
        double bed = 0.0;
        std::vector<double> stage, depth;
    };

    // Copies one array of the answer out and checks its name on the way. A null or an object of
    // another type is reported as a failure and gives an empty vector, so the caller goes on
    // without touching a bad pointer.
    std::vector<double> values(osg::Object* object, const char* name)
    {
        const osg::DoubleArray* array = dynamic_cast<const osg::DoubleArray*>(object);
        EXPECT_NE(array, nullptr) << name;
        if (!array) return {};
        EXPECT_EQ(array->getName(), name);
        return std::vector<double>(array->begin(), array->end());
    }

    // The other probe() and the tests of refused parameters come through here, so both shapes of
    // answer are checked in one place: one named string on failure, five named objects on success.
    // The expectations do not stop the test; the caller must look at ok.
    Series probe(osg::Sequence* sequence, osg::Parameters& in)
    {
        Series series;
        osg::Parameters out;
        series.ok = osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out);
        if (!series.ok)
        {
            // A refusal must bring its reason and nothing else, so no part of a series can be
            // taken for an answer.
            EXPECT_EQ(out.size(), 1u);
            const osg::StringValueObject* error =
                out.empty() ? 0 : dynamic_cast<const osg::StringValueObject*>(out[0].get());
            EXPECT_NE(error, nullptr);
            if (error)
            {
                EXPECT_EQ(error->getName(), KRMScene::PROBE_ERROR);
                series.error = error->getValue();
            }
            return series;
        }
        EXPECT_EQ(out.size(), 5u);
        // The indexing below needs all five, and EXPECT_EQ does not return by itself. The order is
        // fixed: inside, times, bed, stage, depth.
        if (out.size() != 5) return series;
        const osg::BoolValueObject* inside = dynamic_cast<const osg::BoolValueObject*>(out[0].get());
        const osg::DoubleValueObject* bed = dynamic_cast<const osg::DoubleValueObject*>(out[2].get());
        EXPECT_TRUE(inside && bed);
        // ok remains true here, but the expectation above has already failed the test; this only
        // keeps the null pointers from being used.
        if (!inside || !bed) return series;
        EXPECT_EQ(inside->getName(), KRMScene::PROBE_INSIDE);
        EXPECT_EQ(bed->getName(), KRMScene::PROBE_BED);
        series.inside = inside->getValue();
        series.bed = bed->getValue();
        series.time = values(out[1].get(), KRMScene::TIMES);
        series.stage = values(out[3].get(), KRMScene::PROBE_STAGE);
        series.depth = values(out[4].get(), KRMScene::PROBE_DEPTH);
        return series;
    }

    // Asks for one point, in the coordinates of the file. Two number objects give the one-point
    // answer, with single values for inside and bed, where two arrays give arrays.
    Series probe(osg::Sequence* sequence, double x, double y)
    {
        osg::Parameters in;
        in.push_back(new osg::DoubleValueObject("x", x));
        in.push_back(new osg::DoubleValueObject("y", y));
        return probe(sequence, in);
    }

    void expectValues(const std::vector<double>& actual, const std::vector<double>& expected, const char* what)
    {
        // The sizes must agree before the loop indexes both. An empty expectation thus demands an
        // empty answer. ASSERT leaves only this function; the calling test runs on.
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (size_t t = 0; t < expected.size(); ++t)
        {
            // A NaN must be met by a NaN: EXPECT_NEAR would fail on any comparison with one, even
            // where both are missing.
            if (std::isnan(expected[t])) EXPECT_TRUE(std::isnan(actual[t])) << what << " at step " << t;
            else EXPECT_NEAR(actual[t], expected[t], TOLERANCE) << what << " at step " << t;
        }
    }

    // Runs through all the hand-worked points, inside and out. The offsets are those the mesh was
    // written with, since points are given in file coordinates.
    void expectSquareSeries(osg::Sequence* sequence, double xOffset, double yOffset)
    {
        for (const Expected& point : squarePoints())
        {
            SCOPED_TRACE(point.name);
            // The offsets and the points inside are multiples of an eighth, so this sum is exact:
            // 512345.125 + 0.5 gives 512345.625, and a point meant for an edge or a corner is not
            // moved off it.
            Series series = probe(sequence, xOffset + point.x, yOffset + point.y);
            ASSERT_TRUE(series.ok) << series.error;
            EXPECT_EQ(series.inside, point.inside);
            // The times come with points outside the mesh too, although their stage and depth are
            // empty.
            EXPECT_EQ(series.time, std::vector<double>({0, 60, 120, 180}));
            if (point.inside) EXPECT_NEAR(series.bed, point.bed, TOLERANCE);
            else EXPECT_TRUE(std::isnan(series.bed));
            expectValues(series.stage, point.stage, "stage");
            expectValues(series.depth, point.depth, "depth");
        }
    }

    // Arrays compared value by value, NaN equal to NaN.
    bool sameValues(const std::vector<double>& a, const std::vector<double>& b)
    {
        // Compares the bytes, which is stricter than ==: 0.0 and -0.0 differ, and two NaNs agree
        // only with the same bits. That suits answers expected to come from the same arithmetic.
        // The check for empty keeps memcmp away from a data() that may be null.
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
    }

    // Two failed probes do not count as the same, so a test cannot pass because both sides were
    // refused. The beds are wrapped as vectors of one value to let NaN match NaN.
    bool sameSeries(const Series& a, const Series& b)
    {
        return a.ok && b.ok && a.inside == b.inside && sameValues({a.bed}, {b.bed}) && sameValues(a.time, b.time) &&
               sameValues(a.stage, b.stage) && sameValues(a.depth, b.depth);
    }
}

// The same square in every way a file may store it: the answers do not change.
TEST(PointProbe, SeriesAtCornersEdgesAndInsideTrianglesInEveryStorage)
{
    struct Case
    {
        const char* name;
        // The kind is passed on to the writer of the file; the other three go into SquareModel as
        // they are.
        std::string kind, coordinateType, stageType, attributes;
        double xOffset, yOffset, scale, offset;
        std::string missing;
    };
    // The missing stage is written in a different way in several cases, yet must always come out
    // as NaN. In missingValue the attribute is a double while the stage is stored as a float, so
    // -999.9 in the file is not bit for bit the number in the attribute. In packedShort and
    // packedIntWithOffset the scale and offset columns must match the attributes beside them.
    const Case cases[] = {
        {"plainFloat", "nc3", "float", "float", "", 0, 0, 1, 0, "_"},
        {"netcdf4", "nc4", "float", "float", "", 0, 0, 1, 0, "_"},
        {"cdf5Double", "nc5", "double", "double", "", 0, 0, 1, 0, "_"},
        {"ownFillValue", "nc3", "float", "float", "  stage:_FillValue = -9999.f ;\n", 0, 0, 1, 0, "_"},
        {"missingValue", "nc3", "float", "float", "  stage:missing_value = -999.9 ;\n", 0, 0, 1, 0, "-999.9"},
        {"belowValidMin", "nc3", "float", "double", "  stage:valid_min = 0. ;\n", 0, 0, 1, 0, "-5"},
        {"infinite", "nc3", "float", "float", "", 0, 0, 1, 0, "Infinity"},
        {"packedShort", "nc3", "float", "short", "  stage:scale_factor = 0.25 ;\n  stage:_FillValue = -32767s ;\n",
         0, 0, 0.25, 0, "_"},
        {"packedIntWithOffset", "nc4", "float", "int",
         "  stage:scale_factor = 0.001 ;\n  stage:add_offset = 100. ;\n", 0, 0, 0.001, 100, "_"},
        {"projected", "nc3", "double", "float", "", 512345.125, 6201234.375, 1, 0, "_"},
        {"projectedNetcdf4", "nc4", "double", "float", "", 512345.125, 6201234.375, 1, 0, "_"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SquareModel model;
        model.coordinateType = c.coordinateType;
        model.stageType = c.stageType;
        model.attributes = c.attributes;
        model.xOffset = c.xOffset;
        model.yOffset = c.yOffset;
        model.scale = c.scale;
        model.offset = c.offset;
        model.missing = c.missing;
        writeCdlOrFail(dir.path("square.krm"), model.cdl(), c.kind);
        // Both kinds of scene are loaded from the same file and must give the same hand-worked
        // series.
        for (const char* options : {"full", "stream"})
        {
            SCOPED_TRACE(options);
            Scene scene = loadScene(dir.path("square.krm"), options);
            ASSERT_TRUE(scene.sequence);
            osg::Vec3d origin;
            // The projected cases need an origin: the scene's vertices are floats, too coarse to
            // hold coordinates in the millions to the millimetre, so the large part is kept apart
            // as doubles.
            ASSERT_TRUE(scene.root->getUserValue(KRMScene::ORIGIN, origin));
            // File coordinates are the scene's plus the origin.
            const osg::Vec3 corner = drawnSurface(KRMScene::getBedGeode(scene.root.get())).vertices.at(0);
            // Looser than TOLERANCE because the vertex is a float; it shows only that origin and
            // vertex together lead back to the file's coordinates.
            EXPECT_NEAR(corner.x() + origin.x(), c.xOffset, 1e-3);
            EXPECT_NEAR(corner.y() + origin.y(), c.yOffset, 1e-3);
            // A mesh that starts at zero must keep an origin of exactly zero, and a shifted one
            // must not.
            EXPECT_EQ(origin == osg::Vec3d(), c.xOffset == 0.0);
            expectSquareSeries(scene.sequence, c.xOffset, c.yOffset);
            if (c.xOffset != 0.0)
            {
                // (1,1) lies in the mesh as the scene draws it but hundreds of kilometres from it
                // in the file's coordinates, so a probe that took scene coordinates would answer
                // "inside" here.
                Series scenePoint = probe(scene.sequence, 1.0, 1.0);
                ASSERT_TRUE(scenePoint.ok);
                EXPECT_FALSE(scenePoint.inside) << "points are given in the file's coordinates, not the scene's";
            }
        }
    }
}

TEST(PointProbe, ManyPointsAtOnceAnswerAsOneAtATime)
{
    TempDir dir;
    Scene scene = loadSquare(dir);
    ASSERT_TRUE(scene.sequence);

    // The same points as in the one-at-a-time test, as two parallel arrays: entry p of each makes
    // up point p, and the answer keeps that order.
    osg::ref_ptr<osg::DoubleArray> xs = new osg::DoubleArray, ys = new osg::DoubleArray;
    for (const Expected& point : squarePoints())
    {
        xs->push_back(point.x);
        ys->push_back(point.y);
    }
    osg::Parameters in, out;
    in.push_back(xs.get());
    in.push_back(ys.get());
    ASSERT_TRUE(osg::runNamedCallbackObjects(scene.sequence, KRMScene::PROBE, in, out));
    ASSERT_EQ(out.size(), 5u);
    // For arrays the flags come as bytes, one per point, not as the single bool of the one-point
    // form.
    const osg::UByteArray* inside = dynamic_cast<const osg::UByteArray*>(out[0].get());
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->getName(), KRMScene::PROBE_INSIDE);
    std::vector<double> times = values(out[1].get(), KRMScene::TIMES);
    std::vector<double> beds = values(out[2].get(), KRMScene::PROBE_BED);
    std::vector<double> stages = values(out[3].get(), KRMScene::PROBE_STAGE);
    std::vector<double> depths = values(out[4].get(), KRMScene::PROBE_DEPTH);
    // The series lie point after point, the step running fastest: step t of point p is at p *
    // steps + t. For the 13 points that makes 52 values, and insideSecond, p = 2, has entries 8 to
    // 11.
    const size_t n = squarePoints().size(), steps = 4;
    ASSERT_EQ(inside->size(), n);
    ASSERT_EQ(beds.size(), n);
    ASSERT_EQ(stages.size(), n * steps);
    ASSERT_EQ(depths.size(), n * steps);
    EXPECT_EQ(times, std::vector<double>({0, 60, 120, 180}));
    for (size_t p = 0; p < n; ++p)
    {
        const Expected& point = squarePoints()[p];
        SCOPED_TRACE(point.name);
        EXPECT_EQ((*inside)[p], point.inside ? 1 : 0);
        // Cuts the four steps of this point out of the long array, so they can be checked like the
        // answer to a single point.
        std::vector<double> stage(stages.begin() + p * steps, stages.begin() + (p + 1) * steps);
        std::vector<double> depth(depths.begin() + p * steps, depths.begin() + (p + 1) * steps);
        if (point.inside)
        {
            EXPECT_NEAR(beds[p], point.bed, TOLERANCE);
            expectValues(stage, point.stage, "stage");
            expectValues(depth, point.depth, "depth");
        }
        else
        {
            // Points outside keep their place, filled with NaN. Leaving them out would shift the
            // series of every point behind them.
            EXPECT_TRUE(std::isnan(beds[p]));
            expectValues(stage, std::vector<double>(steps, NaN), "stage outside");
            expectValues(depth, std::vector<double>(steps, NaN), "depth outside");
        }
    }

    // None at all is an answer too.
    osg::Parameters none, noneOut;
    // Two empty arrays are a valid question about no points, unlike an empty parameter list, which
    // is refused.
    none.push_back(new osg::DoubleArray);
    none.push_back(new osg::DoubleArray);
    ASSERT_TRUE(osg::runNamedCallbackObjects(scene.sequence, KRMScene::PROBE, none, noneOut));
    ASSERT_EQ(noneOut.size(), 5u);
    EXPECT_EQ(values(noneOut[3].get(), KRMScene::PROBE_STAGE).size(), 0u);
}

TEST(PointProbe, ParametersItCannotReadAreRefusedWithAReason)
{
    TempDir dir;
    Scene scene = loadSquare(dir);
    ASSERT_TRUE(scene.sequence);

    // Every value is 1, a point inside the mesh, so a refusal of these arrays can only come from
    // their length or type.
    osg::ref_ptr<osg::DoubleArray> two = new osg::DoubleArray, three = new osg::DoubleArray;
    two->assign(2, 1.0);
    three->assign(3, 1.0);
    osg::ref_ptr<osg::FloatArray> floats = new osg::FloatArray;
    floats->assign(2, 1.0f);
    // The objects are held by reference here because the table lives through the whole loop, while
    // each probe gets a parameter list of its own.
    struct Case { const char* name; std::vector<osg::ref_ptr<osg::Object> > in; const char* message; };
    // Each row has one thing wrong and names a word of the message it must bring. The list with a
    // null counts as too short, though it has two entries. The float arrays agree in length, so
    // only their type can be at fault.
    const Case cases[] = {
        {"none", {}, "two parameters"},
        {"one", {new osg::DoubleValueObject("x", 1.0)}, "two parameters"},
        {"null", {new osg::DoubleValueObject("x", 1.0), 0}, "two parameters"},
        {"text", {new osg::StringValueObject("x", "1"), new osg::DoubleValueObject("y", 1.0)}, "numbers"},
        {"notANumber", {new osg::DoubleValueObject("x", NaN), new osg::DoubleValueObject("y", 1.0)}, "finite"},
        {"infinite", {new osg::DoubleValueObject("x", 1.0),
                      new osg::DoubleValueObject("y", std::numeric_limits<double>::infinity())}, "finite"},
        {"lengths", {two.get(), three.get()}, "differ in length"},
        {"floatArrays", {floats.get(), floats.get()}, "osg::DoubleArray"},
        {"mixed", {new osg::DoubleValueObject("x", 1.0), two.get()}, "osg::DoubleArray"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        osg::Parameters in(c.in.begin(), c.in.end());
        // This overload also checks that the refusal consists of exactly one string under the
        // error's name.
        Series series = probe(scene.sequence, in);
        EXPECT_FALSE(series.ok);
        EXPECT_NE(series.error.find(c.message), std::string::npos) << series.error;
    }

    // Other numbers than doubles will do for one point.
    osg::Parameters ints;
    // An int and a float, mixed: the point is (1,1) again, with bed 0.5 * 1 + 0.25 * 2 + 0.25 * 3
    // = 1.75.
    ints.push_back(new osg::IntValueObject("x", 1));
    ints.push_back(new osg::FloatValueObject("y", 1.0f));
    Series series = probe(scene.sequence, ints);
    ASSERT_TRUE(series.ok) << series.error;
    EXPECT_NEAR(series.bed, 1.75, TOLERANCE);
}

TEST(PointProbe, ARunOfNoStepsHasABedAndNoSeries)
{
    TempDir dir;
    // A grid of 3 by 3 points with an empty list of stages: a mesh, but no time step.
    writeModelOrFail(dir.path("empty.krm"), gridModel(3, 3, 0.5f, {}));
    for (const char* options : {"full", "stream"})
    {
        SCOPED_TRACE(options);
        Scene scene = loadScene(dir.path("empty.krm"), options);
        ASSERT_TRUE(scene.sequence);
        // The bed rises by 0.5 with each row, so anywhere on the row y = 1 it is 0.5, whatever x
        // is.
        Series series = probe(scene.sequence, 1.5, 1.0);
        ASSERT_TRUE(series.ok) << series.error;
        EXPECT_TRUE(series.inside);
        EXPECT_NEAR(series.bed, 0.5, TOLERANCE);
        // Empty here does not mean outside, as the flag above shows; there simply is no step to
        // report.
        EXPECT_TRUE(series.time.empty() && series.stage.empty() && series.depth.empty());
    }
}

// The probe reads the file, not the frames, and does so the same way for
// both kinds of scene; the corners' stages are those the frames draw.
TEST(PointProbe, AStreamedSceneAnswersAsTheFullOne)
{
    TempDir dir;
    // The points are numbered row by row, p = j * nx + i, at x = i and y = j. The mesh therefore
    // reaches from 0 to 12 and from 0 to 8.
    const int nx = 13, ny = 9;
    const unsigned int steps = 40;
    std::vector<std::vector<float> > stages;
    for (unsigned int t = 0; t < steps; ++t)
    {
        std::vector<float> row;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
            {
                // The same bed that the grid is written with below, 0.5 per row; the two slopes
                // must agree, or the wet and dry points would not be where this table puts them.
                float bed = 0.5f * j;
                // Rises for eleven steps, then starts again, with small unevenness in x and y, so
                // neighbouring points and steps differ and a mix-up would show. It stays below
                // about 2.4, so the upper rows, with beds up to 4, are dry throughout.
                float level = 0.2f * (t % 11) + 0.03f * i + 0.01f * ((i * 7 + j * 3 + t) % 5);
                // Every ninth diagonal is missing, and it moves with the step. The others never
                // fall more than 0.1 below their bed, so the file holds wet, dry and missing
                // corners side by side.
                row.push_back((i + j + t) % 9 == 0 ? NC_FILL_FLOAT : std::max(bed - 0.1f, level));
            }
        stages.push_back(row);
    }
    writeModelOrFail(dir.path("grid.krm"), gridModel(nx, ny, 0.5f, stages));
    Scene full = loadScene(dir.path("grid.krm"), "full");
    Scene streamed = loadScene(dir.path("grid.krm"), "stream");
    ASSERT_TRUE(full.sequence && streamed.sequence);

    osg::ref_ptr<osg::DoubleArray> xs = new osg::DoubleArray, ys = new osg::DoubleArray;
    // Starts and ends beyond the mesh on all sides, with steps that fit no grid line. Of the 27 by
    // 34 points, 609 lie inside.
    for (double y = -0.5; y <= ny + 0.25; y += 0.37)
        for (double x = -0.5; x <= nx + 0.25; x += 0.41)
        {
            xs->push_back(x);
            ys->push_back(y);
        }
    // Asks for all points in one call and flattens the answer into vectors of doubles, so the two
    // scenes can be compared with sameValues.
    auto probeMany = [&xs, &ys](osg::Sequence* sequence) {
        osg::Parameters in, out;
        in.push_back(xs.get());
        in.push_back(ys.get());
        EXPECT_TRUE(osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out));
        std::vector<std::vector<double> > answer;
        // Starts at 1 because the first object holds bytes, not doubles. The flags are added last,
        // so the order becomes times, bed, stage, depth, flags.
        for (size_t i = 1; i < out.size(); ++i) answer.push_back(values(out[i].get(), out[i]->getName().c_str()));
        const osg::UByteArray* inside = out.empty() ? 0 : dynamic_cast<const osg::UByteArray*>(out[0].get());
        if (inside) answer.push_back(std::vector<double>(inside->begin(), inside->end()));
        return answer;
    };
    std::vector<std::vector<double> > fromFull = probeMany(full.sequence);
    std::vector<std::vector<double> > fromStreamed = probeMany(streamed.sequence);
    ASSERT_EQ(fromFull.size(), 5u);
    ASSERT_EQ(fromStreamed.size(), 5u);
    // Bit for bit, with no tolerance: the kind of scene must have no influence at all on the
    // numbers.
    for (size_t i = 0; i < fromFull.size(); ++i) EXPECT_TRUE(sameValues(fromFull[i], fromStreamed[i])) << i;
    size_t inside = 0;
    // Index 4 holds the flags, put there by probeMany. The two checks that follow make sure the
    // comparison covered points inside and outside, not just a field of NaN.
    for (double flag : fromFull[4]) inside += flag != 0.0;
    EXPECT_GT(inside, 100u);
    EXPECT_LT(inside, xs->size());

    // At a mesh point the stage is the one the full scene's frame draws there,
    // where it is wet.
    for (int p : {0, 14, 50, nx * ny - 1})
    {
        SCOPED_TRACE(p);
        // The remainder is the column and the whole quotient the row. Exactly on a mesh point only
        // that corner has weight, so its stored stage must come back without interpolation.
        Series series = probe(full.sequence, p % nx, p / nx);
        ASSERT_TRUE(series.ok && series.inside);
        ASSERT_EQ(series.stage.size(), steps);
        EXPECT_TRUE(sameSeries(series, probe(streamed.sequence, p % nx, p / nx)));
        for (unsigned int t = 0; t < steps; ++t)
        {
            // The integer division is meant: it gives the row, so p = 50 has 50 / 13 = 3 and a bed
            // of 1.5.
            const float stored = stages[t][p], bed = 0.5f * (p / nx);
            // The fill value is huge and would pass for a very high stage in the next branch, so
            // it has to be sorted out first.
            if (stored == NC_FILL_FLOAT) EXPECT_TRUE(std::isnan(series.stage[t])) << t;
            else if (stored > bed)
            {
                // Vertex p of the drawn surface is mesh point p. Only wet points are compared with
                // it; for dry ones just the depth is checked.
                const osg::Vec3 drawn = drawnSurface(full.sequence->getChild(t)).vertices[p];
                EXPECT_EQ(series.stage[t], drawn.z()) << t;
                // Exact, not near: the subtraction is done in double on the stored float, and a
                // bed that is a multiple of 0.5 has no rounding of its own.
                EXPECT_EQ(series.depth[t], static_cast<double>(stored) - bed) << t;
            }
            else EXPECT_EQ(series.depth[t], 0.0) << t;
        }
    }
}

// The streamed scene's workers read rows while a probe reads columns.
TEST(PointProbe, ProbesWhileTheStreamedScenePlays)
{
    TempDir dir;
    const int side = 20;
    std::vector<std::vector<float> > stages;
    for (unsigned int t = 0; t < 60; ++t)
    {
        std::vector<float> row;
        // No value is missing here, and no stage is below its bed; one point in thirteen stands
        // exactly at it. All points are therefore inside and the two scenes can be compared at any
        // of them.
        for (int p = 0; p < side * side; ++p) row.push_back(0.5f * (p / side) + 0.05f * ((p + t) % 13));
        stages.push_back(row);
    }
    writeModelOrFail(dir.path("grid.krm"), gridModel(side, side, 0.5f, stages));
    Scene full = loadScene(dir.path("grid.krm"), "full");
    Scene streamed = loadScene(dir.path("grid.krm"), "stream threads=3");
    ASSERT_TRUE(full.sequence && streamed.sequence);

    // Atomic because the main thread sets it while the player reads it on every frame.
    std::atomic<bool> stop(false);
    // Plays the part of the viewer's update: it alone traverses the streamed scene, while the main
    // thread only probes it. The full scene is not touched by the player.
    std::thread player([&streamed, &stop]() {
        osgUtil::UpdateVisitor update;
        osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
        update.setFrameStamp(stamp.get());
        for (unsigned int frame = 0; !stop; ++frame)
        {
            // The stamp must be moved on before the traversal, since the sequence takes its time
            // from it; with a stamp that stood still the scene would not play and the workers
            // would have little to read.
            stamp->setFrameNumber(frame);
            stamp->setReferenceTime(0.05 * frame);
            stamp->setSimulationTime(0.05 * frame);
            update.reset();
            streamed.root->accept(update);
        }
    });
    for (int i = 0; i < 60; ++i)
    {
        // The factors keep x below 5.8 and y below 6.5, well inside the grid that ends at 19. As
        // 19 and 23 have no common divisor, the 60 points are all different.
        const double x = 0.31 * (i % 19) + 0.2, y = 0.29 * (i % 23) + 0.1;
        Series a = probe(streamed.sequence, x, y), b = probe(full.sequence, x, y);
        // Expectations only between the start of the thread and its join: an ASSERT would return
        // past the join, and destroying a thread that can still be joined ends the program.
        EXPECT_TRUE(a.inside);
        EXPECT_TRUE(sameSeries(a, b)) << x << " " << y;
    }
    // Must come before the join, as the player has no other way out of its loop.
    stop = true;
    player.join();
}

// The update traversal puts the whole run's maps on the sequence while
// probes look the method up there from another thread: the frames run on
// until the maps are there, and the probes until the frames have put them.
TEST(PointProbe, ProbesWhileTheUpdateTraversalPutsTheMapsOnTheSequence)
{
    TempDir dir;
    const int side = 40;
    std::vector<std::vector<float> > stages;
    for (unsigned int t = 0; t < 120; ++t)
    {
        std::vector<float> row;
        for (int p = 0; p < side * side; ++p) row.push_back(0.5f * (p / side) + 0.05f * ((p + t) % 13));
        stages.push_back(row);
    }
    writeModelOrFail(dir.path("grid.krm"), gridModel(side, side, 0.5f, stages));
    Scene full = loadScene(dir.path("grid.krm"), "full");
    Scene streamed = loadScene(dir.path("grid.krm"), "stream");
    ASSERT_TRUE(full.sequence && streamed.sequence);
    // The maps must not be there yet, or the race this test is about would be over before it
    // starts.
    ASSERT_EQ(osg::getUserObject(streamed.sequence, KRMScene::MAX_DEPTH), nullptr);

    // A handshake in two steps: probing lets the frames begin once a probe has been answered, and
    // done tells the prober that the maps are there or have been given up.
    std::atomic<bool> probing(false), done(false);
    std::thread player([&streamed, &probing, &done]() {
        while (!probing) std::this_thread::yield();
        UpdateClock clock;
        for (;;)
        {
            // Advances the whole scene by 0.05 s a frame; it is during these traversals that the
            // maps get onto the sequence.
            clock.advance(streamed.root.get(), 0.05);
            double progress = 0.0;
            bool stopped = false;
            // A value not yet on the sequence leaves the variable at the default set above, so
            // frames before the first progress report just go round again.
            streamed.sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress);
            streamed.sequence->getUserValue(KRMScene::DEPTH_RANGE_STOPPED, stopped);
            // Also ends when the maps were given up, so that a failure shows in the checks at the
            // end and not as a test that never finishes.
            if (progress == 1.0 || stopped) break;
        }
        done = true;
    });
    unsigned int probes = 0;
    for (bool last = false; !last; ++probes)
    {
        // Read before the probe, not after: once done is seen, one more full round follows, so at
        // least one probe runs when the maps are surely in place.
        last = done;
        // Stays below 36 in x and 37 in y, inside the grid that ends at 39, however many rounds
        // the loop makes.
        const double x = 0.37 * (probes % 97) + 0.2, y = 0.41 * (probes % 89) + 0.1;
        Series a = probe(streamed.sequence, x, y);
        // Set only after the first probe has come back, so that one ran before any frame. Setting
        // it again in later rounds changes nothing.
        probing = true;
        Series b = probe(full.sequence, x, y);
        EXPECT_TRUE(a.ok && a.inside) << a.error;
        EXPECT_TRUE(sameSeries(a, b)) << x << " " << y;
    }
    // From here on the sequence belongs to this thread alone, so the final values can be read
    // without a race.
    player.join();
    // Certain by construction: the player waits for the first probe, so done cannot be set in the
    // first round.
    EXPECT_GE(probes, 2u);
    double progress = 0.0;
    EXPECT_TRUE(streamed.sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress));
    EXPECT_EQ(progress, 1.0);
    EXPECT_NE(osg::getUserObject(streamed.sequence, KRMScene::MAX_DEPTH), nullptr);
}

// Steps the file does not wholly hold have no stage.
TEST(PointProbe, RowsCutOffTheFileHaveNoStage)
{
    TempDir dir;
    const std::string path = dir.path("cut.krm");
    writeCdlOrFail(path, SquareModel().cdl());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Four bytes are one float, so the file loses a single corner's stage, and the row is no
    // longer whole.
    ASSERT_EQ(truncate(path.c_str(), info.st_size - 4), 0);   // P3 of the last row
    Scene scene = loadScene(path);
    ASSERT_TRUE(scene.sequence);
    // The step itself is still there, only without water.
    ASSERT_EQ(scene.sequence->getNumChildren(), 4u);
    Series series = probe(scene.sequence, 1, 1);
    ASSERT_TRUE(series.ok) << series.error;
    // The uncut file gives 1.75 at the last step. P0 and P1 are still stored there, but a row that
    // is not whole is not used in part: the stage is NaN and the depth 0.
    expectValues(series.stage, {2.75, 2.25, NaN, NaN}, "stage");
    expectValues(series.depth, {1, 0.5, 0, 0}, "depth");
}

// The file is not opened at load; the first probe opens it, and it stays
// open, and is read, while the scene lives.
TEST(PointProbe, TheFileIsOpenedAtTheFirstProbeAndClosedWithTheScene)
{
    TempDir dir;
    const std::string path = dir.path("square.krm");
    writeCdlOrFail(path, SquareModel().cdl());
    loadScene(path);   // loads the plug-in
    // Counted after a first load, so that whatever stays open from loading the plug-in is not
    // mistaken for the model's file.
    const int before = countOpenFiles();
    {
        // The inner scope is the life of the scene; its end is what must close the file.
        Scene scene = loadScene(path);
        ASSERT_TRUE(scene.sequence);
        EXPECT_EQ(countOpenFiles(), before);
        Series first = probe(scene.sequence, 1, 1);
        EXPECT_TRUE(first.ok && first.inside);
        // Exactly one more, and still one after the later probe: the file is neither opened twice
        // nor opened anew for each question.
        EXPECT_EQ(countOpenFiles(), before + 1);

        // Gone after the first probe: the open file still answers.
        ASSERT_EQ(unlink(path.c_str()), 0);
        Series later = probe(scene.sequence, 1, 1);
        EXPECT_TRUE(sameSeries(first, later));
        EXPECT_EQ(countOpenFiles(), before + 1);
    }
    EXPECT_EQ(countOpenFiles(), before);
}

TEST(PointProbe, AFileGoneOrReplacedSinceTheLoadIsAnError)
{
    struct Case { const char* name; const char* message; };
    // Three ways to lose a file after the load: no name any more, the name on another file, or the
    // same file with other content. Each must bring a message of its own.
    for (const Case& c : {Case{"gone", "gone since the scene was loaded"},
                          Case{"replaced", "replaced since the scene was loaded"},
                          Case{"rewritten", "written over after it was opened"}})
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("square.krm");
        writeCdlOrFail(path, SquareModel().cdl());
        // No probe is made before the file is changed, so the first one has to notice it from what
        // was known at load.
        for (const char* options : {"full", "stream"})
        {
            SCOPED_TRACE(options);
            Scene scene = loadScene(path, options);
            ASSERT_TRUE(scene.sequence);
            const std::string other = dir.path("other.krm");
            // A valid model with another mesh, so the probe could answer from it if it did not
            // compare the file with the one loaded.
            writeModelOrFail(other, gridModel(3, 3, 0.0f, {std::vector<float>(9, 1.0f)}));
            // unlink leaves no file under the name; rename puts the other file there with its own
            // inode.
            if (std::string(c.name) == "gone") ASSERT_EQ(unlink(path.c_str()), 0);
            else if (std::string(c.name) == "replaced") ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
            else
            {
                // In place, as a model run writing over its last result does.
                writeBytes(path, readBytes(other));
            }
            Series series = probe(scene.sequence, 1, 1);
            EXPECT_FALSE(series.ok);
            // The message must name the file, not only the reason, since a program may have
            // several loaded.
            EXPECT_NE(series.error.find(path), std::string::npos) << series.error;
            EXPECT_NE(series.error.find(c.message), std::string::npos) << series.error;

            // Written over in place once more with the model: a run written
            // over stays another run for the scene, as for its steps. (A file
            // made anew may get the inode of the one gone.)
            writeCdlOrFail(dir.path("again.krm"), SquareModel().cdl());
            // In every case this also puts the square back under its path, which the second pass,
            // with the other option, loads again.
            writeBytes(path, readBytes(dir.path("again.krm")));
            if (std::string(c.name) == "rewritten")
            {
                // The content is that of the model once more, yet this scene must go on refusing:
                // only a new load gives a scene that fits the file.
                Series again = probe(scene.sequence, 1, 1);
                EXPECT_FALSE(again.ok);
                EXPECT_NE(again.error.find("load it again"), std::string::npos) << again.error;
            }
        }
    }
}

// Another run written over the file in place (same inode, same size): the
// probe never answers with its numbers, whether it had opened the file
// before or opens it first now, and says what the scene says.
TEST(PointProbe, AFileWrittenOverByAnotherRunIsAnErrorAsForTheSteps)
{
    // Four runs: each kind of scene, with the file already open in the probe and not yet opened.
    for (const char* options : {"full", "stream"})
        for (bool probedBefore : {false, true})
        {
            SCOPED_TRACE(std::string(options) + (probedBefore ? ", probed before" : ", first probe after"));
            TempDir dir;
            const std::string path = dir.path("square.krm");
            writeCdlOrFail(path, SquareModel().cdl());
            Scene scene = loadScene(path, options);
            ASSERT_TRUE(scene.sequence);
            if (probedBefore)
            {
                Series before = probe(scene.sequence, 1, 1);
                ASSERT_TRUE(before.ok) << before.error;
                // The right depth before the change. From the other run it would be 6, as each
                // corner that has a stage stands 5 m higher.
                EXPECT_NEAR(before.depth[0], 1.0, TOLERANCE);
            }
            // The same mesh, every stage 5 m higher.
            SquareModel other;
            // Since stored = value - offset, each stage is written 5 higher: P0's first goes from
            // 2 to 7. No attribute says so, hence the file simply holds another run.
            other.offset = -5.0;
            writeCdlOrFail(dir.path("other.krm"), other.cdl());
            // Checked so that the size cannot be what gives the change away, just as the inode
            // check below rules out a new file.
            ASSERT_EQ(readBytes(dir.path("other.krm")).size(), readBytes(path).size());
            struct stat was;
            ASSERT_EQ(0, stat(path.c_str(), &was));
            writeBytes(path, readBytes(dir.path("other.krm")));
            struct stat now;
            ASSERT_EQ(0, stat(path.c_str(), &now));
            ASSERT_EQ(was.st_ino, now.st_ino);

            Series series = probe(scene.sequence, 1, 1);
            EXPECT_FALSE(series.ok);
            EXPECT_TRUE(series.depth.empty());
            EXPECT_NE(series.error.find(path + ": the file was written over after it was opened"), std::string::npos)
                << series.error;
            EXPECT_NE(series.error.find("load it again"), std::string::npos) << series.error;
        }
}

// A file cut inside its mesh before the first probe: no point is "outside
// the mesh" for it, the probe says the file was cut.
TEST(PointProbe, AFileCutInsideItsMeshBeforeTheFirstProbeIsAnError)
{
    for (const char* options : {"full", "stream"})
    {
        SCOPED_TRACE(options);
        TempDir dir;
        const std::string path = dir.path("square.krm");
        writeCdlOrFail(path, SquareModel().cdl());
        Scene scene = loadScene(path, options);
        ASSERT_TRUE(scene.sequence);
        KRMClassicLayout layout;
        uint64_t offset = 0, bytes = 0;
        // Asks the layout where row 1 of x begins in the file; the cut goes exactly there. The
        // coordinates are then incomplete, and what is stored behind them is gone.
        ASSERT_TRUE(layout.read(path) && layout.getRowExtent("x", 1, offset, bytes));
        ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(offset)));

        Series series = probe(scene.sequence, 1, 1);
        EXPECT_FALSE(series.ok);
        EXPECT_NE(series.error.find(path + ": the file was cut short"), std::string::npos) << series.error;
        // "Outside" would be a plausible answer from half-read coordinates, and a wrong one, so
        // the word must not appear at all.
        EXPECT_EQ(series.error.find("outside"), std::string::npos) << series.error;
    }
}

// A copy of the scene has a probe of its own.
TEST(PointProbe, ACopiedSceneProbesOnItsOwn)
{
    TempDir dir;
    Scene scene = loadSquare(dir);
    ASSERT_TRUE(scene.sequence);
    // clone hands back a new object that nobody owns yet; the ref_ptr takes it over at once.
    osg::ref_ptr<osg::Sequence> copy = static_cast<osg::Sequence*>(scene.sequence->clone(osg::CopyOp::DEEP_COPY_ALL));
    Series original = probe(scene.sequence, 3, 3);
    // Releases the original scene with its probe. Had the copy merely borrowed from it, the next
    // probe would fail.
    scene = Scene();
    Series copied = probe(copy.get(), 3, 3);
    ASSERT_TRUE(copied.ok) << copied.error;
    EXPECT_TRUE(sameSeries(original, copied));
    // The known value at (3,3), so that two equal but wrong answers would not pass.
    EXPECT_NEAR(copied.depth[0], 1.5, TOLERANCE);
}

// Written to the library's binary format, the scene saves and loads without
// a word; the method stays behind, and its name answers false.
TEST(PointProbe, ASavedSceneKeepsTheNameButNotTheMethod)
{
    TempDir dir;
    Scene scene = loadSquare(dir);
    ASSERT_TRUE(scene.sequence);
    // From here to the end of the test, so both the writing and the reading are covered by the
    // check for warnings.
    NotifyCapture capture;
    ASSERT_TRUE(osgDB::writeNodeFile(*scene.root, dir.path("square.osgb")));
    osg::ref_ptr<osg::Node> saved = osgDB::readRefNodeFile(dir.path("square.osgb"));
    EXPECT_TRUE(capture.at(osg::WARN).empty()) << capture.all();
    osg::Group* root = saved.valid() ? saved->asGroup() : 0;
    ASSERT_TRUE(root && root->getNumChildren() == 2);
    osg::Sequence* sequence = KRMScene::getSequence(root);
    ASSERT_TRUE(sequence);
    // The named object came through the file, so a program that looks only for the name finds it;
    // running it is the real test.
    EXPECT_NE(osg::getCallbackObject(sequence, KRMScene::PROBE), nullptr);
    osg::Parameters in, out;
    in.push_back(new osg::DoubleValueObject("x", 1.0));
    in.push_back(new osg::DoubleValueObject("y", 1.0));
    EXPECT_FALSE(osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out));
    // Nothing comes back, not even a reason. A caller can tell this from a refused question, which
    // brings one error string.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(probe(scene.sequence, 1, 1).ok) << "the loaded scene's probe is untouched";
}

// A program that links only the scene-graph library and its loader gets the
// series through the named method.
TEST(ProbeClient, GetsTheSeriesWithoutLinkingThePlugin)
{
    // Lists the dynamic section of the client, where the libraries it was linked with are named.
    // Checked first, because the series below prove nothing if the client had the plug-in built
    // in.
    CommandResult linked = runProgram({"readelf", "-d", PROBE_CLIENT});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_NE(linked.out.find("libosgDB"), std::string::npos) << linked.out;
    for (const char* library : {"krm", "netcdf"}) EXPECT_EQ(linked.out.find(library), std::string::npos) << linked.out;

    TempDir dir;
    writeCdlOrFail(dir.path("square.krm"), SquareModel().cdl());
    // Splits the points at their blanks into separate arguments, behind the program and the file.
    auto runClient = [&](const std::string& points) {
        std::vector<std::string> argv = {PROBE_CLIENT, dir.path("square.krm")};
        for (const std::string& word : words(points)) argv.push_back(word);
        return runProgram(argv);
    };
    // The first line gives the point and its bed, the others time, stage and depth. The numbers
    // are insideFirst and cornerP2 from squarePoints(), where a missing stage is printed as nan.
    const std::string inside = "1 1: bed 1.75\n  0 2.75 1\n  60 2.25 0.5\n  120 nan 0\n  180 1.75 0\n";
    const std::string corner = "4 4: bed 4\n  0 6 2\n  60 nan 0\n  120 nan 0\n  180 4 0\n";
    struct Case { const char* points; std::string out; };
    const Case cases[] = {
        {"1 1", inside},
        {"5 1", "5 1: outside\n"},
        {"1 1 5 1 4 4", inside + "5 1: outside\n" + corner},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points);
        CommandResult probed = runClient(c.points);
        EXPECT_EQ(probed.status, 0) << probed.err;
        const std::string loaded = "[KRM Loader]  4 stages, loading 0 1 2 3 finished loading \n";
        // The loader writes its own line to standard output ahead of the client's. ASSERT, because
        // cutting off the prefix below makes sense only if it is there.
        ASSERT_EQ(probed.out.compare(0, loaded.size(), loaded), 0) << probed.out;
        EXPECT_EQ(probed.out.substr(loaded.size()), c.out);
    }
    // Last, since the runs above need the file. Without it the client must end with status 1.
    unlink(dir.path("square.krm").c_str());
    CommandResult missing = runClient("1 1");
    EXPECT_EQ(missing.status, 1);
}

// Water given on faces: a point takes the level of the face it lies in, over
// its own bed, never the nodes' means; a dry face is no stage and no depth.
TEST(PointProbe, WaterOnFacesIsTheFacesOwnLevel)
{
    const MeshRun run = smallMeshRun();
    UgridChoice choice;
    choice.waterOnFaces = true;
    TempDir dir;
    std::string error;
    ASSERT_TRUE(writeMeshFile(dir.path("run_map.nc"), ugridFile(run, choice), &error)) << error;
    QuietLoad load = loadQuietly(dir.path("run_map.nc"));
    osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
    ASSERT_NE(sequence, nullptr);
    // (3, 3) in the quadrilateral, face 0, over node beds -1, -2 and -1 at
    // weights 0.4, 0.3, 0.3; (18, 3) in face 1, at 0.2 node 1, 0.5 node 2
    // and 0.3 node 5, dry at the first step.
    struct Case { double x, y; size_t face; double bed; };
    // The first bed is 0.4 * -1 + 0.3 * -2 + 0.3 * -1 = -1.3. The bed is interpolated between
    // nodes although the water level is one value for the whole face.
    for (const Case& c : {Case{3, 3, 0, -1.3}, Case{18, 3, 1, -2.8}})
    {
        SCOPED_TRACE(c.face);
        Series series = probe(sequence, c.x, c.y);
        ASSERT_TRUE(series.ok) << series.error;
        EXPECT_TRUE(series.inside);
        EXPECT_NEAR(series.bed, c.bed, 1e-6);
        std::vector<double> stage, depth;
        for (const std::vector<double>& faces : run.levelFaces)
        {
            // Rounded to float as the file stores it, so the expectation does not differ from the
            // answer by the lost digits.
            const double level = static_cast<float>(faces[c.face]);
            // A level below the bed at this very point gives the bed as stage and a depth of 0, as
            // for water on nodes; only a missing level gives NaN.
            stage.push_back(std::isnan(level) ? level : std::max(level, c.bed));
            depth.push_back(std::isnan(level) ? 0.0 : std::max(0.0, level - c.bed));
        }
        ASSERT_EQ(series.stage.size(), 3u);
        for (size_t t = 0; t < 3; ++t)
        {
            if (std::isnan(stage[t])) EXPECT_TRUE(std::isnan(series.stage[t])) << t;
            else EXPECT_NEAR(series.stage[t], stage[t], 1e-6) << t;
            EXPECT_NEAR(series.depth[t], depth[t], 1e-6) << t;
        }
    }
    // Makes sure the data really hold a dry step. Otherwise the branch for NaN above might never
    // have been taken.
    EXPECT_TRUE(std::isnan(probe(sequence, 18, 3).stage[0])) << "face 1 is dry at the first step";
}

// The speed, asked for by a third parameter: a face's own from its velocity
// components; NaN for a file without velocity; the five answers unchanged.
TEST(PointProbe, TheSpeedComesFromTheFilesVelocityWhenAskedFor)
{
    const MeshRun run = smallMeshRun();
    UgridChoice choice;
    choice.waterOnFaces = true;
    choice.velocity = true;
    TempDir dir;
    std::string error;
    ASSERT_TRUE(writeMeshFile(dir.path("run_map.nc"), ugridFile(run, choice), &error)) << error;
    // The same run with the default choice, which leaves the velocity out, for the case where
    // there is no speed to give.
    ASSERT_TRUE(writeMeshFile(dir.path("levels.nc"), ugridFile(run), &error)) << error;
    for (const char* file : {"run_map.nc", "levels.nc"})
    {
        SCOPED_TRACE(file);
        QuietLoad load = loadQuietly(dir.path(file));
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        ASSERT_NE(sequence, nullptr);
        osg::Parameters in, out;
        in.push_back(new osg::DoubleValueObject("x", 3.0));
        in.push_back(new osg::DoubleValueObject("y", 3.0));
        // The third parameter is known by its name and holds true. The sixth object in the answer
        // is there because of it.
        in.push_back(new osg::BoolValueObject(KRMScene::PROBE_SPEED, true));
        ASSERT_TRUE(osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out));
        ASSERT_EQ(out.size(), 6u);
        std::vector<double> speed = values(out[5].get(), KRMScene::PROBE_SPEED);
        ASSERT_EQ(speed.size(), 3u);
        for (size_t t = 0; t < 3; ++t)
        {
            // Without velocity in the file the question is still answered, with one NaN per step,
            // not refused.
            if (std::string(file) == "levels.nc") EXPECT_TRUE(std::isnan(speed[t])) << t;
            else EXPECT_NEAR(speed[t], std::hypot(static_cast<float>(run.velocityX[t][0]),
                                                  static_cast<float>(run.velocityY[t][0])), 1e-6) << t;
        }
        // Asked without the third parameter, the answer must be back to five objects, which the
        // helper checks.
        Series plain = probe(sequence, 3.0, 3.0);
        EXPECT_TRUE(plain.ok);
    }
}
