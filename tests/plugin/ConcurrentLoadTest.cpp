// Loads from several threads at once, as the database pager and many
// programs make them: every scene must be the one a single thread reads, and
// nothing of netCDF's or HDF5's own may reach the console.
#include "TestSupport.h"

#include <osg/Group>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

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
