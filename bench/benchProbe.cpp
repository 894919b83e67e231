// Measures the sequence's probe as a client meets it: the time series of
// one point, and of many, of a model loaded through the registry, against
// the bare netCDF read of the same stage columns (the floor). The file is
// read once first so that every figure comes from the page cache; times
// are the best of the runs, each run at other points.
#include "BenchArguments.h"
#include "KRMSceneLayout.h"
#include "PageCache.h"

#include <osg/Array>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/ReadFile>

#include <netcdf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    // The batch size for both the one-call and the call-per-point timings, so those two totals can
    // be compared directly.
    const size_t MANY_POINTS = 100;

    // Seconds on a monotonic clock, so a change of the system time cannot distort a measurement.
    // Only the difference between two calls means something.
    double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The mesh's extent in file coordinates, from the file itself.
    struct Extent { double xmin, xmax, ymin, ymax; size_t points, triangles, steps; };

    // Returns true only when each dimension and both coordinate arrays were read. On false the
    // extent may be partly filled and must not be used.
    bool readExtent(const std::string& path, Extent& extent)
    {
        int ncid = 0, xid = 0, yid = 0, dimid = 0, timeid = 0;
        if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return false;
        // The chain stops at the first failure. dimid is reused, so each length query has to
        // follow its own id lookup. The triangle count must be above zero because main draws an
        // index up to triangles - 1, which would wrap around for an unsigned zero.
        bool ok = nc_inq_dimid(ncid, "number_of_points", &dimid) == NC_NOERR &&
                  nc_inq_dimlen(ncid, dimid, &extent.points) == NC_NOERR &&
                  nc_inq_dimid(ncid, "number_of_volumes", &dimid) == NC_NOERR &&
                  nc_inq_dimlen(ncid, dimid, &extent.triangles) == NC_NOERR && extent.triangles > 0 &&
                  nc_inq_dimid(ncid, "number_of_timesteps", &timeid) == NC_NOERR &&
                  nc_inq_dimlen(ncid, timeid, &extent.steps) == NC_NOERR &&
                  nc_inq_varid(ncid, "x", &xid) == NC_NOERR && nc_inq_varid(ncid, "y", &yid) == NC_NOERR;
        // extent.points may be unset after a failed lookup, so it is used as a size only when ok
        // holds.
        std::vector<double> x(ok ? extent.points : 0), y(ok ? extent.points : 0);
        // The empty check guards the min_element and max_element results dereferenced below.
        ok = ok && nc_get_var_double(ncid, xid, x.data()) == NC_NOERR &&
             nc_get_var_double(ncid, yid, y.data()) == NC_NOERR && !x.empty();
        // Closed before ok is tested, so both outcomes release the handle.
        nc_close(ncid);
        if (!ok) return false;
        extent.xmin = *std::min_element(x.begin(), x.end());
        extent.xmax = *std::max_element(x.begin(), x.end());
        extent.ymin = *std::min_element(y.begin(), y.end());
        extent.ymax = *std::max_element(y.begin(), y.end());
        return true;
    }

    // The floor: the stage columns of one triangle's corners read whole, as
    // plainly as netCDF allows.
    double readColumns(const std::string& path, size_t steps, size_t triangle)
    {
        int ncid = 0, stageid = 0, volumesid = 0;
        if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return -1.0;
        nc_inq_varid(ncid, "stage", &stageid);
        nc_inq_varid(ncid, "volumes", &volumesid);
        int corners[3] = {0, 0, 0};
        // Start and count of one row of volumes: triangle 7 gives start {7, 0} and count {1, 3},
        // its three corner point indices.
        size_t at[2] = {triangle, 0}, three[2] = {1, 3};
        if (nc_get_vara_int(ncid, volumesid, at, three, corners) != NC_NOERR) return -1.0;
        // Allocated before the clock starts. The corners overwrite one another in it, as only the
        // reading time matters.
        std::vector<float> column(steps);
        double start = now();
        for (int p : corners)
        {
            // Stage is indexed by step, then point. With 200 steps and corner 42 this reads
            // stage[0][42] to stage[199][42].
            size_t from[2] = {0, static_cast<size_t>(p)}, count[2] = {steps, 1};
            if (nc_get_vara_float(ncid, stageid, from, count, column.data()) != NC_NOERR) return -1.0;
        }
        double seconds = now() - start;
        nc_close(ncid);
        return seconds;
    }

    // The resident size of this process, in bytes.
    size_t residentBytes()
    {
        // Linux only; the result is 0 when the file cannot be opened or has no VmRSS line.
        FILE* status = std::fopen("/proc/self/status", "r");
        if (!status) return 0;
        char line[256];
        size_t kib = 0;
        while (std::fgets(line, sizeof(line), status))
            if (std::sscanf(line, "VmRSS: %zu kB", &kib) == 1) break;
        std::fclose(status);
        return kib * 1024;
    }

    // Sends one point as two plain values and several as two arrays, then reads the first output
    // in the matching form: a bool, or one flag per point, summed into inside. x and y must have
    // equal lengths. On false, inside keeps its earlier value.
    bool probe(osg::Sequence* sequence, const std::vector<double>& x, const std::vector<double>& y,
               size_t& inside)
    {
        osg::Parameters in, out;
        if (x.size() == 1)
        {
            in.push_back(new osg::DoubleValueObject("x", x[0]));
            in.push_back(new osg::DoubleValueObject("y", y[0]));
        }
        else
        {
            in.push_back(new osg::DoubleArray(x.begin(), x.end()));
            in.push_back(new osg::DoubleArray(y.begin(), y.end()));
        }
        if (!osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out) || out.size() != 5) return false;
        inside = 0;
        if (const osg::BoolValueObject* one = dynamic_cast<const osg::BoolValueObject*>(out[0].get()))
            inside = one->getValue();
        else if (const osg::UByteArray* many = dynamic_cast<const osg::UByteArray*>(out[0].get()))
            for (unsigned char flag : *many) inside += flag;
        return true;
    }
}

int main(int argc, char** argv)
{
    int runs = 5;
    std::string path;
    if (!readRunsAndModel(argc, argv, &runs, &path)) return 1;
    Extent extent;
    // The warm-up comes first, so the load timed below also reads from the page cache.
    if (!warmPageCache(path) || !readExtent(path, extent))
    {
        std::printf("%s: cannot read\n", path.c_str());
        return 1;
    }

    // Streamed: a long run's full scene would not fit, and the probe is
    // the same on both.
    double start = now();
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("stream");
    osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(path, options.get());
    double loadSeconds = now() - start;
    osg::Group* group = root.valid() ? root->asGroup() : 0;
    // The child count is tested before the sequence is looked up; a null here covers a failed load
    // as well as a scene of another shape.
    osg::Sequence* sequence = group && group->getNumChildren() == 2 ? KRMScene::getSequence(group) : 0;
    if (!sequence)
    {
        std::printf("%s: no model scene\n", path.c_str());
        return 1;
    }

    // Points inside the mesh's extent, others at every run.
    std::mt19937 random(17);
    // Fractions of the extent that keep off its border: for x from 0 to 1000, points fall between
    // 20 and 980. The extent is a bounding box, so a point can still miss an irregular mesh.
    std::uniform_real_distribution<double> u(0.02, 0.98);
    // Captures the generator by reference, so each call continues the random series and gives new
    // points.
    auto points = [&](size_t n, std::vector<double>& x, std::vector<double>& y) {
        x.clear();
        y.clear();
        for (size_t i = 0; i < n; ++i)
        {
            x.push_back(extent.xmin + u(random) * (extent.xmax - extent.xmin));
            y.push_back(extent.ymin + u(random) * (extent.ymax - extent.ymin));
        }
    };

    std::vector<double> x, y;
    size_t inside = 0;
    points(1, x, y);
    // Taken before the clock starts, so reading the process status is not counted in the first
    // probe's time.
    const size_t residentBefore = residentBytes();
    start = now();
    if (!probe(sequence, x, y, inside)) return 1;
    double firstSeconds = now() - start;
    const size_t firstGrowth = residentBytes() - residentBefore;

    // Larger than any real timing, so the first run replaces them.
    double oneBest = 1e30, manyBest = 1e30, singlesBest = 1e30, floorBest = 1e30;
    size_t manyInside = 0;
    // Both bounds are inclusive, hence the - 1: ten triangles give 0 to 9.
    std::uniform_int_distribution<size_t> anyTriangle(0, extent.triangles - 1);
    for (int run = 0; run < runs; ++run)
    {
        points(1, x, y);
        start = now();
        if (!probe(sequence, x, y, inside)) return 1;
        oneBest = std::min(oneBest, now() - start);

        points(MANY_POINTS, x, y);
        start = now();
        if (!probe(sequence, x, y, manyInside)) return 1;
        manyBest = std::min(manyBest, now() - start);

        // New points, so the single calls do not repeat those the batch call has just probed.
        points(MANY_POINTS, x, y);
        start = now();
        for (size_t i = 0; i < MANY_POINTS; ++i)
        {
            // Vectors of length one make probe take its single-value form. Building them is part
            // of the measured time.
            std::vector<double> px(1, x[i]), py(1, y[i]);
            if (!probe(sequence, px, py, inside)) return 1;
        }
        singlesBest = std::min(singlesBest, now() - start);

        // Only the column reads are in this figure; a negative value means the read failed.
        double floor = readColumns(path, extent.steps, anyTriangle(random));
        if (floor < 0.0) return 1;
        floorBest = std::min(floorBest, floor);
    }

    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("model %s: %zu points, %zu steps\n", path.c_str(), extent.points, extent.steps);
    std::printf("processors %ld\n", cores);
    std::printf("runs %d\n", runs);
    std::printf("load_streamed_seconds %.3f\n", loadSeconds);
    std::printf("first_probe_seconds %.4f\n", firstSeconds);
    std::printf("first_probe_resident_growth_bytes %zu\n", firstGrowth);
    std::printf("one_point_seconds %.4f\n", oneBest);
    std::printf("floor_three_columns_seconds %.4f\n", floorBest);
    std::printf("many_points_one_call_seconds %.4f\n", manyBest);
    // The count comes from the last run's batch alone, not from all runs.
    std::printf("many_points_inside %zu of %zu\n", manyInside, MANY_POINTS);
    // The total for all the single calls, not the time of one.
    std::printf("many_points_one_call_each_seconds %.4f\n", singlesBest);
    return 0;
}
