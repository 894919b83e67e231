// Measures loading KRM model files: the bare netCDF read (the floor), the
// load through the registry, the memory it takes against what the scene
// holds, and the same scene in the library's binary format. Every figure is
// taken in a fresh child process; times are the best of the runs.
#include "BenchChild.h"
#include "BenchReport.h"
#include "ChildProcess.h"
#include "PageCache.h"

#include <osgDB/Options>
#include <osgDB/Registry>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Passed to markdownReport, which picks the model nearest to this many points for its targets.
    const size_t REFERENCE_POINTS = 1000000;

    void usage(const char* program)
    {
        std::printf("Usage: %s [options] model.krm ...\n"
                    "  --runs N         timed runs per figure, the best one counts (default 3)\n"
                    "  --markdown FILE  write the tables in markdown\n"
                    "  --data FILE      write the plot's columns\n"
                    "  --no-osgb        skip the binary-format comparison\n"
                    "  --options TEXT   the plug-in's option string for every load (e.g. threads=1)\n"
                    "  --stream         measure streamed loads instead: open time, memory once every step was shown\n"
                    "  --lock           measure instead how long the plug-in's lock keeps another client waiting\n"
                    "  --maps           measure instead a streamed scene's pass that makes the whole-run maps\n"
                    "  --keep-osgb      keep the .osgb files beside the models\n",
                    program);
    }

    // The part after the last slash: "data/river.krm" gives "river.krm", and a path without a
    // slash comes back whole.
    std::string baseName(const std::string& path)
    {
        size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    // A dot counts only after the last slash: "data/river.krm" becomes "data/river", while
    // "runs.d/river" stays as it is because its dot belongs to the directory.
    std::string withoutExtension(const std::string& path)
    {
        size_t dot = path.find_last_of('.');
        size_t slash = path.find_last_of('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
        return path.substr(0, dot);
    }

    // Runs one measurement `runs` times; false (with a message) when a run fails.
    bool measure(const std::vector<std::string>& arguments, int runs, std::vector<ChildResult>& results)
    {
        // Callers use one vector for several measurements in turn, so whatever they need from the
        // previous one must be copied out before the next call.
        results.clear();
        for (int run = 0; run < runs; ++run)
        {
            ChildResult result = runChild(arguments);
            if (!result.ok())
            {
                // arguments[0] is "--child" and arguments[1] the name of the measurement, so every
                // caller has to pass at least these two.
                std::fprintf(stderr, "benchKRM %s: %s\n", arguments[1].c_str(), result.error().c_str());
                return false;
            }
            results.push_back(result);
        }
        return true;
    }

    // Needs at least one result, since it starts from the first. main holds runs to 1 or more, and
    // a successful measure() returns that many.
    double best(const std::vector<ChildResult>& results, const char* name)
    {
        double value = results.front().number(name);
        for (const ChildResult& result : results) value = std::min(value, result.number(name));
        return value;
    }

    // Starts from 0, so a figure of -1, as a child reports for a count it did not get, comes out
    // as 0 instead of wrapping around in size_t. The cast cuts off fractions, which makes this fit
    // for bytes and counts but not for seconds.
    size_t worst(const std::vector<ChildResult>& results, const char* name)
    {
        double value = 0;
        for (const ChildResult& result : results) value = std::max(value, result.number(name));
        return static_cast<size_t>(value);
    }

    size_t size(const ChildResult& result, const char* name) { return static_cast<size_t>(result.number(name)); }

    // Fills the figures of one model in a fixed order: floor, load, fill, then the binary format.
    // Fill depends on the scene size that load reports, and loading the .osgb depends on the file
    // written just before. At the first failure it returns false with the figures partly filled.
    bool benchModel(const std::string& model, int runs, bool osgb, bool keepOsgb, ModelFigures& figures)
    {
        figures.name = baseName(withoutExtension(model));
        // Without this the first timed run would also pay for the disk, and the floor, which runs
        // first, would look slow against the load.
        if (!warmPageCache(model))
        {
            std::fprintf(stderr, "benchKRM: cannot read %s: %s\n", model.c_str(), std::strerror(errno));
            return false;
        }

        std::vector<ChildResult> results;
        // The floor reads a .krm file's variables: a mesh file of another
        // layout has none (bench/run-mesh-bench.sh pairs the two).
        const bool krm = model.size() > 4 && model.compare(model.size() - 4, 4, ".krm") == 0;
        // For a file with another ending the floor is not measured and stays 0.
        if (krm && !measure({"--child", "floor", model}, runs, results)) return false;
        figures.floorSeconds = krm ? best(results, "seconds") : 0.0;

        if (!measure({"--child", "load", model}, runs, results)) return false;
        figures.loadSeconds = best(results, "seconds");
        // The start is the first run's and the peak the highest of all runs, so loadGrowth() leans
        // to the high side: a start of 50 MiB with peaks of 200 and 210 MiB gives 160 MiB.
        figures.loadBefore = size(results.front(), "rss_before");
        figures.loadPeak = worst(results, "hwm");
        figures.loadAfter = worst(results, "rss_after");
        // Refers into results, which the fill measurement below clears. Everything taken from
        // scene has to be read before that call.
        const ChildResult& scene = results.front();
        figures.points = size(scene, "points");
        figures.triangles = size(scene, "triangles");
        figures.steps = size(scene, "steps");
        figures.keptTriangles = size(scene, "kept_triangles");
        figures.sceneBytes = size(scene, "scene_bytes");
        figures.bedBytes = size(scene, "bed_bytes");
        figures.wettestTriangles = size(scene, "wettest_triangles");
        figures.wettestBytes = size(scene, "wettest_bytes");
        figures.wettestPoints = size(scene, "wettest_points");
        // Each minimum is found on its own, so wall, user and system time may come from different
        // runs and need not add up.
        figures.loadUserSeconds = best(results, "user_seconds");
        figures.loadSystemSeconds = best(results, "system_seconds");

        // The size travels as decimal text, which the child turns back into a number with
        // strtoull.
        if (!measure({"--child", "fill", std::to_string(figures.sceneBytes)}, runs, results)) return false;
        figures.fillSeconds = best(results, "seconds");
        std::printf("%s: floor %.3f s, fill %.3f s, load %.3f s, scene %.1f MiB, load peak growth %.1f MiB\n",
                    figures.name.c_str(), figures.floorSeconds, figures.fillSeconds, figures.loadSeconds,
                    figures.sceneBytes / 1048576.0, figures.loadGrowth() / 1048576.0);
        // Shows the line at once even when standard output goes to a file or pipe, since the next
        // measurements may take long.
        std::fflush(stdout);

        if (!osgb) return true;
        std::string osgbPath = withoutExtension(model) + ".osgb";
        // Written only once: the write time is a single figure, not the best of several runs.
        if (!measure({"--child", "osgb-write", model, osgbPath}, 1, results)) return false;
        figures.osgbWriteSeconds = results.front().number("seconds");
        figures.osgbFileBytes = size(results.front(), "file_bytes");
        // The outcome is kept rather than returned at once, so that the .osgb file is removed
        // after a failed load as well. The && skips the load when the file cannot be read.
        bool loaded = warmPageCache(osgbPath) && measure({"--child", "osgb-load", osgbPath}, runs, results);
        if (!keepOsgb) std::remove(osgbPath.c_str());
        if (!loaded) return false;
        // Set only once the file has been written and loaded, so a true value means that the osgb
        // figures below get filled in.
        figures.haveOsgb = true;
        figures.osgbLoadSeconds = best(results, "seconds");
        figures.osgbBefore = size(results.front(), "rss_before");
        figures.osgbPeak = worst(results, "hwm");
        figures.osgbSceneBytes = size(results.front(), "scene_bytes");
        std::printf("%s: .osgb write %.3f s, load %.3f s, load peak growth %.1f MiB\n", figures.name.c_str(),
                    figures.osgbWriteSeconds, figures.osgbLoadSeconds, figures.osgbGrowth() / 1048576.0);
        // A difference is only reported. The two load times then compare scenes of unequal size,
        // but the run still counts as good.
        if (figures.osgbSceneBytes != figures.sceneBytes)
            std::printf("%s: the .osgb scene holds %zu bytes of arrays, the loaded one %zu\n", figures.name.c_str(),
                        figures.osgbSceneBytes, figures.sceneBytes);
        std::fflush(stdout);
        return true;
    }

    // Streamed loads of one model; one line of figures on standard output.
    // One measurement of a model whose file is first read into the page cache.
    bool measureWarm(const char* mode, const std::string& model, int runs, std::vector<ChildResult>& results)
    {
        // errno is read straight after the failure, before another library call can change it.
        if (!warmPageCache(model))
        {
            std::fprintf(stderr, "benchKRM: cannot read %s: %s\n", model.c_str(), std::strerror(errno));
            return false;
        }
        return measure({"--child", mode, model}, runs, results);
    }

    // Prints the best times and the highest memory figures. The step count comes from the first
    // run, as all runs load the same model.
    bool benchStream(const std::string& model, int runs)
    {
        std::vector<ChildResult> results;
        if (!measureWarm("stream", model, runs, results)) return false;
        const double mib = 1048576.0;
        std::printf("%s: stream steps %zu open %.3f s resident_open %.1f MiB resident_played %.1f MiB "
                    "peak %.1f MiB play %.3f s\n",
                    baseName(withoutExtension(model)).c_str(), size(results.front(), "steps"),
                    best(results, "seconds"), worst(results, "rss_open") / mib, worst(results, "rss_played") / mib,
                    worst(results, "hwm") / mib, best(results, "play_seconds"));
        std::fflush(stdout);
        return true;
    }

    // The longest waits on the plug-in's lock; one line of figures, the
    // worst of the runs for the waits and the best for the times.
    bool benchLock(const std::string& model, int runs)
    {
        std::vector<ChildResult> results;
        if (!measureWarm("lock", model, runs, results)) return false;
        // The maxima are kept here as doubles because worst() returns whole numbers: a wait of
        // 0.25 s would come out as 0.
        double idle = 0, load = 0, open = 0, step = 0;
        for (const ChildResult& result : results)
        {
            idle = std::max(idle, result.number("lock_idle"));
            load = std::max(load, result.number("lock_load"));
            open = std::max(open, result.number("lock_open"));
            step = std::max(step, result.number("lock_step"));
        }
        // Each time is followed by the longest wait during it: load with lock_load, open with
        // lock_open, play with lock_step. Idle stands alone, as the wait with which the others can
        // be compared.
        std::printf("%s: lock steps %zu idle %.6f s load %.3f s held %.6f s open %.3f s held %.6f s "
                    "play %.3f s step_held %.6f s\n",
                    baseName(withoutExtension(model)).c_str(), size(results.front(), "steps"), idle,
                    best(results, "load_seconds"), load, best(results, "open_seconds"), open,
                    best(results, "play_seconds"), step);
        std::fflush(stdout);
        return true;
    }

    // The streamed scene's pass with the maps; one line of figures, the best
    // of the runs for the times and the worst for memory.
    bool benchMaps(const std::string& model, int runs)
    {
        std::vector<ChildResult> results;
        if (!measureWarm("maps", model, runs, results)) return false;
        const double mib = 1048576.0;
        // The three counts go through worst(), so a run that reports -1 for them prints as 0 here.
        std::printf("%s: maps steps %zu stage_read %.3f s range_done %.3f s maps_done %.3f s resident_open %.1f MiB "
                    "resident_mapped %.1f MiB peak %.1f MiB shown %zu built_late %zu rows_taken %zu\n",
                    baseName(withoutExtension(model)).c_str(), size(results.front(), "steps"),
                    best(results, "stage_seconds"), best(results, "range_seconds"), best(results, "maps_seconds"),
                    worst(results, "rss_open") / mib, worst(results, "rss_mapped") / mib, worst(results, "hwm") / mib,
                    worst(results, "steps_shown"), worst(results, "steps_late"), worst(results, "rows_taken"));
        std::fflush(stdout);
        return true;
    }

    // Replaces the file's contents. Failure to open, write or flush ends in the same message and
    // false.
    bool writeFile(const std::string& path, const std::string& text)
    {
        std::ofstream out(path.c_str());
        out << text;
        // Closed before the test, since text still in the buffer is written only now and a full
        // disk may show up only at this point.
        out.close();
        if (out) return true;
        std::fprintf(stderr, "benchKRM: cannot write %s\n", path.c_str());
        return false;
    }

    // The child's side of runChild: argv holds the program, "--child", the measurement's name and
    // its arguments, so one argument makes argc 4 and two make it 5. The status that the
    // measurement returns becomes the exit status.
    int runChildMode(int argc, char** argv)
    {
        // Fails when descriptor 3 is not open, as when --child is typed by hand in a shell; with
        // nowhere to report to, the process ends with 2.
        FILE* result = fdopen(RESULT_FD, "w");
        if (!result) return 2;
        std::string mode = argc > 2 ? argv[2] : "";
        // The parent's --options text arrives through the environment, and must be installed
        // before the measurement below starts loading.
        if (const char* options = std::getenv("KRM_BENCH_OPTIONS"))
            osgDB::Registry::instance()->setOptions(new osgDB::Options(options));
        // Stays 2 when no branch matches.
        int status = 2;
        // Name and argument count are tested together, so a known measurement with the wrong
        // number of arguments also ends in the "unknown measurement" line.
        if (mode == "floor" && argc == 4) status = measureFloor(argv[3], result);
        else if (mode == "fill" && argc == 4) status = measureFill(std::strtoull(argv[3], 0, 10), result);
        else if (mode == "load" && argc == 4) status = measureLoad(argv[3], result);
        else if (mode == "stream" && argc == 4) status = measureStream(argv[3], result);
        else if (mode == "lock" && argc == 4) status = measureLock(argv[3], result);
        else if (mode == "maps" && argc == 4) status = measureMaps(argv[3], result);
        else if (mode == "osgb-write" && argc == 5) status = writeOsgb(argv[3], argv[4], result);
        else if (mode == "osgb-load" && argc == 4) status = measureOsgbLoad(argv[3], result);
        else std::fprintf(result, "error unknown measurement %s\n", mode.c_str());
        // _exit does not flush stdio buffers, so without this the figures still held in result
        // would be lost.
        std::fflush(result);
        std::fflush(stdout);
        // The scene is not torn down: freeing it is no part of the figures.
        _exit(status);
    }
}

int main(int argc, char** argv)
{
    // Comes before the options are parsed: the loop below would refuse --child as unknown, and a
    // child must not start measurements of its own.
    if (argc > 1 && std::string(argv[1]) == "--child") return runChildMode(argc, argv);

    int runs = 3;
    bool osgb = true, keepOsgb = false, stream = false, lock = false, maps = false;
    std::string markdownPath, dataPath;
    std::vector<std::string> models;
    // An option that takes a value matches only if another argument follows. A trailing "--runs"
    // therefore reaches the branch for unknown options and stops the program, instead of being
    // taken for a model.
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
        {
            usage(argv[0]);
            return 0;
        }
        else if (arg == "--runs" && i + 1 < argc)
        {
            // atoi gives 0 for text that is no number, which the range check then refuses along
            // with 0 and negative counts.
            runs = std::atoi(argv[++i]);
            if (runs < 1 || runs > 100)
            {
                std::fprintf(stderr, "benchKRM: --runs takes 1 to 100\n");
                return 1;
            }
        }
        else if (arg == "--markdown" && i + 1 < argc) markdownPath = argv[++i];
        else if (arg == "--data" && i + 1 < argc) dataPath = argv[++i];
        else if (arg == "--no-osgb") osgb = false;
        else if (arg == "--stream") stream = true;
        else if (arg == "--lock") lock = true;
        else if (arg == "--maps") maps = true;
        else if (arg == "--options" && i + 1 < argc) setenv("KRM_BENCH_OPTIONS", argv[++i], 1);
        else if (arg == "--keep-osgb") keepOsgb = true;
        else if (!arg.empty() && arg[0] == '-')
        {
            std::fprintf(stderr, "benchKRM: unknown option %s\n", arg.c_str());
            usage(argv[0]);
            return 1;
        }
        else models.push_back(arg);
    }
    if (models.empty())
    {
        usage(argv[0]);
        return 1;
    }

    // The children find the plug-in of this build tree unless told otherwise.
    setenv("OSG_LIBRARY_PATH", KRM_BUILD_LIBRARY_DIR, 0);

    // The three special modes replace the normal benchmark, and the first that applies wins in the
    // order maps, lock, stream. They end here in main, so --markdown, --data and --no-osgb have no
    // effect with them.
    if (maps)
    {
        for (const std::string& model : models)
            if (!benchMaps(model, runs)) return 1;
        return 0;
    }

    if (lock)
    {
        for (const std::string& model : models)
            if (!benchLock(model, runs)) return 1;
        return 0;
    }

    if (stream)
    {
        // Stops at the first model that fails; the lines of the models before it have already been
        // printed.
        for (const std::string& model : models)
            if (!benchStream(model, runs)) return 1;
        return 0;
    }

    std::vector<ModelFigures> figures;
    for (const std::string& model : models)
    {
        ModelFigures modelFigures;
        // One failing model ends the program before any report is made, so the tables cover either
        // all the models or none.
        if (!benchModel(model, runs, osgb, keepOsgb, modelFigures)) return 1;
        figures.push_back(modelFigures);
    }

    // Built once and used twice, so that the printed tables and the markdown file are the same
    // text.
    std::string report = markdownReport(figures, REFERENCE_POINTS);
    std::printf("\n%s", report.c_str());
    // Files are written after the report has been printed, so a path that cannot be written does
    // not cost the figures. If the markdown file fails, the plot's columns are not written either.
    if (!markdownPath.empty() && !writeFile(markdownPath, report)) return 1;
    if (!dataPath.empty() && !writeFile(dataPath, plotData(figures))) return 1;
    return 0;
}
