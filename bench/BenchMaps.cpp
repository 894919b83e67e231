// The whole-run maps of a streamed scene: how long its background pass
// takes against reading the stage variable alone with netCDF, and what the
// process holds while it runs and once the maps are there.
#include "BenchChild.h"
#include "KRMSceneLayout.h"
#include "ProcessStatus.h"
#include "UpdateClock.h"

#include <osg/Notify>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <netcdf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace
{
    typedef std::chrono::steady_clock Clock;

    // The stage, row by row into one buffer: the floor of any pass over it.
    bool readStage(const std::string& model, double* seconds, size_t* steps, FILE* result)
    {
        Clock::time_point start = Clock::now();
        int ncid = 0, varid = 0, dims[2] = {0, 0};
        size_t npoints = 0;
        if (nc_open(model.c_str(), NC_NOWRITE, &ncid) != NC_NOERR || nc_inq_varid(ncid, "stage", &varid) != NC_NOERR ||
            nc_inq_vardimid(ncid, varid, dims) != NC_NOERR || nc_inq_dimlen(ncid, dims[0], steps) != NC_NOERR ||
            nc_inq_dimlen(ncid, dims[1], &npoints) != NC_NOERR)
        {
            std::fprintf(result, "error %s: cannot read stage\n", model.c_str());
            return false;
        }
        std::unique_ptr<float[]> row(new (std::nothrow) float[npoints]);
        for (size_t t = 0; row && t < *steps; ++t)
        {
            size_t begin[2] = {t, 0}, count[2] = {1, npoints};
            if (nc_get_vara_float(ncid, varid, begin, count, row.get()) != NC_NOERR) break;
        }
        nc_close(ncid);
        *seconds = secondsSince(start);
        return row != nullptr;
    }

    // The plug-in's count of the steps shown and of those built while due
    // (its INFO line as the scene goes); other messages as they were.
    class StepCounter : public osg::NotifyHandler
    {
    public:
        long shown = -1, late = -1, ahead = -1, taken = -1;
        void notify(osg::NotifySeverity severity, const char* message) override
        {
            if (const char* line = std::strstr(message, "streamed steps: "))
            {
                std::sscanf(line, "streamed steps: %ld shown, %ld built while due, %ld built ahead, %ld", &shown, &late,
                            &ahead, &taken);
                return;
            }
            if (severity <= osg::WARN) std::fputs(message, stderr);
        }
    };

    bool hasMaps(osg::Sequence* sequence)
    {
        osg::UserDataContainer* container = sequence->getUserDataContainer();
        return container && container->getUserObject(KRMScene::ARRIVAL_TIME);
    }
}

int measureMaps(const std::string& model, FILE* result)
{
    double stageSeconds = 0.0;
    size_t steps = 0;
    if (!readStage(model, &stageSeconds, &steps, result)) return 1;

    osg::ref_ptr<StepCounter> counter = new StepCounter;
    osg::setNotifyHandler(counter.get());
    osg::setNotifyLevel(osg::INFO);
    osgDB::Registry* registry = osgDB::Registry::instance();
    registry->loadLibrary(registry->createLibraryNameForExtension("krm"));
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("stream");
    size_t before = readStatusBytes("VmRSS");
    osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(model, options.get());
    osg::Sequence* sequence = KRMScene::getSequence(node.get());
    if (!sequence)
    {
        std::fprintf(result, "error %s: not loaded\n", model.c_str());
        return 1;
    }
    const size_t open = readStatusBytes("VmRSS");

    // Frames as a viewer draws them, 100 a second, the sequence playing
    // (or paused on its first step, with KRM_BENCH_PAUSED set).
    UpdateClock clock;
    if (std::getenv("KRM_BENCH_PAUSED")) clock.show(node.get(), sequence, 0, 0.0);
    Clock::time_point start = Clock::now();
    double rangeSeconds = -1.0, mapsSeconds = -1.0;
    while (mapsSeconds < 0.0 && secondsSince(start) < 3600.0)
    {
        clock.frameAt(node.get(), secondsSince(start));
        bool provisional = true;
        if (rangeSeconds < 0.0 && sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional) && !provisional)
            rangeSeconds = secondsSince(start);
        // A plug-in without the maps ends with the range.
        bool progress = false;
        double share = 0.0;
        progress = sequence->getUserValue(KRMScene::MAPS_PROGRESS, share);
        if (hasMaps(sequence) || (!progress && rangeSeconds >= 0.0)) mapsSeconds = secondsSince(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(result, "stage_seconds %.6f\n", stageSeconds);
    std::fprintf(result, "range_seconds %.6f\n", rangeSeconds);
    std::fprintf(result, "maps_seconds %.6f\n", mapsSeconds);
    std::fprintf(result, "steps %zu\n", steps);
    std::fprintf(result, "rss_before %zu\n", before);
    std::fprintf(result, "rss_open %zu\n", open);
    std::fprintf(result, "rss_mapped %zu\n", readStatusBytes("VmRSS"));
    std::fprintf(result, "hwm %zu\n", readStatusBytes("VmHWM"));
    // The scene goes, and says how its steps were served.
    node = 0;
    std::fprintf(result, "steps_shown %ld\n", counter->shown);
    std::fprintf(result, "steps_late %ld\n", counter->late);
    std::fprintf(result, "rows_taken %ld\n", counter->taken);
    return 0;
}
