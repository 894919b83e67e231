// Damaged and hostile model files, loaded the way every client loads them:
// through the registry, which loads the plug-in from the build tree. Each
// must give a warning and either a read error or a scene with the usual
// layout; none may crash, hang, leak or leave its file open.
#include "SampleModel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace
{
    // The outcomes a damaged file may have.
    void expectRefusedOrPartial(const SampleLoad& load, const std::string& what)
    {
        SCOPED_TRACE(what);
        EXPECT_FALSE(load.warnings.empty()) << "no warning; notifications:\n" << load.notifications;
        for (const std::string& warning : load.warnings) EXPECT_FALSE(warning.empty());
        EXPECT_EQ(load.openFilesAfter, load.openFilesBefore) << "a file stayed open";
        if (load.status == osgDB::ReaderWriter::ReadResult::FILE_LOADED)
        {
            EXPECT_TRUE(load.sceneLayoutHolds) << load.layoutProblem;
        }
        else
        {
            EXPECT_EQ(load.status, osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
            EXPECT_FALSE(load.hasNode);
        }
    }

    void expectRefused(const SampleLoad& load, const std::string& what)
    {
        expectRefusedOrPartial(load, what);
        EXPECT_EQ(load.status, osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE) << what;
    }

    struct Format { const char* name; KRMLayout::Format format; };
    const Format allFormats[] = {
        {"classic", KRMLayout::CLASSIC},
        {"offset64", KRMLayout::OFFSET64},
        {"cdf5", KRMLayout::CDF5},
        {"netCDF4", KRMLayout::NETCDF4},
    };
}

TEST(MalformedFileTest, TheValidModelLoadsWithoutWarnings)
{
    for (const Format& format : allFormats)
    {
        SCOPED_TRACE(format.name);
        TempDir dir;
        KRMLayout layout = sampleLayout(format.format);
        ASSERT_TRUE(writeSampleModel(dir.path("model.krm"), layout));
        SampleLoad load = loadThroughRegistry(dir.path("model.krm"));
        EXPECT_EQ(load.status, osgDB::ReaderWriter::ReadResult::FILE_LOADED) << load.notifications;
        EXPECT_TRUE(load.sceneLayoutHolds) << load.layoutProblem;
        EXPECT_EQ(load.steps, SAMPLE_STEPS);
        EXPECT_EQ(load.wetSteps, SAMPLE_STEPS);
        EXPECT_TRUE(load.warnings.empty()) << load.notifications;
    }
}

// Cut at every 1/64 of the file. A classic file cut inside its stage rows
// still loads: the steps wholly past the cut are left out with one warning,
// a step cut in the middle is dry with its own.
TEST(MalformedFileTest, FilesCutAtEverySixtyFourthOfTheirLength)
{
    for (const Format& format : allFormats)
    {
        SCOPED_TRACE(format.name);
        TempDir dir;
        const std::string path = dir.path("model.krm");
        ASSERT_TRUE(writeSampleModel(path, sampleLayout(format.format)));
        const std::string whole = readBytes(path);
        unsigned int loaded = 0;
        for (size_t k = 0; k < 64; ++k)
        {
            const size_t length = whole.size() * k / 64;
            writeBytes(path, whole.substr(0, length));
            SampleLoad load = loadThroughRegistry(path);
            expectRefusedOrPartial(load, "cut at " + std::to_string(length) + " of " + std::to_string(whole.size()));
            if (load.status == osgDB::ReaderWriter::ReadResult::FILE_LOADED)
            {
                ++loaded;
                EXPECT_LT(load.wetSteps, SAMPLE_STEPS);
                EXPECT_LE(load.wetSteps, load.steps);
                EXPECT_LE(load.steps, load.wetSteps + 1) << "only the step at the cut is dry";
                size_t leftOut = load.steps < SAMPLE_STEPS ? 1 : 0;
                EXPECT_EQ(load.warnings.size(), leftOut + (load.steps - load.wetSteps)) << load.notifications;
            }
        }
        if (format.format != KRMLayout::NETCDF4)
        {
            EXPECT_GT(loaded, 0u) << "no cut inside the stage rows gave a partial scene";
        }
    }
}

TEST(MalformedFileTest, EachDimensionOrVariableLeftOut)
{
    for (const char* name : {"number_of_volumes", "number_of_vertices", "number_of_points", "number_of_timesteps",
                             "x", "y", "z", "volumes", "time", "stage"})
    {
        for (KRMLayout::Format format : {KRMLayout::CLASSIC, KRMLayout::NETCDF4})
        {
            TempDir dir;
            KRMLayout layout = sampleLayout(format);
            layout.omit.insert(name);
            ASSERT_TRUE(writeSampleModel(dir.path("model.krm"), layout)) << name;
            expectRefused(loadThroughRegistry(dir.path("model.krm")), std::string("without ") + name);
        }
    }
}

TEST(MalformedFileTest, VariablesOfTheWrongShape)
{
    typedef std::vector<std::string> Shape;
    const Shape scalar;
    const Shape points = {"number_of_points"};
    const Shape volumes = {"number_of_volumes"};
    const Shape steps = {"number_of_timesteps"};
    const Shape pointCorners = {"number_of_points", "number_of_vertices"};
    const Shape stepsPoints = {"number_of_timesteps", "number_of_points"};
    const Shape pointsSteps = {"number_of_points", "number_of_timesteps"};
    const Shape stepsVolumes = {"number_of_timesteps", "number_of_volumes"};
    const Shape threeDimensions = {"number_of_timesteps", "number_of_points", "number_of_vertices"};
    struct Wrong { const char* variable; std::vector<Shape> shapes; };
    const Wrong wrongs[] = {
        {"x", {scalar, volumes, steps, pointCorners}},
        {"y", {scalar, volumes, pointCorners}},
        {"z", {scalar, steps, stepsPoints}},
        {"volumes", {scalar, volumes, points, pointCorners, stepsPoints}},
        {"time", {scalar, points, stepsPoints}},
        {"stage", {scalar, steps, points, pointsSteps, stepsVolumes, threeDimensions}},
    };
    for (const Wrong& wrong : wrongs)
    {
        for (const Shape& shape : wrong.shapes)
        {
            std::string what = std::string(wrong.variable) + " of rank " + std::to_string(shape.size());
            for (const std::string& dim : shape) what += " " + dim;
            TempDir dir;
            KRMLayout layout = sampleLayout(KRMLayout::NETCDF4);
            layout.shapes[wrong.variable] = shape;
            ASSERT_TRUE(writeSampleModel(dir.path("model.krm"), layout)) << what;
            expectRefused(loadThroughRegistry(dir.path("model.krm")), what);
        }
    }
}

TEST(MalformedFileTest, CornersThatAreNoTriangleOfTheMesh)
{
    struct Case { const char* name; size_t nvertices; int corner; };
    const Case cases[] = {
        {"fourCorners", 4, 0},
        {"twoCorners", 2, 0},
        {"oneCorner", 1, 0},
        {"pastTheLastPoint", 3, static_cast<int>(SAMPLE_POINTS)},
        {"largestIndex", 3, INT_MAX},
        {"negative", 3, -1},
        {"mostNegative", 3, INT_MIN},
    };
    for (const Case& c : cases)
    {
        for (KRMLayout::Format format : {KRMLayout::CLASSIC, KRMLayout::NETCDF4})
        {
            TempDir dir;
            KRMLayout layout = sampleLayout(format);
            layout.nvertices = c.nvertices;
            SampleValues values;
            values.replaceLastCorner = true;
            values.lastCorner = c.corner;
            ASSERT_TRUE(writeSampleModel(dir.path("model.krm"), layout, values)) << c.name;
            expectRefused(loadThroughRegistry(dir.path("model.krm")), c.name);
        }
    }
}

// Lengths around the 32-bit limits, written as netCDF-4 headers (no data).
// Each is refused before anything of that size is allocated, on any machine:
// a length a reader could take is paired with one that makes the whole
// model too large to hold. Where stage itself would be too large for HDF5
// the file has none: the lengths are refused before variables are looked up.
TEST(MalformedFileTest, DimensionLengthsNearTheIntegerLimits)
{
    const size_t intMax = INT_MAX, uintMax = UINT_MAX;
    struct Case { const char* name; size_t nvolumes, nvertices, npoints, ntimesteps; bool noStage; };
    const Case cases[] = {
        {"pointsAtIntMaxForEveryStep", 8, 3, intMax, uintMax, true},
        {"pointsPastIntMax", 8, 3, intMax + 1, 4, false},
        {"pointsAtUintMax", 8, 3, uintMax, 4, false},
        {"pointsPastUintMax", 8, 3, uintMax + 1, 4, false},
        {"pointsAt2To60", 8, 3, size_t(1) << 60, 4, true},
        {"volumesAtTheDrawLimit", intMax / 3, 3, intMax, uintMax, true},
        {"volumesPastTheDrawLimit", intMax / 3 + 1, 3, 9, 4, false},
        {"volumesAtIntMax", intMax, 3, 9, 4, false},
        {"volumesPastUintMax", uintMax + 1, 3, 9, 4, false},
        {"stepsAtUintMax", 8, 3, 9, uintMax, false},
        {"stepsPastUintMax", 8, 3, 9, uintMax + 1, false},
        {"stepsAt2To60", 8, 3, 9, size_t(1) << 60, true},
        {"verticesAtIntMax", 8, intMax, 9, 4, false},
        {"verticesPastUintMax", 8, uintMax + 1, 9, 4, false},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        KRMLayout layout = sampleLayout(KRMLayout::NETCDF4);
        layout.nvolumes = c.nvolumes;
        layout.nvertices = c.nvertices;
        layout.npoints = c.npoints;
        layout.ntimesteps = c.ntimesteps;
        layout.unlimitedTime = false;
        if (c.noStage) layout.omit.insert("stage");
        ASSERT_TRUE(writeSampleHeader(dir.path("model.krm"), layout)) << c.name;
        expectRefused(loadThroughRegistry(dir.path("model.krm")), c.name);
    }
}

// Lengths up to the limit of size_t: no writer makes them, so they are
// patched into the header of a valid CDF-5 file, whose lengths are 64 bits.
TEST(MalformedFileTest, DimensionLengthsNearTheSizeLimitInAPatchedHeader)
{
    TempDir dir;
    const std::string valid = dir.path("valid.krm");
    ASSERT_TRUE(writeSampleModel(valid, sampleLayout(KRMLayout::CDF5)));
    const std::string whole = readBytes(valid);
    const uint64_t lengths[] = {
        uint64_t(INT_MAX), uint64_t(UINT_MAX) + 1, uint64_t(1) << 62, uint64_t(INT64_MAX),
        UINT64_MAX - 1, UINT64_MAX,
    };
    for (const char* dimension : {"number_of_volumes", "number_of_vertices", "number_of_points"})
    {
        for (uint64_t length : lengths)
        {
            std::string what = std::string(dimension) + " = " + std::to_string(length);
            std::string patched = whole;
            ASSERT_TRUE(patchCdf5DimensionLength(patched, dimension, length)) << what;
            writeBytes(dir.path("model.krm"), patched);
            expectRefused(loadThroughRegistry(dir.path("model.krm")), what);
        }
    }
    // More records than the file holds: the steps past its end are left out.
    for (uint64_t records : {uint64_t(SAMPLE_STEPS) + 1, uint64_t(1000), uint64_t(UINT_MAX), UINT64_MAX})
    {
        std::string what = "numrecs = " + std::to_string(records);
        std::string patched = whole;
        patchCdf5RecordCount(patched, records);
        writeBytes(dir.path("model.krm"), patched);
        SampleLoad load = loadThroughRegistry(dir.path("model.krm"));
        expectRefusedOrPartial(load, what);
        if (load.status == osgDB::ReaderWriter::ReadResult::FILE_LOADED)
        {
            EXPECT_EQ(load.wetSteps, SAMPLE_STEPS) << what;
            EXPECT_EQ(load.steps, SAMPLE_STEPS) << what;
            ASSERT_EQ(load.warnings.size(), 1u) << load.notifications;
            EXPECT_NE(load.warnings[0].find("holds 4 of its " + std::to_string(records) + " time steps"),
                      std::string::npos) << load.warnings[0];
        }
    }
}
