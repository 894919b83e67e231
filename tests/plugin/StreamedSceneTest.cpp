// Scenes whose steps are built as they are shown ("-O stream") against the
// scene built at load ("-O full"), through the real registry: the same
// frames step by step, a few steps held at a time, the file open exactly as
// long as the scene lives; and the full scene the same on any thread count.
#include "KRMClassicLayout.h"
#include "UpdateClock.h"
#include "KRMMemory.h"
#include "KRMSceneLayout.h"
#include "TestSupport.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/TextureBuffer>
#include <osg/Uniform>
#include <osg/UserDataContainer>
#include <osg/observer_ptr>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <netcdf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace
{
    struct Scene
    {
        osg::ref_ptr<osg::Node> root;
        osg::Sequence* sequence = 0;
        std::string out;
        std::vector<std::string> warnings;
        std::vector<std::string> notices;
    };

    Scene loadScene(const std::string& path, const std::string& optionString)
    {
        Scene scene;
        QuietLoad load = loadQuietly(path, optionString);
        scene.root = load.node;
        scene.out = load.out;
        scene.warnings = load.warnings;
        scene.notices = load.notices;
        osg::Group* group = scene.root.valid() ? scene.root->asGroup() : 0;
        if (group && group->getNumChildren() == 2) scene.sequence = KRMScene::getSequence(group);
        return scene;
    }

    osg::Geometry* stepGeometry(osg::Sequence* sequence, unsigned int t)
    {
        osg::Geode* geode = sequence->getChild(t)->asGeode();
        if (!geode || geode->getNumDrawables() != 1) return 0;
        return geode->getDrawable(0)->asGeometry();
    }

    // What a step geode draws; empty when its step is not built.
    Surface stepArrays(osg::Sequence* sequence, unsigned int t) { return readSurface(sequence->getChild(t)); }

    bool isBuilt(osg::Sequence* sequence, unsigned int t)
    {
        osg::Geometry* geometry = stepGeometry(sequence, t);
        return geometry && geometry->getVertexArray();
    }

    unsigned int builtSteps(osg::Sequence* sequence)
    {
        unsigned int built = 0;
        for (unsigned int t = 0; t < sequence->getNumChildren(); ++t) built += isBuilt(sequence, t);
        return built;
    }

    // Update traversals as a viewer runs them, one frame at a time.
    class Player : public UpdateClock
    {
    public:
        void frame(osg::Node* root, double time) { frameAt(root, time); }

        // Paused on step t, as a jump by a key would leave it.
        void show(const Scene& scene, unsigned int t, double time)
        {
            UpdateClock::show(scene.root.get(), scene.sequence, t, time);
        }
    };

    // A grid whose water rises a little with every step, over a bed steep
    // in one corner; step 0 is dry.
    KRMModel risingModel(unsigned int steps, int side = 6)
    {
        KRMModel model = gridModel(side, side, 0.5f, static_cast<int>(steps), [](int i, int j, int t) {
            float bed = 0.5f * j + (i == 0 && j == 0 ? 3.0f : 0.0f);
            return t == 0 ? bed : std::max(bed, 0.3f * (t % 17) + 0.01f * i);
        });
        model.z[0] += 3.0f;
        return model;
    }

    const osg::DoubleArray* modelTimes(osg::Sequence* sequence)
    {
        osg::UserDataContainer* container = sequence->getUserDataContainer();
        return container ? dynamic_cast<const osg::DoubleArray*>(container->getUserObject(KRMScene::TIMES)) : 0;
    }

    void expectSameLayout(const Scene& full, const Scene& streamed)
    {
        ASSERT_TRUE(full.sequence && streamed.sequence);
        osg::Group* fullRoot = full.root->asGroup();
        osg::Group* streamedRoot = streamed.root->asGroup();
        EXPECT_EQ(streamedRoot->getChild(0)->getName(), "bedslope");
        EXPECT_EQ(streamed.sequence->getName(), "sequence");
        ASSERT_EQ(streamed.sequence->getNumChildren(), full.sequence->getNumChildren());
        osg::Vec3d fullOrigin, streamedOrigin(1, 1, 1);
        EXPECT_TRUE(fullRoot->getUserValue("origin", fullOrigin));
        EXPECT_TRUE(streamedRoot->getUserValue("origin", streamedOrigin));
        EXPECT_EQ(fullOrigin, streamedOrigin);

        osg::Sequence::LoopMode fullLoop, streamedLoop;
        int fullBegin, fullEnd, streamedBegin, streamedEnd, fullReps, streamedReps;
        float fullSpeed, streamedSpeed;
        full.sequence->getInterval(fullLoop, fullBegin, fullEnd);
        streamed.sequence->getInterval(streamedLoop, streamedBegin, streamedEnd);
        full.sequence->getDuration(fullSpeed, fullReps);
        streamed.sequence->getDuration(streamedSpeed, streamedReps);
        EXPECT_EQ(streamedLoop, fullLoop);
        EXPECT_EQ(streamedBegin, fullBegin);
        EXPECT_EQ(streamedEnd, fullEnd);
        EXPECT_EQ(streamedSpeed, fullSpeed);
        EXPECT_EQ(streamedReps, fullReps);
        EXPECT_EQ(streamed.sequence->getMode(), full.sequence->getMode());
        for (unsigned int t = 0; t < full.sequence->getNumChildren(); ++t)
            EXPECT_EQ(streamed.sequence->getTime(t), full.sequence->getTime(t)) << t;

        // The model times come along as well.
        const osg::DoubleArray* fullTimes = modelTimes(full.sequence);
        const osg::DoubleArray* streamedTimes = modelTimes(streamed.sequence);
        ASSERT_TRUE(fullTimes && streamedTimes);
        EXPECT_EQ(std::vector<double>(streamedTimes->begin(), streamedTimes->end()),
                  std::vector<double>(fullTimes->begin(), fullTimes->end()));
    }

    // The depth colours' range, 0 when there is none.
    float depthRange(osg::Sequence* sequence)
    {
        osg::Uniform* range = sequence->getStateSet() ? sequence->getStateSet()->getUniform(KRMScene::DEPTH_RANGE) : 0;
        float value = 0.0f;
        if (range) range->get(value);
        return value;
    }

    // The sequence's deepest water of each step, as floats (the depths are
    // computed in them); empty without the values.
    std::vector<float> stepDeepest(osg::Sequence* sequence)
    {
        osg::UserDataContainer* data = sequence->getUserDataContainer();
        osg::DoubleArray* values = data ? dynamic_cast<osg::DoubleArray*>(data->getUserObject(KRMScene::STEP_DEEPEST)) : 0;
        std::vector<float> deepest;
        if (values)
            for (double value : *values) deepest.push_back(static_cast<float>(value));
        return deepest;
    }
}

TEST(StreamedScene, EveryStepIsTheFullScenesStep)
{
    TempDir dir;
    const unsigned int steps = 30;
    writeModelOrFail(dir.path("model.krm"), risingModel(steps));
    Scene full = loadScene(dir.path("model.krm"), "full");
    Scene streamed = loadScene(dir.path("model.krm"), "stream");
    ASSERT_NO_FATAL_FAILURE(expectSameLayout(full, streamed));
    EXPECT_TRUE(streamed.warnings.empty());
    EXPECT_EQ(streamed.out, "[KRM Loader]  30 stages, each loaded when it is shown\n");
    EXPECT_EQ(stepArrays(streamed.sequence, 0), stepArrays(full.sequence, 0)) << "the first step comes with the scene";
    EXPECT_TRUE(stepArrays(full.sequence, 0).indices.empty());
    EXPECT_FALSE(stepArrays(full.sequence, 5).indices.empty());

    // Playing as a viewer does: the shown step is built every frame.
    Player player;
    double time = 0.0;
    for (int frame = 0; frame < 70; ++frame, time += 0.05)
    {
        player.frame(streamed.root.get(), time);
        unsigned int shown = streamed.sequence->getValue();
        ASSERT_LT(shown, steps);
        EXPECT_EQ(stepArrays(streamed.sequence, shown), stepArrays(full.sequence, shown)) << "step " << shown;
    }
    // Jumps both ways, as keys make them.
    for (unsigned int t : {29u, 3u, 2u, 1u, 0u, 17u, 16u, 29u, 0u})
    {
        player.show(streamed, t, time += 0.05);
        EXPECT_EQ(stepArrays(streamed.sequence, t), stepArrays(full.sequence, t)) << "step " << t;
    }
    // Every step, built ahead or not, is the full scene's.
    for (unsigned int t = 0; t < steps; ++t)
    {
        player.show(streamed, t, time += 0.05);
        EXPECT_EQ(stepArrays(streamed.sequence, t), stepArrays(full.sequence, t)) << "step " << t;
    }
}

TEST(StreamedScene, RunsOfNoneToTwoStepsPlayAsTheFullOnes)
{
    for (unsigned int steps : {0u, 1u, 2u})
    {
        SCOPED_TRACE(steps);
        TempDir dir;
        writeModelOrFail(dir.path("model.krm"), risingModel(steps));
        Scene full = loadScene(dir.path("model.krm"), "full");
        Scene streamed = loadScene(dir.path("model.krm"), "stream");
        ASSERT_NO_FATAL_FAILURE(expectSameLayout(full, streamed));
        EXPECT_TRUE(streamed.warnings.empty());
        EXPECT_EQ(depthRange(streamed.sequence), depthRange(full.sequence)) << "every step is in the sample";
        Player player;
        for (int frame = 0; frame < 6; ++frame)
        {
            player.frame(streamed.root.get(), 0.1 * frame);
            player.frame(full.root.get(), 0.1 * frame);
            EXPECT_EQ(streamed.sequence->getValue(), full.sequence->getValue());
            int shown = streamed.sequence->getValue();
            if (shown >= 0)
            {
                EXPECT_EQ(stepArrays(streamed.sequence, shown), stepArrays(full.sequence, shown));
            }
        }
    }
}

TEST(StreamedScene, ALongRunHoldsAFewStepsAndReleasesTheRest)
{
    TempDir dir;
    const unsigned int steps = 150;
    writeModelOrFail(dir.path("model.krm"), risingModel(steps, 4));
    Scene streamed = loadScene(dir.path("model.krm"), "stream threads=3");
    ASSERT_TRUE(streamed.sequence);
    EXPECT_EQ(builtSteps(streamed.sequence), 1u) << "no step but the first is built at load";

    osg::observer_ptr<osg::Geometry> first = stepGeometry(streamed.sequence, 0);
    Player player;
    unsigned int most = 0;
    for (int frame = 0; frame < 3 * static_cast<int>(steps) + 20; ++frame)
    {
        player.frame(streamed.root.get(), 0.1 * frame);
        ASSERT_TRUE(isBuilt(streamed.sequence, streamed.sequence->getValue())) << "frame " << frame;
        most = std::max(most, builtSteps(streamed.sequence));
    }
    EXPECT_LE(most, STREAM_CACHED_STEPS);
    EXPECT_GE(most, 2u);
    EXPECT_FALSE(first.valid()) << "a step left behind is released with its arrays";
}

// A program that shows one step at a time asks for none ahead: only the
// step shown, and the one it came from, are ever built.
TEST(StreamedScene, NoStepAheadBuildsOnlyTheStepShown)
{
    TempDir dir;
    const unsigned int steps = 40;
    writeModelOrFail(dir.path("model.krm"), risingModel(steps, 4));
    Scene streamed = loadScene(dir.path("model.krm"), "stream ahead=0 threads=3");
    ASSERT_TRUE(streamed.sequence);
    EXPECT_TRUE(streamed.warnings.empty());
    Player player;
    for (int frame = 0; frame < 2 * static_cast<int>(steps); ++frame)
    {
        player.frame(streamed.root.get(), 0.1 * frame);
        ASSERT_TRUE(isBuilt(streamed.sequence, streamed.sequence->getValue())) << "frame " << frame;
        usleep(2000);   // time enough for a worker to build a step ahead
        ASSERT_LE(builtSteps(streamed.sequence), 2u) << "frame " << frame;
    }
}

TEST(StreamedScene, ABadCountOfStepsAheadIsNamedAndTheDefaultUsed)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingModel(3));
    for (const char* word : {"ahead=", "ahead=x", "ahead=-1", "ahead=10", "ahead=2x"})
    {
        SCOPED_TRACE(word);
        Scene scene = loadScene(dir.path("model.krm"), std::string("stream ") + word);
        ASSERT_TRUE(scene.sequence);
        EXPECT_EQ(scene.sequence->getNumChildren(), 3u);
        ASSERT_EQ(scene.warnings.size(), 1u);
        EXPECT_NE(scene.warnings[0].find(word), std::string::npos) << scene.warnings[0];
    }
}

TEST(StreamedScene, TheFileIsOpenWhileTheSceneLives)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingModel(20));
    loadScene(dir.path("model.krm"), "full");   // loads the plug-in
    const int before = countOpenFiles();
    {
        Scene streamed = loadScene(dir.path("model.krm"), "stream");
        ASSERT_TRUE(streamed.sequence);
        EXPECT_EQ(countOpenFiles(), before + 1);
        Player player;
        for (int frame = 0; frame < 30; ++frame) player.frame(streamed.root.get(), 0.1 * frame);
        EXPECT_EQ(countOpenFiles(), before + 1);
    }
    EXPECT_EQ(countOpenFiles(), before);
}

// The last stage row is cut short: both scenes show that step dry and say why.
TEST(StreamedScene, AStepThatCannotBeReadIsDryWithItsMessage)
{
    TempDir dir;
    const std::string path = dir.path("cut.krm");
    const unsigned int steps = 6;
    writeModelOrFail(path, risingModel(steps));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    ASSERT_EQ(truncate(path.c_str(), info.st_size - 20), 0);

    Scene full = loadScene(path, "full");
    ASSERT_TRUE(full.sequence);
    ASSERT_EQ(full.warnings.size(), 1u);
    EXPECT_NE(full.warnings[0].find("time step 5"), std::string::npos) << full.warnings[0];
    Scene streamed = loadScene(path, "stream");
    ASSERT_TRUE(streamed.sequence);
    EXPECT_TRUE(streamed.warnings.empty()) << streamed.warnings[0];

    NotifyCapture capture;
    Player player;
    // Twice round: the dry step is released and built again, and says so once.
    for (unsigned int t = 0; t < 2 * steps; ++t)
    {
        player.show(streamed, t % steps, 0.1 * t);
        EXPECT_EQ(stepArrays(streamed.sequence, t % steps), stepArrays(full.sequence, t % steps)) << "step " << t;
    }
    Surface dry = stepArrays(streamed.sequence, steps - 1);
    EXPECT_TRUE(dry.indices.empty());
    EXPECT_EQ(dry.vertices.size(), 36u);
    std::vector<std::string> warnings;
    for (const std::string& warning : capture.at(osg::WARN))
        if (warning.find(path) != std::string::npos) warnings.push_back(warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], full.warnings[0]);
}

TEST(StreamedScene, TwoScenesPlayTogether)
{
    TempDir dir;
    writeModelOrFail(dir.path("a.krm"), risingModel(40, 5));
    writeModelOrFail(dir.path("b.krm"), risingModel(25, 7));
    Scene fullA = loadScene(dir.path("a.krm"), "full");
    Scene fullB = loadScene(dir.path("b.krm"), "full");
    Scene a = loadScene(dir.path("a.krm"), "stream");
    Scene b = loadScene(dir.path("b.krm"), "stream threads=1");
    ASSERT_TRUE(a.sequence && b.sequence);

    osg::ref_ptr<osg::Group> both = new osg::Group;
    both->addChild(a.root.get());
    both->addChild(b.root.get());
    Player player;
    for (int frame = 0; frame < 120; ++frame)
    {
        player.frame(both.get(), 0.04 * frame);
        unsigned int shownA = a.sequence->getValue(), shownB = b.sequence->getValue();
        EXPECT_EQ(stepArrays(a.sequence, shownA), stepArrays(fullA.sequence, shownA)) << "a, step " << shownA;
        EXPECT_EQ(stepArrays(b.sequence, shownB), stepArrays(fullB.sequence, shownB)) << "b, step " << shownB;
    }
}

// A mesh written clockwise: the option turns it up in a streamed scene as in
// a full one, step for step the scene of the mesh written counter-clockwise.
TEST(StreamedScene, AClockwiseMeshTurnedUpIsTheCounterClockwiseScene)
{
    TempDir dir;
    const unsigned int steps = 12;   // all in the depth sample
    KRMModel model = risingModel(steps);
    writeModelOrFail(dir.path("up.krm"), model);
    const size_t triangles = model.volumes.size() / 3;
    for (size_t v = 0; v < triangles; ++v) std::swap(model.volumes[3 * v + 1], model.volumes[3 * v + 2]);
    writeModelOrFail(dir.path("down.krm"), model);

    Scene up = loadScene(dir.path("up.krm"), "full");
    Scene down = loadScene(dir.path("down.krm"), "stream");
    ASSERT_TRUE(down.sequence);
    ASSERT_EQ(down.warnings.size(), 1u);
    EXPECT_NE(down.warnings[0].find(std::to_string(triangles) + " of " + std::to_string(triangles) +
                                    " triangles run clockwise"), std::string::npos) << down.warnings[0];
    Scene streamed = loadScene(dir.path("down.krm"), "stream orient");
    Scene full = loadScene(dir.path("down.krm"), "orient full");
    ASSERT_NO_FATAL_FAILURE(expectSameLayout(up, streamed));
    EXPECT_TRUE(streamed.warnings.empty()) << streamed.warnings[0];
    EXPECT_TRUE(full.warnings.empty()) << full.warnings[0];
    EXPECT_EQ(depthRange(streamed.sequence), depthRange(up.sequence));

    osg::Group* upRoot = up.root->asGroup();
    EXPECT_TRUE(drawnSurface(streamed.root->asGroup()->getChild(0)) == drawnSurface(upRoot->getChild(0)));
    EXPECT_TRUE(drawnSurface(full.root->asGroup()->getChild(0)) == drawnSurface(upRoot->getChild(0)));
    Player player;
    for (unsigned int t = 0; t < steps; ++t)
    {
        player.show(streamed, t, 0.1 * t);
        player.show(down, t, 0.1 * t);
        EXPECT_EQ(stepArrays(streamed.sequence, t), stepArrays(up.sequence, t)) << "step " << t;
        EXPECT_EQ(stepArrays(full.sequence, t), stepArrays(up.sequence, t)) << "step " << t;
        EXPECT_TRUE(stepArrays(down.sequence, t).indices.empty()) << "step " << t;
    }
    EXPECT_FALSE(stepArrays(up.sequence, steps - 1).indices.empty());
}

TEST(FullScene, AnyThreadCountBuildsTheSameScene)
{
    TempDir dir;
    const unsigned int steps = 23;
    writeModelOrFail(dir.path("model.krm"), risingModel(steps));
    Scene one = loadScene(dir.path("model.krm"), "full threads=1");
    ASSERT_TRUE(one.sequence);
    for (const char* options : {"full threads=2", "full threads=7", "threads=64", ""})
    {
        SCOPED_TRACE(options);
        Scene many = loadScene(dir.path("model.krm"), options);
        ASSERT_TRUE(many.sequence);
        EXPECT_EQ(many.out, one.out) << "steps are assembled in order";
        EXPECT_TRUE(many.warnings.empty());
        ASSERT_EQ(many.sequence->getNumChildren(), steps);
        for (unsigned int t = 0; t < steps; ++t)
            EXPECT_EQ(stepArrays(many.sequence, t), stepArrays(one.sequence, t)) << "step " << t;
    }
}

TEST(FullScene, ABadThreadCountIsNamedAndTheDefaultUsed)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingModel(3));
    for (const char* word : {"threads=0", "threads=", "threads=x", "threads=-2", "threads=65", "threads=3x"})
    {
        SCOPED_TRACE(word);
        Scene scene = loadScene(dir.path("model.krm"), word);
        ASSERT_TRUE(scene.sequence);
        EXPECT_EQ(scene.sequence->getNumChildren(), 3u);
        ASSERT_EQ(scene.warnings.size(), 1u);
        EXPECT_NE(scene.warnings[0].find(word), std::string::npos) << scene.warnings[0];
    }
}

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

// A peak between the sampled steps: the range is the sample's, and says it
// is provisional, until every step has been read; then it is the full
// scene's. So with each step's deepest water: the sampled steps' at first,
// -1 for the others, every step's once all are read.
TEST(StreamedScene, TheDepthRangeBecomesTheFullScenesOnceEveryStepIsRead)
{
    const unsigned int steps = 40;
    std::vector<std::vector<float> > stages;
    const int side = 5;
    for (unsigned int t = 0; t < steps; ++t)
    {
        std::vector<float> row;
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
            {
                float bed = 0.5f * j;
                // Step 1 is in no sample of 16 steps spread over 40.
                float depth = t == 1 && i == 2 && j == 2 ? 8.0f : 0.4f;
                row.push_back(bed + depth);
            }
        stages.push_back(row);
    }
    TempDir dir;
    const std::string path = dir.path("peak.krm");
    writeModelOrFail(path, gridModel(side, side, 0.5f, stages));

    Scene full = loadScene(path, "full");
    ASSERT_TRUE(full.sequence);
    EXPECT_FLOAT_EQ(depthRange(full.sequence), 8.0f);
    bool provisional = true;
    double progress = 0.0;
    EXPECT_TRUE(full.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional));
    EXPECT_FALSE(provisional);
    EXPECT_TRUE(full.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROGRESS, progress));
    EXPECT_EQ(progress, 1.0);
    std::vector<float> everyStep(steps, 0.4f);
    everyStep[1] = 8.0f;
    std::vector<float> fullDeepest = stepDeepest(full.sequence);
    ASSERT_EQ(steps, fullDeepest.size());
    for (unsigned int t = 0; t < steps; ++t) EXPECT_NEAR(everyStep[t], fullDeepest[t], 1e-5) << t;

    for (const char* options : {"stream", "stream threads=1", "stream threads=4"})
    {
        SCOPED_TRACE(options);
        Scene streamed = loadScene(path, options);
        ASSERT_TRUE(streamed.sequence);
        EXPECT_FLOAT_EQ(depthRange(streamed.sequence), 0.4f) << "the sampled steps' range";
        provisional = false;
        EXPECT_TRUE(streamed.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional));
        EXPECT_TRUE(provisional);
        EXPECT_TRUE(streamed.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROGRESS, progress));
        EXPECT_EQ(progress, 0.0) << "the pass starts after the first frame";
        std::vector<float> sampled = stepDeepest(streamed.sequence);
        ASSERT_EQ(steps, sampled.size());
        EXPECT_NEAR(0.4f, sampled[0], 1e-5);
        EXPECT_NEAR(0.4f, sampled[steps - 1], 1e-5);
        EXPECT_EQ(-1.0f, sampled[1]) << "not read yet";
        EXPECT_EQ(16, std::count_if(sampled.begin(), sampled.end(), [](float d) { return d >= 0.0f; }));

        Player player;
        double time = 0.0;
        double last = 0.0;
        bool final = false;
        for (int frame = 0; frame < 20000 && !final; ++frame)
        {
            player.frame(streamed.root.get(), time += 0.01);
            ASSERT_TRUE(streamed.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional));
            ASSERT_TRUE(streamed.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROGRESS, progress));
            EXPECT_GE(progress, last) << "progress only grows";
            last = progress;
            final = !provisional;
            if (!final)
            {
                EXPECT_FLOAT_EQ(depthRange(streamed.sequence), 0.4f) << "until every step is read";
            }
            usleep(500);
        }
        ASSERT_TRUE(final);
        EXPECT_EQ(progress, 1.0);
        EXPECT_EQ(depthRange(streamed.sequence), depthRange(full.sequence));
        EXPECT_EQ(fullDeepest, stepDeepest(streamed.sequence));
        // Played on, the scene keeps it.
        for (int frame = 0; frame < 50; ++frame) player.frame(streamed.root.get(), time += 0.1);
        EXPECT_EQ(depthRange(streamed.sequence), depthRange(full.sequence));
        EXPECT_TRUE(streamed.warnings.empty());
    }

    // Every step in the sample: final from the start.
    writeModelOrFail(dir.path("short.krm"), risingModel(16));
    Scene streamed = loadScene(dir.path("short.krm"), "stream");
    ASSERT_TRUE(streamed.sequence);
    EXPECT_TRUE(streamed.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional));
    EXPECT_FALSE(provisional);
}

// Scenes dropped while their pass reads, after one frame or a few: the
// pass ends with them (run under the sanitizers too).
TEST(StreamedScene, ASceneGoesCleanlyWhileItsStepsAreRead)
{
    TempDir dir;
    const std::string path = dir.path("long.krm");
    writeModelOrFail(path, risingModel(600, 12));
    loadScene(path, "full");   // loads the plug-in
    const int before = countOpenFiles();
    for (int frames : {0, 1, 2, 5, 1, 1})
    {
        SCOPED_TRACE(frames);
        osg::observer_ptr<osg::Node> gone;
        {
            Scene streamed = loadScene(path, "stream threads=2");
            ASSERT_TRUE(streamed.sequence);
            gone = streamed.root.get();
            Player player;
            for (int frame = 0; frame < frames; ++frame) player.frame(streamed.root.get(), 0.1 * frame);
        }
        EXPECT_FALSE(gone.valid());
        EXPECT_EQ(countOpenFiles(), before);
    }
}
