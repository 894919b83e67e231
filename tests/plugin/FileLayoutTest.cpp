// A file's layout, described from one read of its header: the names of its
// parts, what a cut or a format says of its rows, and its mesh and steps
// read through it as netCDF stores them.
#include "KRMClassicLayout.h"
#include "KRMFileLayout.h"
#include "NetcdfLock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <netcdf.h>

#include <cmath>
#include <vector>

namespace
{
    const int NX = 3, NY = 2, NPOINTS = NX * NY, NSTEPS = 4;

    // Step t, point p: a stage no other step or point has.
    float stageAt(int p, int t) { return 10.0f * t + p + 0.5f; }

    KRMModel model()
    {
        std::vector<std::vector<float> > stages(NSTEPS, std::vector<float>(NPOINTS));
        for (int t = 0; t < NSTEPS; ++t)
            for (int p = 0; p < NPOINTS; ++p) stages[t][p] = stageAt(p, t);
        return gridModel(NX, NY, 0.0f, stages);
    }

    std::string writeModel(const TempDir& dir, KRMLayout::Format format)
    {
        KRMLayout layout;
        layout.format = format;
        std::string path = dir.path("model.krm");
        writeModelOrFail(path, model(), layout);
        return path;
    }
}

TEST(FileLayoutTest, TheKrmLayoutNamesItsParts)
{
    TempDir dir;
    std::unique_ptr<KRMFileLayout> layout = describeFileLayout(writeModel(dir, KRMLayout::CLASSIC));
    struct Name { KRMFileLayout::Part part; const char* name; };
    const Name names[] = {
        {KRMFileLayout::POINT_X, "x"}, {KRMFileLayout::POINT_Y, "y"}, {KRMFileLayout::BED, "z"},
        {KRMFileLayout::TRIANGLES, "volumes"}, {KRMFileLayout::TIME, "time"}, {KRMFileLayout::WATER, "stage"},
    };
    for (const Name& name : names) EXPECT_STREQ(layout->getName(name.part), name.name);
}

// A classic file tells its rows; a netCDF-4 file, which cannot be read
// short, holds every row its header claims and cannot be followed.
TEST(FileLayoutTest, TheHeaderSaysWhatTheFileHolds)
{
    TempDir dir;
    {
        std::unique_ptr<KRMFileLayout> classic = describeFileLayout(writeModel(dir, KRMLayout::CLASSIC));
        EXPECT_TRUE(classic->canBeFollowed());
        EXPECT_NE(classic->getClassicHeader(), nullptr);
        EXPECT_EQ(classic->getCompleteWaterRows(), size_t(NSTEPS));
        EXPECT_EQ(classic->getBegunWaterRows(), size_t(NSTEPS));
        EXPECT_EQ(classic->getCompleteTimes(), size_t(NSTEPS));
        EXPECT_EQ(classic->getCutMeshPart(), "");
    }
    TempDir other;
    for (const std::string& path : {writeModel(other, KRMLayout::NETCDF4), other.path("missing.krm")})
    {
        SCOPED_TRACE(path);
        std::unique_ptr<KRMFileLayout> whole = describeFileLayout(path);
        EXPECT_FALSE(whole->canBeFollowed());
        EXPECT_EQ(whole->getClassicHeader(), nullptr);
        EXPECT_EQ(whole->getCompleteWaterRows(), KRMFileLayout::ALL_ROWS);
        EXPECT_EQ(whole->getBegunWaterRows(), KRMFileLayout::ALL_ROWS);
        EXPECT_EQ(whole->getCompleteTimes(), KRMFileLayout::ALL_ROWS);
        EXPECT_EQ(whole->getCutMeshPart(), "");
    }
}

// Cut inside the last row: it has begun but is not whole. Cut inside the
// mesh: the part cut is named.
TEST(FileLayoutTest, ACutIsFoundFromTheHeader)
{
    TempDir dir;
    const std::string path = writeModel(dir, KRMLayout::CLASSIC);
    const std::string bytes = readBytes(path);
    writeBytes(path, bytes.substr(0, bytes.size() - 2));
    std::unique_ptr<KRMFileLayout> rowCut = describeFileLayout(path);
    EXPECT_EQ(rowCut->getCompleteWaterRows(), size_t(NSTEPS - 1));
    EXPECT_EQ(rowCut->getBegunWaterRows(), size_t(NSTEPS));
    EXPECT_EQ(rowCut->getCutMeshPart(), "");

    // The header, then x: a few bytes of x are left.
    const KRMClassicLayout* header = rowCut->getClassicHeader();
    ASSERT_NE(header, nullptr);
    uint64_t offset = 0, length = 0;
    ASSERT_TRUE(header->getRowExtent("x", 0, offset, length));
    writeBytes(path, bytes.substr(0, static_cast<size_t>(offset) + 2));
    EXPECT_EQ(describeFileLayout(path)->getCutMeshPart(), "x");
}

// The mesh, a step's row, a point's series and the times, the water as
// floats and as the stored doubles, in every format.
TEST(FileLayoutTest, TheFileIsReadThroughTheLayout)
{
    for (KRMLayout::Format format : {KRMLayout::CLASSIC, KRMLayout::CDF5, KRMLayout::NETCDF4})
    {
        SCOPED_TRACE(format);
        TempDir dir;
        const std::string path = writeModel(dir, format);
        std::unique_ptr<KRMFileLayout> layout = describeFileLayout(path);
        int ncid = 0, stage = 0, time = 0, x = 0, bed = 0, triangles = 0;
        {
            NetcdfLock lock;
            ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
            ASSERT_EQ(nc_inq_varid(ncid, layout->getName(KRMFileLayout::POINT_X), &x), NC_NOERR);
            ASSERT_EQ(nc_inq_varid(ncid, layout->getName(KRMFileLayout::BED), &bed), NC_NOERR);
            ASSERT_EQ(nc_inq_varid(ncid, layout->getName(KRMFileLayout::TRIANGLES), &triangles), NC_NOERR);
            ASSERT_EQ(nc_inq_varid(ncid, layout->getName(KRMFileLayout::WATER), &stage), NC_NOERR);
            ASSERT_EQ(nc_inq_varid(ncid, layout->getName(KRMFileLayout::TIME), &time), NC_NOERR);
        }
        const KRMModel written = model();
        std::vector<double> xs(NPOINTS), beds(NPOINTS);
        std::vector<int> corners(written.volumes.size());
        EXPECT_EQ(layout->readPointValues(ncid, x, xs.data()), NC_NOERR);
        EXPECT_EQ(layout->readPointValues(ncid, bed, beds.data()), NC_NOERR);
        EXPECT_EQ(layout->readTriangles(ncid, triangles, corners.data()), NC_NOERR);
        for (int p = 0; p < NPOINTS; ++p)
        {
            EXPECT_EQ(xs[p], written.x[p]);
            EXPECT_EQ(beds[p], written.z[p]);
        }
        EXPECT_EQ(corners, written.volumes);

        std::vector<float> row(NPOINTS);
        std::vector<double> stored(NPOINTS);
        EXPECT_EQ(layout->readWaterRow(ncid, stage, 2, NPOINTS, row.data(), 0), NC_NOERR);
        EXPECT_EQ(layout->readWaterRow(ncid, stage, 3, NPOINTS, 0, stored.data()), NC_NOERR);
        for (int p = 0; p < NPOINTS; ++p)
        {
            EXPECT_EQ(row[p], stageAt(p, 2));
            EXPECT_EQ(stored[p], stageAt(p, 3));
        }

        std::vector<float> series(NSTEPS);
        std::vector<double> storedSeries(NSTEPS);
        EXPECT_EQ(layout->readWaterSeries(ncid, stage, 4, NSTEPS, series.data(), 0), NC_NOERR);
        EXPECT_EQ(layout->readWaterSeries(ncid, stage, 5, NSTEPS, 0, storedSeries.data()), NC_NOERR);
        for (int t = 0; t < NSTEPS; ++t)
        {
            EXPECT_EQ(series[t], stageAt(4, t));
            EXPECT_EQ(storedSeries[t], stageAt(5, t));
        }

        std::vector<double> times(2);
        EXPECT_EQ(layout->readTimes(ncid, time, 1, 2, times.data()), NC_NOERR);
        EXPECT_EQ(times[0], written.time[1]);
        EXPECT_EQ(times[1], written.time[2]);

        // Past the rows the file holds: netCDF's own error, not a read.
        EXPECT_NE(layout->readWaterRow(ncid, stage, NSTEPS + 1, NPOINTS, row.data(), 0), NC_NOERR);
        EXPECT_NE(layout->readWaterSeries(ncid, stage, NPOINTS, NSTEPS, series.data(), 0), NC_NOERR);
        NetcdfLock lock;
        nc_close(ncid);
    }
}
