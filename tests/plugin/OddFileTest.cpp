// Paths that are no regular file, and loads that run out of memory: each is
// refused with a message, and the program that asked goes on; a face file's
// figure counts its faces' maps.
#include "KRMMemory.h"
#include "MeshFileWriter.h"
#include "TestSupport.h"

#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    const size_t MIB = 1024 * 1024;

    struct Refusal
    {
        bool loaded = false;
        std::vector<std::string> warnings;   // the plug-in's, not the registry's
        std::vector<std::string> notices;
    };

    Refusal loadThroughRegistry(const std::string& path, const std::string& optionString = "")
    {
        Refusal result;
        QuietLoad load = loadQuietly(path, optionString);
        result.loaded = load.node.valid();
        result.warnings = load.pluginWarnings();
        result.notices = load.notices;
        return result;
    }

    KRMModel wetGrid(int n, int steps)
    {
        return gridModel(n, n, 0.0f, std::vector<std::vector<float> >(steps, std::vector<float>(n * n, 1.0f)));
    }
}

namespace
{
    // Loads the model in a child whose address space may grow by headroom
    // only, and gives the child's first warning (its first notice when it
    // is to load); the test fails when the child dies or does otherwise.
    std::string loadInChild(const std::string& path, const char* options, size_t headroom, bool loads,
                            const std::string& report)
    {
        fflush(0);
        pid_t child = fork();
        if (child < 0) ADD_FAILURE() << "fork failed";
        if (child == 0)
        {
            std::ifstream status("/proc/self/status");
            std::string line;
            size_t used = 0;
            while (std::getline(status, line))
                if (line.compare(0, 7, "VmSize:") == 0) used = std::stoul(line.substr(7)) * 1024;
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = used + headroom;
            setrlimit(RLIMIT_AS, &limit);
            Refusal load = loadThroughRegistry(path, options);
            std::ofstream out(report.c_str());
            for (const std::string& warning : loads ? load.notices : load.warnings) out << warning << "\n";
            out.close();
            _exit(load.loaded == loads ? 0 : 3);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return std::string();
        if (!WIFEXITED(status))
        {
            ADD_FAILURE() << "the child died of signal " << WTERMSIG(status);
            return std::string();
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << (loads ? "the model was refused" : "the model loaded although memory was short");
        std::ifstream in(report.c_str());
        std::string warning;
        std::getline(in, warning);
        return warning;
    }
}

TEST(OddFileTest, OnlyRegularFilesReachNetcdf)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), wetGrid(3, 2));
    ASSERT_EQ(mkfifo(dir.path("pipe.krm").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.path("folder.krm").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.path("pipe.krm").c_str(), dir.path("pipelink.krm").c_str()), 0);
    ASSERT_EQ(symlink(dir.path("model.krm").c_str(), dir.path("modellink.krm").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", dir.path("null.krm").c_str()), 0);

    struct Case { const char* name; const char* kind; };
    // A pipe would block netCDF's open() for ever, so this would hang.
    for (const Case& c : {Case{"pipe.krm", "is a named pipe"}, Case{"pipelink.krm", "is a named pipe"},
                          Case{"folder.krm", "is a directory"}, Case{"null.krm", "is a character device"}})
    {
        Refusal load = loadThroughRegistry(dir.path(c.name));
        EXPECT_FALSE(load.loaded) << c.name;
        ASSERT_EQ(load.warnings.size(), 1u) << c.name;
        EXPECT_EQ(load.warnings[0], dir.path(c.name) + ": " + c.kind + ", not a model file");
    }

    Refusal link = loadThroughRegistry(dir.path("modellink.krm"));
    EXPECT_TRUE(link.loaded) << "a link to a model is followed";
    EXPECT_TRUE(link.warnings.empty());
}

// In a child with an address-space limit: the load is refused with what it
// needs and what there is, and the child goes on to exit normally; or, when
// its steps fit one at a time, it is streamed and says so.
TEST(OddFileTest, RunningOutOfMemoryIsARefusalNotACrash)
{
    KRM_SKIP_WHEN_SANITIZED("the sanitizers' shadow memory does not fit under an address-space limit");
    TempDir dir;
    // 90 000 points, fully wet: each step holds 1 MB of vertices that the
    // estimate counts and 4 MB of triangles that it cannot know in advance.
    const std::string path = dir.path("model.krm");
    writeModelOrFail(path, wetGrid(300, 40));
    const std::string pluginName = osgDB::Registry::instance()->createLibraryNameForExtension("krm");
    ASSERT_NE(osgDB::Registry::instance()->loadLibrary(pluginName), osgDB::Registry::NOT_LOADED);

    // Loaded in full the model does not fit in 120 MiB; its steps one by
    // one do, and a model of more than a quarter of what is free streams.
    struct Case { const char* name; const char* options; size_t headroom; bool loads; const char* message; };
    for (const Case& c : {Case{"estimate", "", 20 * MIB, false, "MiB to load, more than the"},
                          Case{"allocation", "full", 120 * MIB, false,
                               "not enough memory to load the model: it needs at least"},
                          Case{"streamed", "", 120 * MIB, true, "each step is read when it is shown"}})
    {
        SCOPED_TRACE(c.name);
        std::string warning = loadInChild(path, c.options, c.headroom, c.loads, dir.path(std::string(c.name) + ".txt"));
        EXPECT_EQ(warning.find(path + ": "), 0u) << warning;
        EXPECT_NE(warning.find(c.message), std::string::npos) << warning;
        EXPECT_NE(warning.find("MiB"), std::string::npos) << warning;
    }
}

// A small model refused for memory gives its figures in KiB, not "0 MiB".
TEST(OddFileTest, ASmallModelsRefusalGivesItsRealFigure)
{
    KRM_SKIP_WHEN_SANITIZED("the sanitizers' shadow memory does not fit under an address-space limit");
    TempDir dir;
    // 1 600 points and 34 steps: at least 967 KiB in full. Compact, a stage
    // a step in place of its vertices and x and y once: 70 steps take
    // 960 KiB (1822 KiB in full).
    const std::string pluginName = osgDB::Registry::instance()->createLibraryNameForExtension("krm");
    ASSERT_NE(osgDB::Registry::instance()->loadLibrary(pluginName), osgDB::Registry::NOT_LOADED);
    struct Case { int steps; const char* options; const char* needs; };
    for (const Case& c : {Case{34, "full", "967 KiB"}, Case{70, "full compact", "960 KiB"}})
    {
        SCOPED_TRACE(c.options);
        const std::string path = dir.path("model" + std::to_string(c.steps) + ".krm");
        writeModelOrFail(path, wetGrid(40, c.steps));
        std::string warning = loadInChild(path, c.options, 900 * 1024, false, dir.path("report.txt"));
        EXPECT_EQ(warning.find(path + ": the model needs at least " + c.needs + " to load, more than the "), 0u)
            << warning;
        EXPECT_NE(warning.find(" KiB of memory available"), std::string::npos) << warning;
    }
}

// A file whose water lies on faces needs its faces' maps too: refused for
// memory, it names the figure with them, which the same mesh with its water
// on the nodes does not. 22 201 faces, 1.1 MiB of maps.
TEST(OddFileTest, AFaceFilesRefusalCountsItsFacesMaps)
{
    KRM_SKIP_WHEN_SANITIZED("the sanitizers' shadow memory does not fit under an address-space limit");
    const int side = 150, steps = 40;
    MeshRun run = gridMeshRun(side, side, steps);
    for (int t = 0; t < steps; ++t) run.levelFaces.push_back(std::vector<double>(run.faces.size(), 0.5));
    const std::string pluginName = osgDB::Registry::instance()->createLibraryNameForExtension("krm");
    ASSERT_NE(osgDB::Registry::instance()->loadLibrary(pluginName), osgDB::Registry::NOT_LOADED);
    const size_t points = run.x.size(), triangles = 2 * run.faces.size(), faces = run.faces.size();
    for (bool onFaces : {false, true})
    {
        SCOPED_TRACE(onFaces ? "water on faces" : "water on nodes");
        TempDir dir;
        UgridChoice choice;
        choice.format = MeshFile::CLASSIC;
        choice.waterOnFaces = onFaces;
        const std::string path = dir.path("run_map.nc");
        std::string error;
        ASSERT_TRUE(writeMeshFile(path, ugridFile(run, choice), &error)) << error;
        const std::string needed = formatBytes(estimateSceneBytes(points, triangles, steps, onFaces ? faces : 0));
        ASSERT_NE(needed, formatBytes(estimateSceneBytes(points, triangles, steps, onFaces ? 0 : faces)));
        std::string warning = loadInChild(path, "full", 8 * MIB, false, dir.path("report.txt"));
        EXPECT_EQ(warning.find(path + ": the model needs at least " + needed + " to load, more than the "), 0u)
            << warning;
    }
}
