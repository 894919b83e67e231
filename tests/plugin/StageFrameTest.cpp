// Water-surface frames: which triangles a step keeps, their normals, and the
// independence of one frame's arrays from the next.
#include "OwningReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float justBelowThreshold = 0.01f;                          // 0.0099999998
    // The very next float after the one above, so no float lies between the two and they enclose
    // the threshold as tightly as floats can.
    const float justAboveThreshold = std::nextafter(0.01f, 1.0f);    // 0.010000001

    // Plain copies of one step's arrays, so a test can compare them after the reader has gone on
    // to another step.
    struct Frame
    {
        std::vector<osg::Vec3> vertices;
        std::vector<GLuint> indices;
        std::vector<osg::Vec3> normals;
    };

    // The vertex array must be asked for first: that call takes the step and builds the frame, and
    // the indices and normals are then those of the step last built. Each kept triangle has three
    // indices and one normal, hence the factor of 3.
    Frame buildFrame(KRMReader& reader, unsigned int step)
    {
        Frame frame;
        osg::ref_ptr<osg::Vec3Array> vertices = reader.getStageVertexArray(step);
        osg::ref_ptr<osg::UIntArray> indices = reader.getStageIndexArray();
        osg::ref_ptr<osg::Vec3Array> normals = reader.getStageNormalArray();
        EXPECT_EQ(reader.getNumberOfStageIndices(), indices->size());
        EXPECT_EQ(indices->size(), 3 * normals->size());
        frame.vertices.assign(vertices->begin(), vertices->end());
        frame.indices.assign(indices->begin(), indices->end());
        frame.normals.assign(normals->begin(), normals->end());
        return frame;
    }

    // A function that returns a value cannot use ASSERT, so a bad reader is only recorded here,
    // and callers assert isValid() again before they use it.
    std::unique_ptr<KRMReader> openModel(const TempDir& dir, const KRMModel& model)
    {
        KRMLayout layout;
        // In netCDF a dimension defined with length 0 is an unlimited one, and the classic formats
        // allow a single unlimited dimension per file; netCDF-4 allows several.
        layout.format = KRMLayout::NETCDF4;   // holds empty meshes too
        writeModelOrFail(dir.path("model.krm"), model, layout);
        std::unique_ptr<KRMReader> reader(new OwningReader(dir.path("model.krm")));
        EXPECT_TRUE(reader->isValid());
        return reader;
    }

    // Expected normals are compared exactly, so they go through osg's own normalize instead of
    // being typed in as rounded decimals.
    osg::Vec3 unit(float x, float y, float z)
    {
        osg::Vec3 v(x, y, z);
        v.normalize();
        return v;
    }
}

// One triangle at (0,0), (1,0), (0,1); bed 0 unless a case says otherwise.
struct TriangleCase
{
    const char* name;
    std::vector<float> stage;
    bool kept;
    osg::Vec3 normal;                      // when kept
    // The members from here on have defaults, so most cases can leave them out. They are filled in
    // order: a case that sets x must also spell out corners and bed.
    std::vector<int> corners = {0, 1, 2};
    std::vector<float> bed = {0, 0, 0};
    std::vector<float> x = {0, 1, 0};
    std::vector<float> y = {0, 0, 1};
};

// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// TriangleCase. Without it a failure would print the bytes of the struct.
void PrintTo(const TriangleCase& c, std::ostream* out) { *out << c.name; }

class TriangleFrameTest : public ::testing::TestWithParam<TriangleCase> {};

TEST_P(TriangleFrameTest, KeepsWetTrianglesThatAreNotSteepOnBothSurfaces)
{
    const TriangleCase& c = GetParam();
    KRMModel model = singleTriangleModel({c.stage});
    model.volumes = c.corners;
    model.z = c.bed;
    model.x = c.x;
    model.y = c.y;
    TempDir dir;
    std::unique_ptr<KRMReader> reader = openModel(dir, model);
    ASSERT_TRUE(reader->isValid());

    Frame frame = buildFrame(*reader, 0);
    ASSERT_EQ(frame.vertices.size(), 3u);
    // All three points are in the frame whether or not the triangle is kept; dropping a triangle
    // shows only in the indices and normals. A NaN stage puts its point on the bed.
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(frame.vertices[i].x(), model.x[i]);
        EXPECT_EQ(frame.vertices[i].y(), model.y[i]);
        EXPECT_EQ(frame.vertices[i].z(), std::isnan(c.stage[i]) ? c.bed[i] : c.stage[i]);
    }
    if (!c.kept)
    {
        EXPECT_TRUE(frame.indices.empty());
        EXPECT_TRUE(frame.normals.empty());
        return;
    }
    // The corners must come out in the order the file gives them, not merely as the same set.
    EXPECT_EQ(frame.indices, std::vector<GLuint>(c.corners.begin(), c.corners.end()));
    ASSERT_EQ(frame.normals.size(), 1u);
    if (std::isnan(c.normal.x()))
    {
        EXPECT_TRUE(std::isnan(frame.normals[0].x()));
    }
    else
    {
        EXPECT_EQ(frame.normals[0], c.normal);
    }
}

namespace
{
    // The rise from corner 0 to either other corner, -0.002 over a distance of 1. Subtracting in
    // float rounds it as subtracting the stored heights does, which the exact comparison needs.
    const float splitSlope = 0.003f - 0.005f;

    // The depths of the three corners are added before the threshold is applied: 0.005 + 0.003 +
    // 0.003 = 0.011 is kept though each is below 0.01. Water 0.5 below the bed is kept too, so a
    // plain signed sum, here -1.5, does not decide. Slope drops a triangle only when water and bed
    // are both steep; either one flat is enough to keep it. Corners that run clockwise or lie on
    // one line are dropped however wet they are.
    const TriangleCase triangleCases[] = {
        TriangleCase{"dry", {0, 0, 0}, false, osg::Vec3()},
        TriangleCase{"wet", {0.5f, 0.5f, 0.5f}, true, osg::Vec3(0, 0, 1)},
        TriangleCase{"depthSumJustBelowThreshold", {justBelowThreshold, 0, 0}, false, osg::Vec3()},
        TriangleCase{"depthSumJustAboveThreshold", {justAboveThreshold, 0, 0}, true,
                     unit(justAboveThreshold, justAboveThreshold, 1)},
        TriangleCase{"depthSumSplitAcrossCorners", {0.005f, 0.003f, 0.003f}, true,
                     unit(-splitSlope, -splitSlope, 1)},
        TriangleCase{"waterBelowTheBed", {-0.5f, -0.5f, -0.5f}, true, osg::Vec3(0, 0, 1)},
        TriangleCase{"clockwise", {0.5f, 0.5f, 0.5f}, false, osg::Vec3(), {0, 2, 1}},
        TriangleCase{"collinearSeenFromAbove", {0.5f, 0.5f, 0.5f}, false, osg::Vec3(), {0, 1, 2}, {0, 0, 0},
                     {0, 1, 2}, {0, 1, 2}},
        TriangleCase{"steepWaterOverFlatBed", {0, 0, 10}, true, unit(0, -10, 1)},
        TriangleCase{"steepWaterOverSteepBed", {1, 1, 11}, false, osg::Vec3(), {0, 1, 2}, {0, 0, 10}},
        TriangleCase{"flatWaterOverSteepBed", {11, 11, 11}, true, osg::Vec3(0, 0, 1), {0, 1, 2}, {0, 0, 10}},
        // A NaN from the file is a dry point at the bed, as a missing value is.
        TriangleCase{"nanStageIsDry", {nan, 0.5f, 0.5f}, true, unit(-0.5f, -0.5f, 1)},
    };
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Triangles, TriangleFrameTest, ::testing::ValuesIn(triangleCases),
                         [](const ::testing::TestParamInfo<TriangleCase>& info) { return info.param.name; });

// Checks the two constants, not the reader: the threshold cases in the table mean something only
// if these floats lie on either side of the double 0.01.
TEST(StageFrameTest, ThresholdsAreTheDoubleConstants)
{
    // The float nearest 0.01 lies below the double 0.01; comparing with a
    // float 0.01 would keep it.
    ASSERT_LT(static_cast<double>(justBelowThreshold), 0.01);
    ASSERT_GT(static_cast<double>(justAboveThreshold), 0.01);
}

TEST(StageFrameTest, MeshesWithoutVolumesOrPoints)
{
    struct Case { const char* name; KRMModel model; size_t points; };
    // A single row of four points has no cells and so no triangles. The second model has no points
    // either, but still has a step 0 to ask for.
    const Case cases[] = {
        {"pointsOnly", gridModel(4, 1, 0.0f, {{1, 2, 3, 4}}), 4},
        {"nothing", gridModel(0, 0, 0.0f, {{}}), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A folder for each case, as both use the same file name. The reader is declared after it
        // and is therefore destroyed first.
        TempDir dir;
        std::unique_ptr<KRMReader> reader = openModel(dir, c.model);
        ASSERT_TRUE(reader->isValid());
        Frame frame = buildFrame(*reader, 0);
        EXPECT_EQ(frame.vertices.size(), c.points);
        EXPECT_TRUE(frame.indices.empty());
        EXPECT_TRUE(frame.normals.empty());
    }
}

TEST(StageFrameTest, ALaterFrameLeavesTheEarlierOnesArraysAlone)
{
    // A 3 x 3 grid: step 0 wet at the first point only, step 1 everywhere.
    std::vector<float> lower = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<float> all(9, 2.0f);
    TempDir dir;
    std::unique_ptr<KRMReader> reader = openModel(dir, gridModel(3, 3, 0.0f, {lower, all}));
    ASSERT_TRUE(reader->isValid());

    // These references keep step 0's arrays alive. If they were released, a new array could get
    // the same address and the comparisons of pointers below would mean nothing.
    osg::ref_ptr<osg::Vec3Array> vertices0 = reader->getStageVertexArray(0);
    osg::ref_ptr<osg::UIntArray> indices0 = reader->getStageIndexArray();
    osg::ref_ptr<osg::Vec3Array> normals0 = reader->getStageNormalArray();
    Frame before = buildFrame(*reader, 0);   // the same step again: equal, independent arrays
    EXPECT_NE(reader->getStageVertexArray(1), vertices0.get());

    // The call above built step 1, where all is wet: 2 x 2 cells of two triangles each make 8.
    EXPECT_EQ(reader->getNumberOfStageIndices(), 8u * 3u);
    EXPECT_NE(reader->getStageIndexArray(), indices0.get());
    EXPECT_NE(reader->getStageNormalArray(), normals0.get());
    // The copies in before were taken ahead of step 1, so a reader that reused its arrays would
    // show up here as a difference.
    EXPECT_EQ(std::vector<osg::Vec3>(vertices0->begin(), vertices0->end()), before.vertices);
    EXPECT_EQ(std::vector<GLuint>(indices0->begin(), indices0->end()), before.indices);
    EXPECT_EQ(std::vector<osg::Vec3>(normals0->begin(), normals0->end()), before.normals);
    // Only two of the eight triangles touch the wet first point; the other six are dry.
    EXPECT_EQ(before.indices.size(), 2u * 3u);
    EXPECT_EQ((*vertices0)[8].z(), 0.0f);
    EXPECT_EQ((*reader->getStageVertexArray(1))[8].z(), 2.0f);
}

TEST(StageFrameTest, TheBedIsLeftAlone)
{
    TempDir dir;
    std::unique_ptr<KRMReader> reader = openModel(dir, gridModel(3, 3, 0.5f, {std::vector<float>(9, 3.0f)}));
    ASSERT_TRUE(reader->isValid());
    // The values are copied, since comparing the reader's array with itself afterwards would pass
    // whatever had happened to it.
    std::vector<osg::Vec3> bed(reader->getBedslopeVertexArray()->begin(), reader->getBedslopeVertexArray()->end());
    buildFrame(*reader, 0);
    EXPECT_EQ(std::vector<osg::Vec3>(reader->getBedslopeVertexArray()->begin(),
                                     reader->getBedslopeVertexArray()->end()), bed);
}

// A row that cannot be read gives a frame of dry points and a warning, and
// the rows after it are still read.
TEST(StageFrameTest, AnUnreadableRowGivesADryFrame)
{
    TempDir dir;
    std::string path = dir.path("model.krm");
    KRMModel model = gridModel(2, 2, 0.0f, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
    writeModelOrFail(path, model, KRMLayout());
    {
        // Stage stored as double, with a value no float can hold in step 1.
        int ncid = 0, varid = 0, dims[2];
        ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
        // The classic formats need define mode to add a variable or to give one a longer name.
        ASSERT_EQ(nc_redef(ncid), NC_NOERR);
        ASSERT_EQ(nc_inq_varid(ncid, "stage", &varid), NC_NOERR);
        // A variable's type cannot be changed once it is defined, so the float one is moved aside
        // to free the name for a double one.
        ASSERT_EQ(nc_rename_var(ncid, varid, "stage_float"), NC_NOERR);
        nc_inq_dimid(ncid, "number_of_timesteps", &dims[0]);
        nc_inq_dimid(ncid, "number_of_points", &dims[1]);
        ASSERT_EQ(nc_def_var(ncid, "stage", NC_DOUBLE, 2, dims, &varid), NC_NOERR);
        ASSERT_EQ(nc_enddef(ncid), NC_NOERR);
        // The largest float is about 3.4e38, so reading 1e300 as a float fails with NC_ERANGE. The
        // other three values of that row are good, which shows that the whole row is given up and
        // not just the one point.
        const double rows[3][4] = {{1, 1, 1, 1}, {2, 1e300, 2, 2}, {3, 3, 3, 3}};
        size_t start[2] = {0, 0}, count[2] = {3, 4};
        ASSERT_EQ(nc_put_vara_double(ncid, varid, start, count, &rows[0][0]), NC_NOERR);
        // Closing writes the data out, and must come before the reader opens the file.
        ASSERT_EQ(nc_close(ncid), NC_NOERR);
    }

    // Set up before the reader is made, so that a warning given while opening would be counted as
    // well.
    NotifyCapture capture;
    OwningReader reader(path);
    ASSERT_TRUE(reader.isValid()) << capture.all();
    // The order matters: step 0 is read just before the broken row, so values left over from it
    // would show as heights of 1 instead of the bed's 0.
    Frame first = buildFrame(reader, 0);
    Frame broken = buildFrame(reader, 1);
    Frame last = buildFrame(reader, 2);

    EXPECT_EQ(first.indices.size(), 6u);
    EXPECT_EQ(last.indices.size(), 6u);
    EXPECT_EQ(last.vertices[0].z(), 3.0f);

    ASSERT_EQ(broken.vertices.size(), 4u);
    EXPECT_TRUE(broken.indices.empty());
    EXPECT_TRUE(broken.normals.empty());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(broken.vertices[i], osg::Vec3(model.x[i], model.y[i], model.z[i])) << "at the bed, not step 0's row";

    // One warning for the whole run of three steps; it must name the file and the step, and give
    // netCDF's own text for the error.
    std::vector<std::string> warnings = capture.at(osg::WARN);
    ASSERT_EQ(warnings.size(), 1u) << capture.all();
    EXPECT_NE(warnings[0].find(path), std::string::npos);
    EXPECT_NE(warnings[0].find("time step 1"), std::string::npos);
    EXPECT_NE(warnings[0].find(nc_strerror(NC_ERANGE)), std::string::npos);
}
