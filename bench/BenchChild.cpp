/*
 * Takes benchmark measurements of a scene loader and writes each figure as a "name value" line on
 * the stream it is given. A measurement loads its plug-ins first where it needs any, then notes
 * resident memory and the clock, does its work and reports while the results are still held, so
 * that the closing memory figures include them. Most of the loads share one timed read, while the
 * streamed load and the lock probe also play the steps through an update clock. A failure becomes
 * an "error" line and exit status 1. The peak memory figure covers the life of the process, so two
 * measurements in one process would spoil each other's.
 */
#include "BenchChild.h"
#include "KRMSceneLayout.h"
#include "UpdateClock.h"
#include "ProcessStatus.h"
#include "SceneBytes.h"

#include <osg/Group>
#include <osg/Node>
#include <osg/Notify>
#include <osg/Sequence>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <netcdf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Monotonic, so a change of the system time during a run cannot distort a duration.
    typedef std::chrono::steady_clock Clock;

    // Processor time of this process so far: user, and kernel (for this
    // load mostly the first touch of fresh pages).
    void cpuSeconds(double& user, double& system)
    {
        // Both times come as whole seconds plus microseconds: 2 s and 250000 us give 2.25.
        // RUSAGE_SELF adds up all threads of the process, so with several busy threads the sum can
        // exceed the wall-clock time.
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6;
        system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
    }

    // Keeps the processor times at construction and writes the growth since then. Construct it
    // right before the work; write() changes nothing, so a second call would report the longer
    // span from the same beginning.
    class CpuTimer
    {
    public:
        CpuTimer() { cpuSeconds(_user, _system); }
        void write(FILE* result) const
        {
            double user = 0, system = 0;
            cpuSeconds(user, system);
            std::fprintf(result, "user_seconds %.6f\nsystem_seconds %.6f\n", user - _user, system - _system);
        }
    private:
        double _user, _system;
    };

    // Plug-ins are loaded before the clock starts: their code is not what
    // is measured.
    void preloadPlugin(const std::string& extension)
    {
        // The registry turns the extension into the platform's library name. Once loaded, the
        // plug-in stays registered, so the timed read that follows finds it without opening the
        // library.
        osgDB::Registry* registry = osgDB::Registry::instance();
        registry->loadLibrary(registry->createLibraryNameForExtension(extension));
    }

    // The caller passes the resident size it read before its work, because that can't be recovered
    // later. Call this while the measured data is still alive, or rss_after would miss it. VmHWM
    // is the highest resident size since the process began, not since that first reading.
    void writeMemory(FILE* result, size_t before)
    {
        std::fprintf(result, "rss_before %zu\n", before);
        std::fprintf(result, "hwm %zu\n", readStatusBytes("VmHWM"));
        std::fprintf(result, "rss_after %zu\n", readStatusBytes("VmRSS"));
    }

    // Writes what the scene holds, as counted by describeScene. Call it after the time and memory
    // figures are written, so that walking the scene does not count in them.
    void writeScene(FILE* result, osg::Node& node)
    {
        SceneBytes scene = describeScene(node);
        std::fprintf(result, "scene_bytes %zu\n", scene.total);
        std::fprintf(result, "points %zu\n", scene.bed.points);
        std::fprintf(result, "triangles %zu\n", scene.bed.triangles);
        std::fprintf(result, "steps %zu\n", scene.steps.size());
        std::fprintf(result, "bed_bytes %zu\n", scene.bed.bytes);

        // The wettest step; with every triangle kept it is a fully wet one.
        size_t kept = 0, wetBytes = 0, wetPoints = 0, keptSum = 0;
        // One pass finds both the sum over all steps and the step with the most triangles. On a
        // tie the later step wins: 5, 9, 9, 2 gives a sum of 25 and the bytes and points of the
        // third step. Without steps all four figures are 0.
        for (const SurfaceBytes& step : scene.steps)
        {
            keptSum += step.triangles;
            if (step.triangles < kept) continue;
            kept = step.triangles;
            wetBytes = step.bytes;
            wetPoints = step.points;
        }
        std::fprintf(result, "kept_triangles %zu\n", keptSum);
        std::fprintf(result, "wettest_triangles %zu\n", kept);
        std::fprintf(result, "wettest_bytes %zu\n", wetBytes);
        std::fprintf(result, "wettest_points %zu\n", wetPoints);
    }

    // Turns a netCDF status into a yes or no and writes the error line itself, so that calls can
    // be chained with ||: the first failure stops the chain and leaves exactly one message, naming
    // the file, dimension or variable concerned.
    bool netcdfFailed(int status, const std::string& what, FILE* result)
    {
        if (status == NC_NOERR) return false;
        std::fprintf(result, "error %s: %s\n", what.c_str(), nc_strerror(status));
        return true;
    }
}

// Opening, look-ups, allocation, reading and closing all fall within the measured time. No value
// is used after it is read, so the result is the cost of input alone, against which a full load
// can be compared.
int measureFloor(const std::string& model, FILE* result)
{
    size_t before = readStatusBytes("VmRSS");
    CpuTimer cpu;
    Clock::time_point start = Clock::now();

    int ncid = 0;
    if (netcdfFailed(nc_open(model.c_str(), NC_NOWRITE, &ncid), model, result)) return 1;

    // The order matters: the lengths are taken out by position just after the loop.
    const char* dimensionNames[] = {"number_of_volumes", "number_of_vertices", "number_of_points", "number_of_timesteps"};
    size_t lengths[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
    {
        int dimid = 0;
        if (netcdfFailed(nc_inq_dimid(ncid, dimensionNames[i], &dimid), dimensionNames[i], result) ||
            netcdfFailed(nc_inq_dimlen(ncid, dimid, &lengths[i]), dimensionNames[i], result))
            return 1;
    }
    const size_t nvolumes = lengths[0], nvertices = lengths[1], npoints = lengths[2], ntimesteps = lengths[3];

    // Also used by position: 0 to 3 are the float arrays read whole, 4 the integer triangles'
    // corners, 5 the stage read by rows.
    const char* variableNames[] = {"x", "y", "z", "time", "volumes", "stage"};
    int varids[6];
    for (int i = 0; i < 6; ++i)
        if (netcdfFailed(nc_inq_varid(ncid, variableNames[i], &varids[i]), variableNames[i], result)) return 1;

    // The nothrow form gives null instead of an exception, so a model too large for memory ends in
    // an error line and status 1. The buffers live until the function returns, and so are still
    // resident when the memory is written.
    std::unique_ptr<float[]> x(new (std::nothrow) float[npoints]);
    std::unique_ptr<float[]> y(new (std::nothrow) float[npoints]);
    std::unique_ptr<float[]> z(new (std::nothrow) float[npoints]);
    std::unique_ptr<float[]> time(new (std::nothrow) float[ntimesteps]);
    std::unique_ptr<int[]> volumes(new (std::nothrow) int[nvolumes * nvertices]);
    std::unique_ptr<float[]> row(new (std::nothrow) float[npoints]);
    if (!x || !y || !z || !time || !volumes || !row)
    {
        std::fprintf(result, "error %s: not enough memory\n", model.c_str());
        return 1;
    }
    if (netcdfFailed(nc_get_var_float(ncid, varids[0], x.get()), "x", result) ||
        netcdfFailed(nc_get_var_float(ncid, varids[1], y.get()), "y", result) ||
        netcdfFailed(nc_get_var_float(ncid, varids[2], z.get()), "z", result) ||
        netcdfFailed(nc_get_var_float(ncid, varids[3], time.get()), "time", result) ||
        netcdfFailed(nc_get_var_int(ncid, varids[4], volumes.get()), "volumes", result))
        return 1;
    // Each pass overwrites the same row, so memory for the stage stays at npoints floats however
    // many steps there are. For t = 2 the start is {2, 0} and the count {1, npoints}: one time
    // step, all points. The inner start hides the clock's start only within this loop.
    for (size_t t = 0; t < ntimesteps; ++t)
    {
        size_t start[2] = {t, 0};
        size_t count[2] = {1, npoints};
        ptrdiff_t stride[2] = {1, 1};
        if (netcdfFailed(nc_get_vars_float(ncid, varids[5], start, count, stride, row.get()), "stage", result))
            return 1;
    }
    nc_close(ncid);

    std::fprintf(result, "seconds %.6f\n", secondsSince(start));
    cpu.write(result);
    writeMemory(result, before);
    return 0;
}

// The wall-clock figure includes the bookkeeping of the block list, which is tiny beside the
// writing. A size of 0 skips the loop and reports an almost empty run.
int measureFill(size_t bytes, FILE* result)
{
    // 16 MiB. A request of 40 MiB becomes blocks of 16, 16 and 8 MiB, the last cut short by the
    // min below.
    const size_t BLOCK = 16 << 20;
    std::vector<char*> blocks;
    size_t before = readStatusBytes("VmRSS");
    CpuTimer cpu;
    Clock::time_point start = Clock::now();
    for (size_t done = 0; done < bytes; done += BLOCK)
    {
        size_t size = std::min(BLOCK, bytes - done);
        char* block = static_cast<char*>(std::malloc(size));
        if (!block)
        {
            std::fprintf(result, "error not enough memory\n");
            return 1;
        }
        // Writing is what makes the kernel supply the pages; malloc alone may only reserve
        // addresses. The blocks are kept, not freed, so each one needs fresh memory and all of
        // them are resident when writeMemory runs.
        std::memset(block, 1, size);
        blocks.push_back(block);
    }
    std::fprintf(result, "seconds %.6f\n", secondsSince(start));
    cpu.write(result);
    writeMemory(result, before);
    return 0;
}

namespace
{
    // One timed read through the registry, its processor time, memory and
    // the scene it gave; the plug-ins it needs are loaded beforehand.
    int measureRead(const std::string& path, FILE* result)
    {
        // The starting values are taken in this order so that the clock starts last, right before
        // the read. The elapsed time is fixed straight after it, before the check and the output.
        // The node holds the scene until the function returns, so rss_after includes it.
        size_t before = readStatusBytes("VmRSS");
        CpuTimer cpu;
        Clock::time_point start = Clock::now();
        osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(path);
        double seconds = secondsSince(start);
        if (!node)
        {
            std::fprintf(result, "error %s: not loaded\n", path.c_str());
            return 1;
        }
        std::fprintf(result, "seconds %.6f\n", seconds);
        cpu.write(result);
        writeMemory(result, before);
        writeScene(result, *node);
        return 0;
    }
}

int measureLoad(const std::string& model, FILE* result)
{
    preloadPlugin("krm");
    return measureRead(model, result);
}

int writeOsgb(const std::string& model, const std::string& osgb, FILE* result)
{
    // Both plug-ins are needed, one to read the model and one to write the result. The clock
    // starts only after the model is loaded, so the seconds are those of writing alone.
    preloadPlugin("krm");
    preloadPlugin("osgb");
    osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(model);
    if (!node)
    {
        std::fprintf(result, "error %s: not loaded\n", model.c_str());
        return 1;
    }
    Clock::time_point start = Clock::now();
    if (!osgDB::writeNodeFile(*node, osgb))
    {
        std::fprintf(result, "error %s: not written\n", osgb.c_str());
        return 1;
    }
    std::fprintf(result, "seconds %.6f\n", secondsSince(start));
    struct stat info;
    // The size is left out if the file can't be examined; ChildResult::number() then gives 0 for
    // it.
    if (stat(osgb.c_str(), &info) == 0) std::fprintf(result, "file_bytes %lld\n", static_cast<long long>(info.st_size));
    return 0;
}

int measureStream(const std::string& model, FILE* result)
{
    preloadPlugin("krm");
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("stream");
    // Options passed to a read stand in for the registry's own, so the registry's string is
    // carried over behind the word "stream". With "a b" set there, the plug-in gets "stream a b".
    if (const osgDB::Options* given = osgDB::Registry::instance()->getOptions())
        options->setOptionString("stream " + given->getOptionString());
    size_t before = readStatusBytes("VmRSS");
    Clock::time_point start = Clock::now();
    osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(model, options.get());
    double seconds = secondsSince(start);
    osg::Group* root = node.valid() ? node->asGroup() : 0;
    // A streamed scene is accepted only if its root is a group with exactly two children. The
    // tests run from left to right, so a failed load ends as a null sequence and is reported
    // below.
    osg::Sequence* sequence = root && root->getNumChildren() == 2 ? KRMScene::getSequence(root) : 0;
    if (!sequence)
    {
        std::fprintf(result, "error %s: not loaded\n", model.c_str());
        return 1;
    }
    // The opening time and rss_open are written before any step is shown, which separates the cost
    // of opening from that of playing. The hwm further down covers both.
    std::fprintf(result, "seconds %.6f\n", seconds);
    std::fprintf(result, "rss_before %zu\n", before);
    std::fprintf(result, "rss_open %zu\n", readStatusBytes("VmRSS"));

    // Every step shown once, in order, as the update traversal of a viewer
    // that draws each one; the geometries' GL buffers are not in this figure.
    Clock::time_point played = Clock::now();
    UpdateClock().showEveryStep(node.get(), sequence, 0.1);
    std::fprintf(result, "play_seconds %.6f\n", secondsSince(played));
    std::fprintf(result, "steps %u\n", sequence->getNumChildren());
    std::fprintf(result, "rss_played %zu\n", readStatusBytes("VmRSS"));
    std::fprintf(result, "hwm %zu\n", readStatusBytes("VmHWM"));
    return 0;
}

int measureOsgbLoad(const std::string& osgb, FILE* result)
{
    preloadPlugin("osgb");
    // The binary format restores objects through wrapper classes kept in a library of their own;
    // loading it here keeps that out of the measured read.
    preloadPlugin("serializers_osg");
    return measureRead(osgb, result);
}

namespace
{
    class SilentNotify : public osg::NotifyHandler
    {
    public:
        virtual void notify(osg::NotifySeverity, const char*) {}
    };

    // Asks the plug-in again and again for a folder named like a model: it
    // refuses it with a message, which it writes under its netCDF lock. How
    // long one such call takes is how long the plug-in's lock kept another
    // client waiting; the longest since the last take() is the figure.
    class LockProbe
    {
    public:
        // The thread starts in the constructor's body, when all the members it uses are set. The
        // plug-in is held by a plain pointer and must outlive the probe.
        LockProbe(osgDB::ReaderWriter* plugin, const std::string& folder):
            _plugin(plugin), _folder(folder), _stop(false), _longest(0)
        {
            _thread = std::thread(&LockProbe::run, this);
        }

        // The flag has to be set before the join, or the loop would never end. The join waits for
        // the call in progress, so no thread touches the members once they are destroyed.
        ~LockProbe()
        {
            _stop = true;
            _thread.join();
        }

        // Reads and clears in one atomic step, so no maximum is lost between the two. 2500000 ns
        // comes back as 0.0025 s. A call still running at this moment counts in the next interval,
        // with its whole duration.
        double take() { return _longest.exchange(0) * 1e-9; }

    private:
        void run()
        {
            while (!_stop)
            {
                Clock::time_point start = Clock::now();
                _plugin->readNode(_folder, 0);
                long long waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
                long long longest = _longest.load();
                // Raises the maximum without a lock. If take() clears it in between, the exchange
                // fails and reloads longest: with 5 stored and 7 waited, a clearing makes it 0,
                // and the next round stores 7.
                while (waited > longest && !_longest.compare_exchange_weak(longest, waited)) {}
                // A short pause, so that the probe does not ask for the lock without a break and
                // hold up the loads it is watching.
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }

        osgDB::ReaderWriter* _plugin;
        std::string _folder;
        std::atomic<bool> _stop;
        std::atomic<long long> _longest;
        std::thread _thread;
    };

    osg::Sequence* sequenceOf(osg::Node* node)
    {
        osg::Group* root = node ? node->asGroup() : 0;
        return root && root->getNumChildren() == 2 ? KRMScene::getSequence(root) : 0;
    }
}

int measureLock(const std::string& model, FILE* result)
{
    preloadPlugin("krm");
    osgDB::ReaderWriter* plugin = osgDB::Registry::instance()->getReaderWriterForExtension("krm");
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folderName[] = "/tmp/krmlock.XXXXXX";
    if (!plugin || !mkdtemp(folderName))
    {
        std::fprintf(result, "error no plug-in or no folder for the probe\n");
        return 1;
    }
    const std::string folder = std::string(folderName) + "/probe.krm";
    mkdir(folder.c_str(), 0700);
    // Each refused call produces a message; without this handler the output would be flooded. It
    // replaces the handler for the whole process.
    osg::setNotifyHandler(new SilentNotify);

    int status = 0;
    {
        // The block ends the probe, and with it its thread, before the folder it asks for is
        // removed.
        LockProbe probe(plugin, folder);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The longest call with no load running: the baseline for the other lock figures.
        std::fprintf(result, "lock_idle %.6f\n", probe.take());

        // Loaded in full.
        Clock::time_point start = Clock::now();
        osg::ref_ptr<osg::Node> full = osgDB::readRefNodeFile(model);
        std::fprintf(result, "load_seconds %.6f\nlock_load %.6f\n", secondsSince(start), probe.take());
        const bool loadedFull = full.valid();
        // Frees the full scene before the streamed load; the take() that follows discards waits
        // from that time.
        full = 0;

        // Streamed: the load, then every step shown once by an update
        // traversal, each after the one before was built.
        probe.take();
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options("stream");
        start = Clock::now();
        osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(model, options.get());
        std::fprintf(result, "open_seconds %.6f\nlock_open %.6f\n", secondsSince(start), probe.take());
        osg::Sequence* sequence = sequenceOf(node.get());
        if (!loadedFull || !sequence) status = 1;
        if (sequence)
        {
            UpdateClock clock;
            double longestStep = 0.0;
            start = Clock::now();
            for (unsigned int t = 0; t < sequence->getNumChildren(); ++t)
            {
                clock.show(node.get(), sequence, t, 0.0);
                // Taking after each step clears the maximum, so each value belongs to one step,
                // and the largest of them is reported.
                longestStep = std::max(longestStep, probe.take());
            }
            std::fprintf(result, "play_seconds %.6f\nsteps %u\nlock_step %.6f\n", secondsSince(start),
                         sequence->getNumChildren(), longestStep);
        }
    }
    rmdir(folder.c_str());
    rmdir(folderName);
    // Figures already written stay in the results; the error line marks the run as failed.
    if (status != 0) std::fprintf(result, "error %s: not loaded\n", model.c_str());
    return status;
}
