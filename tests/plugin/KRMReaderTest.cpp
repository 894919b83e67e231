// The model reader on its own: construction, the summary, the bed arrays and
// every way a file is refused.
#include "OwningReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <fstream>
#include <functional>
#include <memory>

namespace
{
    // Two volumes over four points, ten time steps: the summary's example.
    KRMModel twoVolumeModel()
    {
        // Ten rows of four values, one row per time step and one value per point, so the ten steps
        // come from the outer size and the four must match the 2 by 2 grid.
        std::vector<std::vector<float> > stages(10, std::vector<float>(4, 0.5f));
        KRMModel model = gridModel(2, 2, 0.0f, stages);
        return model;
    }

    // The name serves twice: as the suffix of the generated test and as the text printed when a
    // case fails.
    struct Format { const char* name; KRMLayout::Format format; };
    // googletest finds this overload by argument-dependent lookup, so it has to stay in the
    // namespace of Format; without it a failure would print the struct's raw bytes.
    void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }
    const Format formats[] = {
        {"classic", KRMLayout::CLASSIC},
        {"netCDF4", KRMLayout::NETCDF4},
        {"offset64", KRMLayout::OFFSET64},
        {"cdf5", KRMLayout::CDF5},
    };
}

class ReaderFormatTest : public ::testing::TestWithParam<Format> {};

TEST_P(ReaderFormatTest, ReadsTheMeshAndWritesTheSummary)
{
    TempDir dir;
    KRMLayout layout;
    layout.format = GetParam().format;
    KRMModel model = twoVolumeModel();
    writeModelOrFail(dir.path("model.krm"), model, layout);

    // The capture has to exist before the reader, because the constructor reads the file and sends
    // the summary.
    NotifyCapture capture;
    OwningReader reader(dir.path("model.krm"));
    // An assertion, not an expectation: the arrays dereferenced below are null in a reader that
    // failed.
    ASSERT_TRUE(reader.isValid()) << capture.all();

    std::vector<std::string> expected = {"[KRMReader]", "    nvolumes: 2", "    nvertices: 3",
                                         "    npoints: 4", "    ntimesteps: 10"};
    // The whole vector is compared, so an additional INFO line, a missing one or another order
    // fails as well.
    EXPECT_EQ(capture.at(osg::INFO), expected);
    EXPECT_TRUE(capture.at(osg::WARN).empty());

    EXPECT_EQ(reader.getNumberOfPoints(), 4u);
    EXPECT_EQ(reader.getNumberOfTimesteps(), 10u);
    // Two volumes of three corners each give 6 indices.
    EXPECT_EQ(reader.getNumberOfBedslopeIndices(), 6u);

    const osg::Vec3Array& vertices = *reader.getBedslopeVertexArray();
    ASSERT_EQ(vertices.size(), 4u);
    // Exact equality is meant here: the coordinates are to arrive as the model holds them, in the
    // same order, with no offset or scaling.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(vertices[i], osg::Vec3(model.x[i], model.y[i], model.z[i]));

    const osg::UIntArray& indices = *reader.getBedslopeIndexArray();
    ASSERT_EQ(indices.size(), 6u);
    // The model keeps its corners as signed numbers while the index array is unsigned, hence the
    // cast before comparing.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(indices[i], static_cast<GLuint>(model.volumes[i]));

    const osg::Vec3Array& normals = *reader.getBedslopeNormalArray();
    // Normals are counted per volume and not per point: 2 for the 4 points here. The bed is flat
    // at height 0, so both point straight up.
    ASSERT_EQ(normals.size(), 2u);
    EXPECT_EQ(normals[0], osg::Vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(normals[1], osg::Vec3(0.0f, 0.0f, 1.0f));

    EXPECT_EQ(*reader.getTime(3), 30.0f);
    // This subtracts pointers, not times: a difference of 1 says that the times lie next to each
    // other in one array, although the values themselves are apart.
    EXPECT_EQ(reader.getTime(4) - reader.getTime(3), 1);

    EXPECT_EQ(reader.getStageVertexArray(0)->size(), 4u);
}

// The name of each case becomes part of its test name, where googletest accepts only letters,
// digits and underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(Formats, ReaderFormatTest, ::testing::ValuesIn(formats),
                         [](const ::testing::TestParamInfo<Format>& info) { return info.param.name; });

TEST(ReaderTest, ExtraDimensionsVariablesAndAttributesAreIgnored)
{
    TempDir dir;
    KRMLayout layout;
    layout.extraDimensions["number_of_colours"] = 7;
    writeModelOrFail(dir.path("model.krm"), twoVolumeModel(), layout);
    {
        int ncid = 0, varid = 0, dim = 0;
        ASSERT_EQ(nc_open(dir.path("model.krm").c_str(), NC_WRITE, &ncid), NC_NOERR);
        // A variable or a global attribute can be added to an existing classic file only in define
        // mode; nc_close leaves that mode and writes the new header before the reader opens the
        // file.
        ASSERT_EQ(nc_redef(ncid), NC_NOERR);
        nc_inq_dimid(ncid, "number_of_colours", &dim);
        ASSERT_EQ(nc_def_var(ncid, "friction", NC_DOUBLE, 1, &dim, &varid), NC_NOERR);
        // The length 4 covers the letters of "demo" without the terminating zero.
        ASSERT_EQ(nc_put_att_text(ncid, NC_GLOBAL, "title", 4, "demo"), NC_NOERR);
        ASSERT_EQ(nc_close(ncid), NC_NOERR);
    }
    NotifyCapture capture;
    OwningReader reader(dir.path("model.krm"));
    EXPECT_TRUE(reader.isValid()) << capture.all();
}

TEST(ReaderTest, BedNormalsFollowTheCornerOrder)
{
    struct Case { const char* name; std::vector<float> x, y, z; osg::Vec3 normal; };
    // The expected normal is (B - A) x (C - A) scaled to length 1. For "clockwise" that is (0,1,0)
    // x (1,0,0) = (0,0,-1); for "vertical" (1,0,0) x (1,0,1) = (0,-1,0); for "normalised" the
    // product (0,0,4) shrinks to (0,0,1). Coincident or collinear corners give a product of length
    // 0, which must stay the zero vector and not turn into NaN through a division by that length.
    const Case cases[] = {
        {"counterClockwise", {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, osg::Vec3(0, 0, 1)},
        {"clockwise", {0, 0, 1}, {0, 1, 0}, {0, 0, 0}, osg::Vec3(0, 0, -1)},
        {"normalised", {0, 2, 0}, {0, 0, 2}, {0, 0, 0}, osg::Vec3(0, 0, 1)},
        {"coincident", {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, osg::Vec3(0, 0, 0)},
        {"collinear", {0, 1, 2}, {0, 1, 2}, {0, 0, 0}, osg::Vec3(0, 0, 0)},
        {"vertical", {0, 1, 1}, {0, 0, 0}, {0, 0, 1}, osg::Vec3(0, -1, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Only the coordinates are replaced; each case supplies three per axis, so the triangle's
        // corner indices still fit.
        KRMModel model = singleTriangleModel({});
        model.x = c.x;
        model.y = c.y;
        model.z = c.z;
        writeModelOrFail(dir.path("model.krm"), model);
        OwningReader reader(dir.path("model.krm"));
        ASSERT_TRUE(reader.isValid());
        ASSERT_EQ(reader.getBedslopeNormalArray()->size(), 1u);
        EXPECT_EQ((*reader.getBedslopeNormalArray())[0], c.normal);
    }
}

TEST(ReaderTest, EmptyMeshesAreValid)
{
    struct Case { const char* name; KRMModel model; size_t points, indices, steps; };
    // A single row of three points encloses no cell, so there are points and one time step but no
    // triangle.
    KRMModel noVolumes = gridModel(3, 1, 0.0f, {{1, 1, 1}});
    KRMModel nothing;
    KRMModel noSteps = twoVolumeModel();
    // Stage and time are emptied together, since both run along the time steps and have to agree
    // on their number.
    noSteps.stage.clear();
    noSteps.time.clear();
    const Case cases[] = {
        {"noVolumes", noVolumes, 3, 0, 1},
        {"noPointsNoVolumes", nothing, 0, 0, 0},
        {"noSteps", noSteps, 4, 6, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        KRMLayout layout;
        layout.format = KRMLayout::NETCDF4;   // a classic dimension of length 0 is the record dimension
        writeModelOrFail(dir.path("model.krm"), c.model, layout);
        NotifyCapture capture;
        OwningReader reader(dir.path("model.krm"));
        ASSERT_TRUE(reader.isValid()) << capture.all();
        EXPECT_EQ(reader.getBedslopeVertexArray()->size(), c.points);
        EXPECT_EQ(reader.getNumberOfBedslopeIndices(), c.indices);
        // Three indices make one volume and each volume has one normal, so no indices means an
        // empty normal array, which still has to exist.
        EXPECT_EQ(reader.getBedslopeNormalArray()->size(), c.indices / 3);
        EXPECT_EQ(reader.getNumberOfTimesteps(), c.steps);
    }
}

TEST(ReaderTest, RefusesWhatIsNoModelFile)
{
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(dir.path("notes.krm").c_str()) << "water levels, see attached spreadsheet\n";
    struct Case { std::string path; std::string warning; };
    // nc_strerror accepts positive system errors such as ENOENT as well as netCDF's own negative
    // codes, so both kinds can be compared with the library's text.
    const Case cases[] = {
        {dir.path("missing.krm"), nc_strerror(ENOENT)},
        {dir.path("notes.krm"), nc_strerror(NC_ENOTNC)},
        {dir.path(""), nc_strerror(NC_ENOTNC)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        int filesBefore = countOpenFiles();
        NotifyCapture capture;
        {
            // The inner block destroys the reader before the open files are counted again, so the
            // count covers its destructor too.
            OwningReader reader(c.path);
            EXPECT_FALSE(reader.isValid());
        }
        // The line is the library's text alone, without the path, and it must be the only warning.
        EXPECT_EQ(capture.at(osg::WARN), std::vector<std::string>{c.warning});
        EXPECT_TRUE(capture.at(osg::INFO).empty());
        EXPECT_EQ(countOpenFiles(), filesBefore);
    }
}

TEST(ReaderTest, ArraysAreNullUntilBuilt)
{
    NotifyCapture capture;
    OwningReader reader("/nonexistent/model.krm");
    EXPECT_FALSE(reader.isValid());
    EXPECT_EQ(reader.getBedslopeVertexArray(), nullptr);
    EXPECT_EQ(reader.getBedslopeIndexArray(), nullptr);
    EXPECT_EQ(reader.getBedslopeNormalArray(), nullptr);
    EXPECT_EQ(reader.getStageIndexArray(), nullptr);
    EXPECT_EQ(reader.getStageNormalArray(), nullptr);
    // The counts must come out as 0 even though the index arrays are null, so a caller can ask for
    // them without checking isValid() first.
    EXPECT_EQ(reader.getNumberOfBedslopeIndices(), 0u);
    EXPECT_EQ(reader.getNumberOfStageIndices(), 0u);
}

// A reader whose mesh was let go (a load that builds no frame) still reads
// and decodes rows; a frame asked of it is empty and says why.
TEST(ReaderTest, AReaderWithoutItsMeshReadsRowsAndBuildsNoFrame)
{
    TempDir dir;
    const std::string path = dir.path("model.krm");
    writeModelOrFail(path, twoVolumeModel());
    NotifyCapture capture;
    OwningReader reader(path);
    ASSERT_TRUE(reader.isValid());
    KRMFrameWorkspace workspace;
    ASSERT_TRUE(reader.allocateWorkspace(workspace, true));
    std::string message;
    const float* before = reader.readStage(3, workspace, message);
    ASSERT_TRUE(before != 0);
    // The row is copied because the second read uses the same workspace and may overwrite what the
    // first pointer refers to.
    const std::vector<float> row(before, before + 4);

    // From here on the same step is read again, so a difference in the row could only come from
    // letting the mesh go.
    reader.releaseMesh();
    const float* after = reader.readStage(3, workspace, message);
    ASSERT_TRUE(after != 0);
    EXPECT_EQ(std::vector<float>(after, after + 4), row);
    EXPECT_TRUE(message.empty()) << message;

    KRMFrameWorkspace frameWorkspace;
    ASSERT_TRUE(reader.allocateWorkspace(frameWorkspace));
    KRMStageFrame frame;
    // The normal array is dereferenced after releaseMesh(), so this call relies on the reader
    // still holding an array object at that point.
    EXPECT_FALSE(reader.buildStageFrame(3, frameWorkspace, *reader.getBedslopeNormalArray(), frame));
    // A frame that could not be built still carries three valid arrays; a caller can draw or
    // measure it without checking for null, and learns the reason from its message.
    ASSERT_TRUE(frame.vertices.valid() && frame.indices.valid() && frame.normals.valid());
    EXPECT_EQ(frame.vertices->size(), 0u);
    EXPECT_EQ(frame.indices->size(), 0u);
    EXPECT_EQ(frame.message, path + ": no frame: the load that read the mesh builds none");
    osg::Vec3Array* vertices = reader.getStageVertexArray(3);
    // The direct route to a step's vertices behaves likewise: an empty array, not a null pointer.
    ASSERT_TRUE(vertices != 0);
    EXPECT_EQ(vertices->size(), 0u);
}

// Every refusal: one WARN line (and for a dimension or a variable not found,
// a second that names it and what the file has), no valid reader, the file
// closed once.
struct Refusal
{
    const char* name;
    // Applied to a good model and its layout before the file is written, so that the case differs
    // from a readable file only by what it changes.
    std::function<void(KRMModel&, KRMLayout&)> change;
    std::string warning;        // the WARN line, or a part of it when 'partial'
    bool partial;
    // Tells how far the reader gets: false where a dimension is missing, as the sizes to summarise
    // are then not known; true where the fault shows only after the sizes were read.
    bool summary;               // the five summary lines come first
    bool headerOnly = false;    // sizes too large to write: the layout alone
    // This and the field before it have defaults, so a case that needs neither can end its
    // initialiser at 'summary'.
    std::string named = "";     // the second line, after the file's path
};

// Kept in the global namespace beside Refusal, where googletest's lookup finds it.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class ReaderRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(ReaderRefusalTest, RefusesWithItsWarnings)
{
    const Refusal& refusal = GetParam();
    TempDir dir;
    KRMModel model = twoVolumeModel();
    KRMLayout layout;
    // netCDF-4 can hold what several cases need: fixed dimensions of length 0 and lengths such as
    // 5000000000, which the classic format has no room for.
    layout.format = KRMLayout::NETCDF4;
    refusal.change(model, layout);
    std::string path = dir.path("model.krm");
    if (refusal.headerOnly)
    {
        // The writer defines the dimensions and variables and closes at once, so lengths in the
        // billions cost no data.
        KRMFileWriter writer;
        ASSERT_TRUE(writer.create(path, layout) && writer.close()) << writer.getError();
    }
    else
    {
        writeModelOrFail(path, model, layout);
    }

    // Counted after the writing is done, so that only the reader's own handles can change the
    // number.
    int filesBefore = countOpenFiles();
    // Declared outside the block because it is used after the reader has been destroyed at the
    // block's end.
    int other = -1;
    {
        NotifyCapture capture;
        std::unique_ptr<KRMReader> reader(new OwningReader(path));
        EXPECT_FALSE(reader->isValid());
        EXPECT_EQ(reader->getBedslopeVertexArray(), nullptr);

        std::vector<std::string> warnings = capture.at(osg::WARN);
        // This has to stop the test, since warnings[0] and warnings[1] are indexed below.
        ASSERT_EQ(warnings.size(), refusal.named.empty() ? 1u : 2u) << capture.all();
        if (!refusal.named.empty())
        {
            EXPECT_EQ(warnings[1], path + ": " + refusal.named);
        }
        // A partial case is a message of the reader's own and must also name the file; otherwise
        // the first line is exactly the library's error text and the path stands in the second
        // line.
        if (refusal.partial)
        {
            EXPECT_NE(warnings[0].find(refusal.warning), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find(path), std::string::npos) << "names the file: " << warnings[0];
        }
        else
        {
            EXPECT_EQ(warnings[0], refusal.warning);
        }
        EXPECT_EQ(capture.at(osg::INFO).size(), refusal.summary ? 5u : 0u) << capture.all();

        // The refused file is closed already: its id may be given to the
        // next file, which the reader's destruction must leave open.
        EXPECT_EQ(countOpenFiles(), filesBefore);
        // Opened while the refused reader is still alive, so that netCDF can hand out the id the
        // reader used before.
        ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &other), NC_NOERR);
    }
    int ndims = 0;
    // Had the destructor closed its old id a second time, this id would be gone and the inquiry
    // would fail with a bad id.
    EXPECT_EQ(nc_inq_ndims(other, &ndims), NC_NOERR) << "the reader closed another file";
    nc_close(other);
}

namespace
{
    auto omit(const char* name)
    {
        // The lambda keeps the pointer and not a copy of the text, so omit() has to be given
        // string literals, which outlive the test.
        return [name](KRMModel&, KRMLayout& layout) { layout.omit.insert(name); };
    }
    const std::string noVariable = nc_strerror(NC_ENOTVAR);
    const std::string noDimension = nc_strerror(NC_EBADDIM);
}

// In the second line the dimensions appear sorted by name with their lengths, which are 0 for a
// header-only file apart from the 3 vertices; variables appear in the order x, y, z, volumes,
// time, stage. A corner's volume is its position divided by three: changing volumes[4] affects
// volume 1, and the index 4 is the first one outside points 0 to 3.
INSTANTIATE_TEST_SUITE_P(Refusals, ReaderRefusalTest, ::testing::Values(
    Refusal{"missingVolumesDimension", omit("number_of_volumes"), noDimension, false, false, true,
            "no dimension \"number_of_volumes\"; the file has: number_of_points (0), number_of_timesteps (0), "
            "number_of_vertices (3)"},
    Refusal{"missingVerticesDimension", omit("number_of_vertices"), noDimension, false, false, true,
            "no dimension \"number_of_vertices\"; the file has: number_of_points (0), number_of_timesteps (0), "
            "number_of_volumes (0)"},
    Refusal{"missingPointsDimension", omit("number_of_points"), noDimension, false, false, true,
            "no dimension \"number_of_points\"; the file has: number_of_timesteps (0), number_of_vertices (3), "
            "number_of_volumes (0)"},
    Refusal{"missingTimestepsDimension", omit("number_of_timesteps"), noDimension, false, false, true,
            "no dimension \"number_of_timesteps\"; the file has: number_of_points (0), number_of_vertices (3), "
            "number_of_volumes (0)"},
    Refusal{"missingX", omit("x"), noVariable, false, true, false,
            "no variable \"x\"; the file has: y, z, volumes, time, stage"},
    Refusal{"missingY", omit("y"), noVariable, false, true, false,
            "no variable \"y\"; the file has: x, z, volumes, time, stage"},
    Refusal{"missingZ", omit("z"), noVariable, false, true, false,
            "no variable \"z\"; the file has: x, y, volumes, time, stage"},
    Refusal{"missingVolumes", omit("volumes"), noVariable, false, true, false,
            "no variable \"volumes\"; the file has: x, y, z, time, stage"},
    Refusal{"missingTime", omit("time"), noVariable, false, true, false,
            "no variable \"time\"; the file has: x, y, z, volumes, stage"},
    Refusal{"missingStage", omit("stage"), noVariable, false, true, false,
            "no variable \"stage\"; the file has: x, y, z, volumes, time"},
    Refusal{"pointsAndTimestepsMissing",
            [](KRMModel&, KRMLayout& layout) {
                // Two missing dimensions still make two WARN lines, not three: both names are
                // gathered into the one that lists what the file has.
                layout.omit.insert("number_of_points");
                layout.omit.insert("number_of_timesteps");
            },
            noDimension, false, false, true,
            "no dimensions \"number_of_points\", \"number_of_timesteps\"; the file has: number_of_vertices (3), "
            "number_of_volumes (0)"},
    Refusal{"fourCorners",
            [](KRMModel& model, KRMLayout& layout) {
                // The corners grow along with the dimension, 2 volumes of 4 making 8 values, so
                // the corner count is the only fault.
                layout.nvertices = 4;
                model.volumes = {0, 1, 2, 3, 0, 2, 3, 1};
            },
            "number_of_vertices is 4", true, true},
    Refusal{"twoCorners",
            [](KRMModel& model, KRMLayout& layout) {
                layout.nvertices = 2;
                model.volumes = {0, 1, 2, 3};
            },
            "number_of_vertices is 2", true, true},
    Refusal{"cornerPastTheLastPoint", [](KRMModel& model, KRMLayout&) { model.volumes[4] = 4; },
            "volume 1 has the corner index 4", true, true},
    Refusal{"negativeCorner", [](KRMModel& model, KRMLayout&) { model.volumes[0] = -1; },
            "volume 0 has the corner index -1", true, true},
    Refusal{"xLongerThanThePoints",
            [](KRMModel& model, KRMLayout& layout) {
                layout.extraDimensions["more_points"] = 5;
                layout.shapes["x"] = {"more_points"};
                // Fixes number_of_points at 4 while x holds 5 values, so that the mismatch lies in
                // x and not in the dimension.
                layout.npoints = 4;
                model.x.push_back(9.0f);
            },
            "variable x holds 5 values where 4 are expected", true, true},
    Refusal{"zShorterThanThePoints",
            [](KRMModel& model, KRMLayout& layout) {
                layout.extraDimensions["fewer_points"] = 3;
                layout.shapes["z"] = {"fewer_points"};
                model.z.pop_back();
            },
            "variable z holds 3 values where 4 are expected", true, true},
    Refusal{"volumesTwoDimensionalButLonger",
            [](KRMModel& model, KRMLayout& layout) {
                // number_of_vertices remains 3; only the variable runs along a second dimension of
                // 4, so the check has to look at the variable's own shape.
                layout.extraDimensions["corners"] = 4;
                layout.shapes["volumes"] = {"number_of_volumes", "corners"};
                model.volumes = {0, 1, 3, 0, 0, 3, 2, 0};
            },
            "variable volumes must have the shape (2 volumes, 3 corners)", true, true},
    Refusal{"volumesCornersFirst",
            [](KRMModel& model, KRMLayout& layout) {
                // The same two triangles stored by corner: 0 0, then 1 3, then 3 2 stand for
                // (0,1,3) and (0,3,2). The count of 6 is right as well, so only the order of the
                // dimensions gives the file away.
                layout.shapes["volumes"] = {"number_of_vertices", "number_of_volumes"};
                model.volumes = {0, 0, 1, 3, 3, 2};
            },
            "variable volumes must have the shape (2 volumes, 3 corners)", true, true},
    Refusal{"volumesFlat",
            [](KRMModel&, KRMLayout& layout) {
                // Six values again, as many as 2 x 3, but along one dimension: comparing totals
                // would let this through.
                layout.extraDimensions["corners"] = 6;
                layout.shapes["volumes"] = {"corners"};
            },
            "variable volumes must have the shape (2 volumes, 3 corners)", true, true},
    Refusal{"timeOverThePoints",
            [](KRMModel& model, KRMLayout& layout) {
                layout.shapes["time"] = {"number_of_points"};
                // Shortened to the 4 points so that the file can be written consistently; the
                // reader still expects one time for each of the 10 steps.
                model.time.resize(4);
            },
            "variable time holds 4 values where 10 are expected", true, true},
    Refusal{"stageOneDimensional",
            [](KRMModel&, KRMLayout& layout) { layout.shapes["stage"] = {"number_of_timesteps"}; },
            "variable stage must have the shape", true, true, true},
    Refusal{"stageRowsTooLong",
            [](KRMModel& model, KRMLayout& layout) {
                layout.extraDimensions["more_points"] = 5;
                layout.shapes["stage"] = {"number_of_timesteps", "more_points"};
                // Each row gets a fifth value to match the longer dimension, giving 10 x 5 where
                // 10 x 4 is expected.
                for (auto& row : model.stage) row.push_back(0.0f);
            },
            "variable stage must have the shape", true, true},
    Refusal{"pointsBeyondThe32BitIndices",
            [](KRMModel&, KRMLayout& layout) { layout.npoints = 3000000000u; },
            "number_of_points is 3000000000", true, true, true},
    Refusal{"volumesBeyondOneDrawCall",
            [](KRMModel&, KRMLayout& layout) { layout.nvolumes = 800000000u; },
            "number_of_volumes is 800000000", true, true, true},
    Refusal{"stepsBeyondTheCounter",
            [](KRMModel&, KRMLayout& layout) {
                // A dimension of unlimited length reports 0 until records are written, so it has
                // to be fixed for a header-only file to show this size. 5000000000 is beyond
                // 4294967295, the largest unsigned 32-bit number.
                layout.unlimitedTime = false;
                layout.ntimesteps = 5000000000u;
            },
            "number_of_timesteps is 5000000000", true, true, true},
    Refusal{"moreThanTheMachineHolds",
            [](KRMModel&, KRMLayout& layout) {
                layout.unlimitedTime = false;
                // Each size is acceptable by itself, but the stage would hold 1000000 x 100000 =
                // 100000000000 values, about 381470 MiB at 4 bytes each.
                layout.npoints = 1000000;
                layout.ntimesteps = 100000;
            },
            "MiB to load, more than the", true, true, true},
    Refusal{"sizesThatOverflow",
            [](KRMModel&, KRMLayout& layout) {
                layout.unlimitedTime = false;
                // Both counts stay within 32 bits, yet 2000000000 x 4000000000 values of 4 bytes
                // make 32 x 10^18 bytes, more than an unsigned 64-bit number can hold; a plain
                // product would wrap around.
                layout.npoints = 2000000000u;
                layout.ntimesteps = 4000000000u;
                // The expected line is about memory and not about the absent variable, so the size
                // has to be checked before the variables are looked up.
                layout.omit.insert("stage");
            },
            "MiB to load, more than the", true, true, true}
), [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });
