// Classic-format files cut short: netCDF opens them and reads the missing
// bytes as zeros, so the reader finds the cut from the file's own header.
#include "KRMClassicLayout.h"
#include "OwningReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include <unistd.h>

namespace
{
    const int NX = 3, NY = 3, NPOINTS = NX * NY, NSTEPS = 5;
    // Far from the grid's small integers, so that x is easy to find in the file.
    const float X_OFFSET = 1000.125f;

    // Step t has stage 1 + t at every point, from 1 to 5, so a row taken from the wrong step shows
    // up in the comparison.
    KRMModel wetModel()
    {
        std::vector<std::vector<float> > stages;
        for (int t = 0; t < NSTEPS; ++t) stages.push_back(std::vector<float>(NPOINTS, 1.0f + t));
        KRMModel model = gridModel(NX, NY, 0.0f, stages);
        for (float& x : model.x) x += X_OFFSET;
        return model;
    }

    // Where the first x value lies: classic files are big-endian.
    size_t offsetOfX(const std::string& bytes)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &X_OFFSET, 4);
        // Shifting gives the big-endian order on any host: 1000.125 is 44 7a 08 00. The zero byte
        // is why the search string needs its explicit length. The search relies on the first x of
        // the grid being 0 before the offset is added.
        const char pattern[4] = {char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)};
        return bytes.find(std::string(pattern, 4));
    }

    // Record t of a record variable is time[t] then stage[t]; a stage that
    // is no record variable is the last variable of the file.
    size_t stageRowStride(bool recordStage) { return NPOINTS * 4 + (recordStage ? 4 : 0); }

    // The last entry repeats the classic format with a time dimension of fixed length, which
    // stores stage in one block instead of spreading it over records.
    struct Format { const char* name; KRMLayout::Format format; bool recordStage; };
    // GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of
    // the struct.
    void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }
    const Format classicFormats[] = {
        {"classic", KRMLayout::CLASSIC, true},
        {"offset64", KRMLayout::OFFSET64, true},
        {"cdf5", KRMLayout::CDF5, true},
        {"classicFixedStage", KRMLayout::CLASSIC, false},
    };

    // The file name is fixed, so a second call in the same directory replaces the first model.
    std::string writeModel(const TempDir& dir, const Format& format)
    {
        KRMLayout layout;
        layout.format = format.format;
        layout.unlimitedTime = format.recordStage;
        std::string path = dir.path("model.krm");
        writeModelOrFail(path, wetModel(), layout);
        return path;
    }
}

class TruncatedFileTest : public ::testing::TestWithParam<Format> {};

TEST_P(TruncatedFileTest, TheLayoutOfACompleteFile)
{
    TempDir dir;
    std::string path = writeModel(dir, GetParam());
    KRMClassicLayout layout;
    ASSERT_TRUE(layout.read(path));
    for (const char* name : {"x", "y", "z", "volumes", "time", "stage"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(layout.hasVariable(name));
        EXPECT_TRUE(layout.isComplete(name));
    }
    EXPECT_EQ(layout.getNumberOfRows("x"), uint64_t(NPOINTS));
    // Two triangles for each of the 2 by 2 cells: 8 rows.
    EXPECT_EQ(layout.getNumberOfRows("volumes"), uint64_t(2 * (NX - 1) * (NY - 1)));
    EXPECT_EQ(layout.getNumberOfRows("stage"), uint64_t(NSTEPS));
    EXPECT_EQ(layout.getCompleteRows("stage"), uint64_t(NSTEPS));
    EXPECT_FALSE(layout.hasVariable("friction"));
    // An unknown variable counts as incomplete, so isComplete alone is enough to guard a read.
    EXPECT_FALSE(layout.isComplete("friction"));
}

// Cut two bytes into the last but one row: the rows before it are read as
// they are, that row and the last give dry frames with one warning each.
TEST_P(TruncatedFileTest, StepsPastTheCutAreDry)
{
    TempDir dir;
    std::string path = writeModel(dir, GetParam());
    std::string bytes = readBytes(path);
    const size_t stride = stageRowStride(GetParam().recordStage);
    const unsigned int completeRows = NSTEPS - 2;
    // One stride removes the last row, two more bytes halve the last value of row 3. With records
    // that is 40 + 2 bytes, with a fixed stage 36 + 2; rows 0 to 2 stay whole either way.
    bytes.resize(bytes.size() - stride - 2);
    writeBytes(path, bytes);

    KRMClassicLayout layout;
    ASSERT_TRUE(layout.read(path));
    EXPECT_TRUE(layout.isComplete("x"));
    EXPECT_FALSE(layout.isComplete("stage"));
    EXPECT_EQ(layout.getCompleteRows("stage"), uint64_t(completeRows));

    KRMModel model = wetModel();
    // Must exist before the reader, so that warnings from opening the file are captured as well.
    NotifyCapture capture;
    OwningReader reader(path);
    ASSERT_TRUE(reader.isValid()) << capture.all();
    // The cut does not lower the number of steps: the lost ones still exist as dry frames.
    ASSERT_EQ(reader.getNumberOfTimesteps(), size_t(NSTEPS));
    for (unsigned int t = 0; t < NSTEPS; ++t)
    {
        SCOPED_TRACE(t);
        // This call selects the step; the index and normal getters take none and answer for the
        // step loaded last, so the order matters.
        osg::ref_ptr<osg::Vec3Array> vertices = reader.getStageVertexArray(t);
        osg::ref_ptr<osg::UIntArray> indices = reader.getStageIndexArray();
        osg::ref_ptr<osg::Vec3Array> normals = reader.getStageNormalArray();
        ASSERT_EQ(vertices->size(), size_t(NPOINTS));
        bool complete = t < completeRows;
        // A dry frame has no water triangles, yet keeps all its vertices, lowered to the bed
        // elevation z. A wet one has 24 indices and 8 normals, one per triangle.
        EXPECT_EQ(indices->size(), complete ? model.volumes.size() : 0u);
        EXPECT_EQ(normals->size(), complete ? model.volumes.size() / 3 : 0u);
        for (int i = 0; i < NPOINTS; ++i)
            EXPECT_EQ((*vertices)[i].z(), complete ? model.stage[t][i] : model.z[i]);
    }

    std::vector<std::string> warnings = capture.at(osg::WARN);
    ASSERT_EQ(warnings.size(), size_t(NSTEPS - completeRows)) << capture.all();
    for (unsigned int t = completeRows; t < NSTEPS; ++t)
    {
        // Warnings come in the order the steps were read: entry 0 is for step 3, entry 1 for step
        // 4.
        const std::string& warning = warnings[t - completeRows];
        EXPECT_EQ(warning.find(path + ": time step " + std::to_string(t) + ":"), 0u) << warning;
        EXPECT_NE(warning.find("cut short"), std::string::npos) << warning;
    }
}

// Cut inside the mesh: the reader refuses the file rather than draw zeros.
TEST_P(TruncatedFileTest, ACutMeshIsRefused)
{
    TempDir dir;
    std::string path = writeModel(dir, GetParam());
    const std::string whole = readBytes(path);
    const size_t xAt = offsetOfX(whole);
    // Without this check a failed search would turn the cut lengths below into nonsense.
    ASSERT_NE(xAt, std::string::npos);
    // volumes is the last variable before time and stage.
    const size_t afterVolumes = whole.size() - NSTEPS * stageRowStride(GetParam().recordStage) -
                                (GetParam().recordStage ? 0 : NSTEPS * 4);

    struct Cut { const char* variable; size_t length; };
    // The first cut leaves one and a half x values, the second none, the third lacks only the end
    // of the last triangle. For both kinds of stage, time and stage together take 200 bytes after
    // volumes.
    const Cut cuts[] = {
        {"x", xAt + 6},
        {"x", xAt},
        {"volumes", afterVolumes - 2},
    };
    for (const Cut& cut : cuts)
    {
        SCOPED_TRACE(std::string(cut.variable) + " at " + std::to_string(cut.length));
        // Cut from the copy in memory, since the file on disk is already shortened by the previous
        // case.
        writeBytes(path, whole.substr(0, cut.length));
        int filesBefore = countOpenFiles();
        NotifyCapture capture;
        {
            // The inner scope destroys the reader before the last count, so files are counted both
            // while the refused reader lives and after it is gone.
            OwningReader reader(path);
            EXPECT_FALSE(reader.isValid());
            EXPECT_EQ(reader.getBedslopeVertexArray(), nullptr);
            EXPECT_EQ(countOpenFiles(), filesBefore);
        }
        // Exactly one warning, naming the first variable that is cut, even when everything behind
        // it is missing too.
        EXPECT_EQ(capture.at(osg::WARN),
                  std::vector<std::string>{path + ": the file ends inside variable " + cut.variable +
                                           ": it is cut short"});
        EXPECT_EQ(countOpenFiles(), filesBefore);
    }
}

// The names become part of the test names, so they must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(Formats, TruncatedFileTest, ::testing::ValuesIn(classicFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return info.param.name; });

// A netCDF-4 file is no classic one: nothing is checked, everything is read.
TEST(ClassicLayoutTest, OtherFilesAreNotClassic)
{
    TempDir dir;
    KRMLayout layout;
    layout.format = KRMLayout::NETCDF4;
    writeModelOrFail(dir.path("model.krm"), wetModel(), layout);
    writeBytes(dir.path("empty.krm"), "");
    writeBytes(dir.path("magic.krm"), "CDF");
    // Version byte 3 is none of the classic versions 1, 2 and 5. The explicit length keeps the
    // zero bytes in the string.
    writeBytes(dir.path("version.krm"), std::string("CDF\x03\0\0\0\0", 8));

    for (const std::string& path : {dir.path("model.krm"), dir.path("empty.krm"), dir.path("magic.krm"),
                                    dir.path("version.krm"), dir.path("missing.krm"), dir.path()})
    {
        SCOPED_TRACE(path);
        KRMClassicLayout classic;
        EXPECT_FALSE(classic.read(path));
        // After a failed read the object must still answer, as if the file held no variables.
        EXPECT_FALSE(classic.hasVariable("x"));
        EXPECT_EQ(classic.getCompleteRows("stage"), 0u);
    }

    NotifyCapture capture;
    OwningReader reader(dir.path("model.krm"));
    ASSERT_TRUE(reader.isValid());
    // Each step is read because a cut is reported when its step is loaded, not when the file is
    // opened.
    for (unsigned int t = 0; t < NSTEPS; ++t) reader.getStageVertexArray(t);
    EXPECT_TRUE(capture.at(osg::WARN).empty()) << capture.all();
}

// Headers that promise more than the file holds, or that say nothing sane.
TEST(ClassicLayoutTest, HostileHeadersAreRefused)
{
    const std::string absent64(12, '\0');
    struct Case { const char* name; std::string bytes; };
    // Every string has an explicit length, or it would end at its first zero byte. The all-ones
    // name length matters because adding it to a 64-bit position wraps round to one less than that
    // position, so a bounds check made by plain addition would pass.
    const Case cases[] = {
        {"noNumrecs", std::string("CDF\x01\0\0", 6)},
        {"dimensionListCut", std::string("CDF\x01\0\0\0\0\0\0\0\x0a\xff\xff\xff\xff", 16)},
        {"badTag", std::string("CDF\x01\0\0\0\0\0\0\0\x0d\0\0\0\0", 16)},
        {"absentWithElements", std::string("CDF\x01\0\0\0\0\0\0\0\0\0\0\0\x01", 16)},
        {"hugeNameLength", std::string("CDF\x05", 4) + std::string(8, '\0') + std::string("\0\0\0\x0a", 4) +
                           std::string("\0\0\0\0\0\0\0\x01", 8) + std::string(8, '\xff')},
        {"dimensionsOnly", std::string("CDF\x02\0\0\0\0\0\0\0\x0a\0\0\0\x01\0\0\0\x01x\0\0\0\0\0\0\x05", 28)},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeBytes(dir.path("file"), c.bytes);
        KRMClassicLayout layout;
        EXPECT_FALSE(layout.read(dir.path("file")));
    }

    // A header with no dimensions, attributes or variables is a valid empty file.
    writeBytes(dir.path("file"), std::string("CDF\x01", 4) + std::string(4 + 3 * 8, '\0'));
    KRMClassicLayout empty;
    // So a false from read means that the header could not be parsed, not that there are no
    // variables.
    EXPECT_TRUE(empty.read(dir.path("file")));
    EXPECT_FALSE(empty.hasVariable("x"));
}

// Every prefix of a valid file and many damaged copies of it: the parser
// answers, never reads outside its window, and gives consistent numbers.
TEST(ClassicLayoutTest, PrefixesAndDamagedHeadersNeverMisbehave)
{
    TempDir dir;
    std::string file = dir.path("file");
    for (const Format& format : classicFormats)
    {
        SCOPED_TRACE(format.name);
        std::string path = writeModel(dir, format);
        const std::string whole = readBytes(path);

        // Includes length 0 and the whole file; only the latter may report a complete stage.
        for (size_t length = 0; length <= whole.size(); ++length)
        {
            writeBytes(file, whole.substr(0, length));
            KRMClassicLayout layout;
            // A prefix that ends inside the header may be refused; what counts is what the layout
            // says once it accepts one.
            if (!layout.read(file)) continue;
            for (const char* name : {"x", "volumes", "stage"})
            {
                EXPECT_LE(layout.getCompleteRows(name), layout.getNumberOfRows(name));
                // The values of stage end the file in all four formats, so even one missing byte
                // must make it incomplete.
                if (length < whole.size() && std::string(name) == "stage")
                {
                    EXPECT_FALSE(layout.isComplete(name));
                }
            }
        }

        // The fixed seed repeats the same damage in every run, so a failure can be reproduced.
        std::mt19937 random(12345);
        for (int round = 0; round < 500; ++round)
        {
            std::string damaged = whole;
            // One to four bytes per round, each round starting from a fresh copy: round 0 changes
            // one, round 7 four.
            int flips = 1 + round % 4;
            for (int f = 0; f < flips; ++f)
            {
                // Keeps the damage near the front, where the header is; the minimum keeps the
                // index valid for a shorter file.
                size_t at = random() % std::min<size_t>(damaged.size(), 400);
                // Every third round writes 0xff, which pushes counts and lengths towards their
                // largest values; the others write a random byte, which may equal the old one.
                damaged[at] = static_cast<char>(round % 3 == 0 ? 0xff : random());
            }
            writeBytes(file, damaged);
            KRMClassicLayout layout;
            // Damage may or may not leave a readable header, so either answer is accepted and only
            // the row counts must agree.
            if (layout.read(file))
            {
                EXPECT_LE(layout.getCompleteRows("stage"), layout.getNumberOfRows("stage"));
            }
        }
    }
}
