// A file changed under a playing streamed scene, through the real registry:
// removed, renamed over, appended to, cut short, or written over with
// another run, at another size or the same size and time. No step ever
// mixes in another run's rows, and what happened is said once.
#include "StreamedSceneTest.h"

namespace
{
    // Plays a scene until its depth range is no longer provisional; false
    // when it still is after many frames.
    bool playUntilRangeIsFinal(const Scene& scene, Player& player, double& time)
    {
        for (int frame = 0; frame < 20000; ++frame)
        {
            player.frame(scene.root.get(), time += 0.01);
            bool provisional = true;
            if (scene.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional) && !provisional)
                return true;
            usleep(500);
        }
        return false;
    }

    // Writes over the file in place, its inode kept, as a run restarted
    // under the same name does.
    void writeOver(const std::string& path, const std::string& bytes)
    {
        FILE* file = fopen(path.c_str(), "r+b");
        ASSERT_TRUE(file != 0);
        ASSERT_EQ(ftruncate(fileno(file), 0), 0);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        ASSERT_EQ(fclose(file), 0);
    }

    // One more step at the end, as a model still running writes it.
    void appendStep(const std::string& path, const std::vector<float>& stage, float time)
    {
        int ncid = 0, stageid = 0, timeid = 0, dimid = 0;
        size_t records = 0;
        ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
        ASSERT_EQ(nc_inq_varid(ncid, "stage", &stageid), NC_NOERR);
        ASSERT_EQ(nc_inq_varid(ncid, "time", &timeid), NC_NOERR);
        ASSERT_EQ(nc_inq_dimid(ncid, "number_of_timesteps", &dimid), NC_NOERR);
        ASSERT_EQ(nc_inq_dimlen(ncid, dimid, &records), NC_NOERR);
        size_t start[2] = {records, 0}, count[2] = {1, stage.size()};
        EXPECT_EQ(nc_put_vara_float(ncid, stageid, start, count, stage.data()), NC_NOERR);
        EXPECT_EQ(nc_put_var1_float(ncid, timeid, start, &time), NC_NOERR);
        ASSERT_EQ(nc_close(ncid), NC_NOERR);
    }

    std::vector<std::string> warningsAbout(const NotifyCapture& capture, const std::string& text)
    {
        std::vector<std::string> found;
        for (const std::string& warning : capture.at(osg::WARN))
            if (warning.find(text) != std::string::npos) found.push_back(warning);
        return found;
    }
}

// The file changes under a playing scene. Removing its name, renaming
// another file over it or appending a step leave what netCDF reads as it
// was: every step stays the full scene's. A file cut short has lost its
// last rows: those steps are dry, each with its line once, and the others
// stay. A file written over in place holds another run: that is said once,
// and no step of it is shown; the steps not read before are dry.
TEST(StreamedScene, AFileChangedUnderThePlayingSceneNeverMixesInOtherRows)
{
    enum Change { REMOVED, RENAMED_OVER, APPENDED, CUT, WRITTEN_OVER };
    const struct Case { const char* name; Change change; } cases[] = {
        {"removed", REMOVED}, {"renamed over", RENAMED_OVER}, {"appended", APPENDED},
        {"cut short", CUT}, {"written over", WRITTEN_OVER},
    };
    const unsigned int steps = 19;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("model.krm");
        // Rows larger than what netCDF keeps of a file between reads.
        const int side = 64;
        writeModelOrFail(path, risingModel(steps, side));
        // The other run: the same mesh and steps, other water.
        KRMModel otherRun = risingModel(steps, side);
        for (std::vector<float>& row : otherRun.stage)
            for (float& stage : row) stage += 0.25f;
        writeModelOrFail(dir.path("other.krm"), otherRun);
        Scene full = loadScene(path, "full");
        Scene other = loadScene(dir.path("other.krm"), "full");
        Scene streamed = loadScene(path, "stream threads=1");
        ASSERT_TRUE(full.sequence && other.sequence && streamed.sequence);

        Player player;
        double time = 0.0;
        for (unsigned int t = 0; t < 3; ++t) player.show(streamed, t, time += 0.1);

        NotifyCapture capture;
        std::set<unsigned int> cutSteps;
        switch (c.change)
        {
            case REMOVED:
                ASSERT_EQ(unlink(path.c_str()), 0);
                break;
            case RENAMED_OVER:
                ASSERT_EQ(rename(dir.path("other.krm").c_str(), path.c_str()), 0);
                break;
            case APPENDED:
                ASSERT_NO_FATAL_FAILURE(appendStep(path, otherRun.stage.back(), 99.0f));
                break;
            case CUT:
            {
                KRMClassicLayout layout;
                ASSERT_TRUE(layout.read(path));
                uint64_t offset = 0, bytes = 0;
                ASSERT_TRUE(layout.getRowExtent("stage", 11, offset, bytes));
                ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(offset + bytes / 2)), 0);
                for (unsigned int t = 11; t < steps; ++t) cutSteps.insert(t);
                break;
            }
            case WRITTEN_OVER:
                ASSERT_NO_FATAL_FAILURE(writeOver(path, readBytes(dir.path("other.krm"))));
                break;
        }

        // Twice round: every step released is built again from the file.
        const Surface dry = stepArrays(full.sequence, 0);
        for (unsigned int round = 0; round < 2; ++round)
        {
            for (unsigned int t = 0; t < steps; ++t)
            {
                player.show(streamed, t, time += 0.1);
                Surface shown = stepArrays(streamed.sequence, t);
                ASSERT_FALSE(shown.vertices.empty()) << "step " << t;
                if (c.change == WRITTEN_OVER)
                {
                    EXPECT_TRUE(shown == stepArrays(full.sequence, t) || shown == dry) << "step " << t;
                    if (round == 1 && t > 0)
                    {
                        EXPECT_EQ(shown, dry) << "step " << t;
                    }
                    EXPECT_FALSE(t > 0 && shown == stepArrays(other.sequence, t)) << "step " << t;
                }
                else if (!cutSteps.count(t))
                {
                    EXPECT_EQ(shown, stepArrays(full.sequence, t)) << "step " << t;
                }
                else if (round == 1)
                {
                    EXPECT_EQ(shown, dry) << "step " << t;
                }
            }
        }
        EXPECT_TRUE(playUntilRangeIsFinal(streamed, player, time));
        EXPECT_EQ(streamed.sequence->getNumChildren(), steps);

        std::vector<std::string> warnings = warningsAbout(capture, path);
        if (c.change == CUT)
        {
            EXPECT_EQ(warnings.size(), cutSteps.size()) << capture.all();
            for (unsigned int t : cutSteps)
            {
                std::string step = "time step " + std::to_string(t) + ":";
                EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(), [&](const std::string& warning) {
                              return warning.find(step) != std::string::npos &&
                                     warning.find("cut short after it was opened") != std::string::npos;
                          }), 1) << step;
            }
        }
        else if (c.change == WRITTEN_OVER)
        {
            // Caught in the middle of being written, the file is also cut
            // short for a moment: a step read then is dry and says so.
            std::vector<std::string> overs = warningsAbout(capture, "written over after it was opened");
            EXPECT_EQ(overs.size(), 1u) << capture.all();
            std::set<std::string> cuts;
            for (const std::string& warning : warnings)
            {
                if (warning.find("written over after it was opened") != std::string::npos) continue;
                EXPECT_NE(warning.find("cut short after it was opened"), std::string::npos) << warning;
                EXPECT_TRUE(cuts.insert(warning).second) << "said twice: " << warning;
            }
        }
        else
        {
            EXPECT_TRUE(warnings.empty()) << capture.all();
        }
    }
}

namespace
{
    // The model of the tests below and another run of it: the same mesh,
    // steps and size, other water.
    struct TwoRuns
    {
        TempDir dir;
        std::string path;
        Scene full, other;
        TwoRuns(unsigned int steps)
        {
            path = dir.path("model.krm");
            writeModelOrFail(path, risingModel(steps, 16));
            KRMModel otherRun = risingModel(steps, 16);
            for (std::vector<float>& row : otherRun.stage)
                for (float& stage : row) stage += 0.25f;
            writeModelOrFail(dir.path("other.krm"), otherRun);
            full = loadScene(path, "full");
            other = loadScene(dir.path("other.krm"), "full");
        }
    };

    // Every step shown twice round is dry and never the other run's.
    void expectEveryStepDry(const TwoRuns& runs, const Scene& streamed, Player& player, double& time)
    {
        const Surface dry = stepArrays(runs.full.sequence, 0);
        const unsigned int steps = streamed.sequence->getNumChildren();
        for (unsigned int t = 0; t < 2 * steps; ++t)
        {
            player.show(streamed, t % steps, time += 0.1);
            Surface shown = stepArrays(streamed.sequence, t % steps);
            EXPECT_EQ(shown, dry) << "step " << t % steps;
            EXPECT_FALSE(shown == stepArrays(runs.other.sequence, t % steps)) << "step " << t % steps;
        }
    }

    // Shows step t until the steps ahead of it are built: no worker reads.
    void showUntilBuilt(const Scene& scene, Player& player, unsigned int t, std::vector<unsigned int> ahead,
                        double& time)
    {
        for (int frame = 0; frame < 20000; ++frame)
        {
            player.show(scene, t, time += 0.01);
            if (std::all_of(ahead.begin(), ahead.end(), [&](unsigned int a) { return isBuilt(scene.sequence, a); }))
                return;
            usleep(500);
        }
        ADD_FAILURE() << "steps ahead of " << t << " never built";
    }
}

// Another run of the same size written over the file, its modification time
// then what it was: as a rewrite within one tick of the file's coarse clock
// leaves it, or a copy that keeps the times. Nothing reads between the load
// and the first frame, so every step but the first is read from the new
// run, and none may show it.
TEST(StreamedScene, ARunWrittenOverAtTheSameSizeAndTimeIsCaught)
{
    enum Rewrite { TRUNCATED, IN_PLACE };
    const struct Case { const char* name; Rewrite rewrite; } cases[] = {
        {"truncated and written", TRUNCATED}, {"written in place", IN_PLACE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TwoRuns runs(12);
        Scene streamed = loadScene(runs.path, "stream threads=1");
        ASSERT_TRUE(runs.full.sequence && runs.other.sequence && streamed.sequence);

        struct stat before, after;
        ASSERT_EQ(stat(runs.path.c_str(), &before), 0);
        const std::string bytes = readBytes(runs.dir.path("other.krm"));
        ASSERT_EQ(static_cast<off_t>(bytes.size()), before.st_size);
        if (c.rewrite == TRUNCATED)
        {
            ASSERT_NO_FATAL_FAILURE(writeOver(runs.path, bytes));
        }
        else
        {
            int fd = open(runs.path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
            ASSERT_EQ(close(fd), 0);
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, runs.path.c_str(), times, 0), 0);
        ASSERT_EQ(stat(runs.path.c_str(), &after), 0);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        NotifyCapture capture;
        Player player;
        double time = 0.0;
        expectEveryStepDry(runs, streamed, player, time);
        EXPECT_TRUE(playUntilRangeIsFinal(streamed, player, time));
        std::vector<std::string> warnings = warningsAbout(capture, runs.path);
        EXPECT_EQ(warnings.size(), 1u) << capture.all();
        for (const std::string& warning : warnings)
            EXPECT_NE(warning.find("written over after it was opened"), std::string::npos) << warning;
    }
}

// The file written over is said once, whichever step's read finds it out:
// one said before to be cut short, or one built ahead and then left behind
// by a jump before it was shown.
TEST(StreamedScene, AFileWrittenOverIsSaidOnceWhicheverStepFindsIt)
{
    enum Finder { CUT_STEP, LEFT_BEHIND };
    const struct Case { const char* name; Finder finder; } cases[] = {
        {"a step said to be cut short", CUT_STEP}, {"a step left behind", LEFT_BEHIND},
    };
    const unsigned int steps = 19;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TwoRuns runs(steps);
        Scene streamed = loadScene(runs.path, "stream threads=1");
        ASSERT_TRUE(runs.full.sequence && runs.other.sequence && streamed.sequence);
        NotifyCapture capture;
        Player player;
        double time = 0.0;
        for (unsigned int t = 0; t < 3; ++t) player.show(streamed, t, time += 0.1);

        if (c.finder == CUT_STEP)
        {
            KRMClassicLayout layout;
            ASSERT_TRUE(layout.read(runs.path));
            uint64_t offset = 0, bytes = 0;
            ASSERT_TRUE(layout.getRowExtent("stage", 11, offset, bytes));
            ASSERT_EQ(truncate(runs.path.c_str(), static_cast<off_t>(offset + bytes / 2)), 0);
            for (unsigned int t = 3; t < steps; ++t) player.show(streamed, t, time += 0.1);
            EXPECT_TRUE(playUntilRangeIsFinal(streamed, player, time));
            // Steps 16 and 17 are asked for ahead of 15: every read is of a cut step.
            ASSERT_NO_FATAL_FAILURE(showUntilBuilt(streamed, player, 0, {1, 2}, time));
            ASSERT_NO_FATAL_FAILURE(writeOver(runs.path, readBytes(runs.dir.path("other.krm"))));
            player.show(streamed, 15, time += 0.1);
        }
        else
        {
            EXPECT_TRUE(playUntilRangeIsFinal(streamed, player, time));
            player.show(streamed, 5, time += 0.1);
            ASSERT_NO_FATAL_FAILURE(showUntilBuilt(streamed, player, 6, {7, 8}, time));
            ASSERT_NO_FATAL_FAILURE(writeOver(runs.path, readBytes(runs.dir.path("other.krm"))));
            // Back one step: 5 is held, and the worker reads 4 and 3 ahead;
            // given time to, it has built them when the jump leaves them.
            player.show(streamed, 5, time += 0.1);
            usleep(100000);
            player.show(streamed, 8, time += 0.1);
        }
        expectEveryStepDry(runs, streamed, player, time);

        std::vector<std::string> overs = warningsAbout(capture, "written over after it was opened");
        EXPECT_EQ(overs.size(), 1u) << capture.all();
        std::vector<std::string> warnings = warningsAbout(capture, runs.path);
        EXPECT_EQ(warnings.size(), c.finder == CUT_STEP ? steps - 11 + 1 : 1u) << capture.all();
    }
}
