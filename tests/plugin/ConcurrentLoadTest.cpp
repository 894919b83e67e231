// Loads from several threads at once, as the database pager and many
// programs make them: every scene must be the one a single thread reads, and
// nothing of netCDF's or HDF5's own may reach the console.
#include "TestSupport.h"

#include <osg/Group>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

namespace
{
    // A grid of its own size and water for each model, so that a scene
    // mixed up with another file's shows.
    KRMModel distinctModel(int k)
    {
        const int nx = 4 + k % 5, ny = 3 + k % 4;
        std::vector<std::vector<float> > stages;
        for (int t = 0; t < 3 + k % 3; ++t)
        {
            std::vector<float> row;
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) row.push_back(i + j <= t + k % 4 ? 1.5f + 0.1f * k : 0.25f * j);
            stages.push_back(row);
        }
        return gridModel(nx, ny, 0.25f, stages);
    }

    struct Models
    {
        std::vector<std::string> paths;
        std::vector<std::vector<Surface> > scenes;   // as one thread reads them
    };

    // Half classic, half netCDF-4: both libraries' state is shared.
    Models writeModels(const TempDir& dir, int count)
    {
        Models models;
        for (int k = 0; k < count; ++k)
        {
            KRMLayout layout;
            layout.format = k % 2 ? KRMLayout::NETCDF4 : KRMLayout::CLASSIC;
            std::string path = dir.path("model" + std::to_string(k) + ".krm");
            writeModelOrFail(path, distinctModel(k), layout);
            osg::ref_ptr<osg::Node> scene = osgDB::readRefNodeFile(path);
            EXPECT_TRUE(scene.valid()) << path;
            models.paths.push_back(path);
            models.scenes.push_back(drawnScene(scene.get()));
        }
        return models;
    }
}

TEST(ConcurrentLoadTest, EveryThreadGetsTheSceneOfItsOwnFile)
{
    TempDir dir;
    const int MAX_THREADS = 16;
    testing::internal::CaptureStdout();
    Models models = writeModels(dir, MAX_THREADS);

    struct Case { const char* name; bool sameFile; };
    for (const Case& c : {Case{"distinct files", false}, Case{"one file", true}})
    {
        for (int threads : {2, 3, 8, 16})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            for (int round = 0; round < 12; ++round)
            {
                std::vector<osg::ref_ptr<osg::Node> > scenes(threads);
                std::vector<std::thread> workers;
                for (int k = 0; k < threads; ++k)
                {
                    const std::string& path = models.paths[c.sameFile ? round % MAX_THREADS : k];
                    workers.emplace_back([&scenes, k, path]() { scenes[k] = osgDB::readRefNodeFile(path); });
                }
                for (std::thread& worker : workers) worker.join();
                for (int k = 0; k < threads; ++k)
                {
                    int model = c.sameFile ? round % MAX_THREADS : k;
                    ASSERT_TRUE(scenes[k].valid()) << models.paths[model];
                    EXPECT_TRUE(drawnScene(scenes[k].get()) == models.scenes[model])
                        << "thread " << k << " round " << round << ": not the scene of " << models.paths[model];
                }
            }
        }
    }
    testing::internal::GetCapturedStdout();
}

// netCDF silences HDF5's error printing on the first thread that opens a
// netCDF-4 file only; the probes of any later open fail quietly elsewhere too.
TEST(ConcurrentLoadTest, Netcdf4FilesOnOtherThreadsPrintNothingOfTheLibraries)
{
    TempDir dir;
    KRMLayout layout;
    layout.format = KRMLayout::NETCDF4;
    writeModelOrFail(dir.path("model.krm"), distinctModel(1), layout);
    KRMLayout broken = layout;
    broken.omit.insert("stage");
    writeModelOrFail(dir.path("broken.krm"), distinctModel(1), broken);

    NotifyCapture capture;   // the plug-in's own messages go here, not to stderr
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round)
    {
        std::thread worker([&dir]() {
            EXPECT_TRUE(osgDB::readRefNodeFile(dir.path("model.krm")).valid());
            EXPECT_FALSE(osgDB::readRefNodeFile(dir.path("broken.krm")).valid());
        });
        worker.join();
    }
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "");
    size_t refusals = 0;
    for (const std::string& line : capture.at(osg::WARN)) refusals += line == "NetCDF: Variable not found";
    EXPECT_EQ(refusals, 3u) << capture.all();
}

// Each load writes its progress line whole, however many run at once and
// whether their steps are built at load or when shown.
TEST(ConcurrentLoadTest, ProgressLinesOfLoadsAtOnceAreEachWhole)
{
    TempDir dir;
    const int MODELS = 12;
    std::vector<std::string> paths;
    std::vector<std::string> lines;   // what one load alone writes, per model
    for (int k = 0; k < MODELS; ++k)
    {
        const int steps = 30 + 7 * k;
        std::vector<std::vector<float> > stages(steps, std::vector<float>(16, 1.0f + 0.01f * k));
        paths.push_back(dir.path("model" + std::to_string(k) + ".krm"));
        writeModelOrFail(paths.back(), gridModel(4, 4, 0.1f, stages));
        std::string line = "[KRM Loader]  " + std::to_string(steps) + " stages, ";
        if (k % 4 == 3)
            line += "each loaded when it is shown";
        else
        {
            line += "loading";
            for (int i = 0; i < steps; ++i) line += " " + std::to_string(i);
            line += " finished loading ";
        }
        lines.push_back(line);
    }

    // The registry itself can miss a plug-in that several threads make it
    // load for the first time at once: it is loaded here, before they start.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(osgDB::readRefNodeFile(paths[0]).valid());
    testing::internal::GetCapturedStdout();

    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::internal::CaptureStdout();
        std::vector<std::thread> workers;
        std::vector<int> loaded(MODELS, 0);
        for (int k = 0; k < MODELS; ++k)
            workers.emplace_back([&paths, &loaded, k]() {
                osg::ref_ptr<osgDB::Options> options = new osgDB::Options(k % 4 == 3 ? "stream" : "threads=2");
                loaded[k] = osgDB::readRefNodeFile(paths[k], options.get()).valid();
            });
        for (std::thread& worker : workers) worker.join();
        std::string out = testing::internal::GetCapturedStdout();

        std::vector<std::string> written;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) written.push_back(line);
        EXPECT_EQ('\n', out.empty() ? 0 : out.back());
        std::vector<std::string> expected = lines;
        std::sort(expected.begin(), expected.end());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(expected, written) << out;
        EXPECT_EQ(std::vector<int>(MODELS, 1), loaded);
    }
}
