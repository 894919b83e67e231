// Scenes whose steps are built as they are shown ("-O stream") against the
// scene built at load ("-O full"), through the real registry: the same
// frames step by step, a few steps held at a time, the file open exactly as
// long as the scene lives, the depth range once every step is read; and the
// full scene the same on any thread count. A file changed under a playing
// scene is in StreamedFileChangeTest.cpp.
#include "StreamedSceneTest.h"
#include "MeshFileWriter.h"

// Compares arrays by value in three passes over one scene: steady playback, jumps in both
// directions, then a sweep from first to last. One clock runs through all three, so a step left in
// an odd state by one pass is met again by the next.
TEST(StreamedScene, EveryStepIsTheFullScenesStep)
{
    TempDir dir;
    const unsigned int steps = 30;
    writeModelOrFail(dir.path("model.krm"), risingModel(steps));
    Scene full = loadScene(dir.path("model.krm"), "full");
    Scene streamed = loadScene(dir.path("model.krm"), "stream");
    ASSERT_NO_FATAL_FAILURE(expectSameLayout(full, streamed));
    EXPECT_TRUE(streamed.warnings.empty());
    // The whole text is compared, so an extra line printed at load fails here as much as a changed
    // count.
    EXPECT_EQ(streamed.out, "[KRM Loader]  30 stages, each loaded when it is shown\n");
    // Read before a frame is played, so step 0 has to be there from the load itself and not from a
    // worker that happened to finish in time.
    EXPECT_EQ(stepArrays(streamed.sequence, 0), stepArrays(full.sequence, 0)) << "the first step comes with the scene";
    // This line and the next keep the comparisons below from passing on nothing: step 0 has no
    // triangles, step 5 has some, so both dry and wet steps get compared.
    EXPECT_TRUE(stepArrays(full.sequence, 0).indices.empty());
    EXPECT_FALSE(stepArrays(full.sequence, 5).indices.empty());

    // Playing as a viewer does: the shown step is built every frame.
    Player player;
    double time = 0.0;
    for (int frame = 0; frame < 70; ++frame, time += 0.05)
    {
        player.frame(streamed.root.get(), time);
        // getValue() is signed and gives -1 when no child is current. Stored unsigned, that
        // becomes a huge number, which the bound on the next line stops before it is used as an
        // index.
        unsigned int shown = streamed.sequence->getValue();
        ASSERT_LT(shown, steps);
        EXPECT_EQ(stepArrays(streamed.sequence, shown), stepArrays(full.sequence, shown)) << "step " << shown;
    }
    // Jumps both ways, as keys make them.
    for (unsigned int t : {29u, 3u, 2u, 1u, 0u, 17u, 16u, 29u, 0u})
    {
        // The assignment passes on the advanced time, so the clock keeps moving forward while the
        // steps jump back. The loop above leaves it at about 3.5, and the first jump is shown at
        // 3.55.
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

// A UGRID file's faces and their values made node values once, streamed as
// loaded whole.
TEST(StreamedScene, AUgridFileOfFaceValuesStreamsAsItLoadsWhole)
{
    // Water and bed are both put on faces, so both have to be turned into node values, and a
    // difference between the two ways of loading shows up in the arrays of a step.
    TempDir dir;
    UgridChoice choice;
    choice.waterOnFaces = true;
    choice.bedOnFaces = true;
    std::string error;
    ASSERT_TRUE(writeMeshFile(dir.path("run_map.nc"), ugridFile(smallMeshRun(), choice), &error)) << error;
    Scene full = loadScene(dir.path("run_map.nc"), "full");
    Scene streamed = loadScene(dir.path("run_map.nc"), "stream");
    ASSERT_NO_FATAL_FAILURE(expectSameLayout(full, streamed));
    EXPECT_TRUE(streamed.warnings.empty());
    Player player;
    double time = 0.0;
    // Step 2 comes first, before step 1 has been shown, and again last, after a step back. The
    // result of a step must not depend on which steps came before it.
    for (unsigned int t : {2u, 0u, 1u, 2u})
    {
        player.show(streamed, t, time += 0.05);
        EXPECT_EQ(stepArrays(streamed.sequence, t), stepArrays(full.sequence, t)) << "step " << t;
    }
    // Guards against two scenes that agree because both are empty.
    EXPECT_FALSE(stepArrays(full.sequence, 2).indices.empty());
}

// The shortest runs, where there may be no step to show or none to go on to. Both scenes are
// played on the same clock, and besides the arrays the choice of step has to agree at each frame.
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
        // Compared before playing and for exact equality, which holds because runs this short are
        // sampled whole.
        EXPECT_EQ(depthRange(streamed.sequence), depthRange(full.sequence)) << "every step is in the sample";
        Player player;
        for (int frame = 0; frame < 6; ++frame)
        {
            player.frame(streamed.root.get(), 0.1 * frame);
            player.frame(full.root.get(), 0.1 * frame);
            EXPECT_EQ(streamed.sequence->getValue(), full.sequence->getValue());
            // Kept signed, unlike in the tests above: a run of no steps has no current child, and
            // the check below then skips the array comparison.
            int shown = streamed.sequence->getValue();
            if (shown >= 0)
            {
                EXPECT_EQ(stepArrays(streamed.sequence, shown), stepArrays(full.sequence, shown));
            }
        }
    }
}

// Plays a run of 150 steps far past what may be held at once, and checks three things: the shown
// step is built at each frame, the number held stays within the limit, and a step left behind is
// really freed.
TEST(StreamedScene, ALongRunHoldsAFewStepsAndReleasesTheRest)
{
    TempDir dir;
    const unsigned int steps = 150;
    writeModelOrFail(dir.path("model.krm"), risingModel(steps, 4));
    Scene streamed = loadScene(dir.path("model.krm"), "stream threads=3");
    ASSERT_TRUE(streamed.sequence);
    EXPECT_EQ(builtSteps(streamed.sequence), 1u) << "no step but the first is built at load";

    // An observer does not keep the geometry alive. With a ref_ptr here the test itself would hold
    // step 0, and the release checked at the end could not be seen.
    osg::observer_ptr<osg::Geometry> first = stepGeometry(streamed.sequence, 0);
    Player player;
    unsigned int most = 0;
    for (int frame = 0; frame < 3 * static_cast<int>(steps) + 20; ++frame)
    {
        player.frame(streamed.root.get(), 0.1 * frame);
        ASSERT_TRUE(isBuilt(streamed.sequence, streamed.sequence->getValue())) << "frame " << frame;
        // The peak over the frames is kept, since a count taken after the loop would miss a moment
        // when too many steps were held.
        most = std::max(most, builtSteps(streamed.sequence));
    }
    EXPECT_LE(most, STREAM_CACHED_STEPS);
    // The upper limit alone would also be met by a scene holding one step at a time, so at least
    // one frame must have had a second step built.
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
    // Three workers are asked for on purpose: with threads free to build, the count stays low
    // because nothing is requested, not because nobody could do it.
    Scene streamed = loadScene(dir.path("model.krm"), "stream ahead=0 threads=3");
    ASSERT_TRUE(streamed.sequence);
    EXPECT_TRUE(streamed.warnings.empty());
    Player player;
    for (int frame = 0; frame < 2 * static_cast<int>(steps); ++frame)
    {
        player.frame(streamed.root.get(), 0.1 * frame);
        ASSERT_TRUE(isBuilt(streamed.sequence, streamed.sequence->getValue())) << "frame " << frame;
        usleep(2000);   // time enough for a worker to build a step ahead
        // Checked at each frame, after the pause, so a step built early is caught before a later
        // release can hide it.
        ASSERT_LE(builtSteps(streamed.sequence), 2u) << "frame " << frame;
    }
}

TEST(StreamedScene, ABadCountOfStepsAheadIsNamedAndTheDefaultUsed)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingModel(3));
    // A missing number, a word, a negative, a number too large and a number with a letter after
    // it. The last shows that the whole word has to be a number: "2x" is not read as 2.
    for (const char* word : {"ahead=", "ahead=x", "ahead=-1", "ahead=10", "ahead=2x"})
    {
        SCOPED_TRACE(word);
        Scene scene = loadScene(dir.path("model.krm"), std::string("stream ") + word);
        ASSERT_TRUE(scene.sequence);
        // A bad option costs a warning, not the scene: all three steps are still there.
        EXPECT_EQ(scene.sequence->getNumChildren(), 3u);
        ASSERT_EQ(scene.warnings.size(), 1u);
        EXPECT_NE(scene.warnings[0].find(word), std::string::npos) << scene.warnings[0];
    }
}

TEST(StreamedScene, TheFileIsOpenWhileTheSceneLives)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingModel(20));
    // The returned scene is a temporary and is gone at the end of this statement, so its file is
    // closed again before the baseline is counted. Whatever loading the plug-in leaves open is
    // then part of that baseline.
    loadScene(dir.path("model.krm"), "full");   // loads the plug-in
    const int before = countOpenFiles();
    {
        Scene streamed = loadScene(dir.path("model.krm"), "stream");
        ASSERT_TRUE(streamed.sequence);
        EXPECT_EQ(countOpenFiles(), before + 1);
        Player player;
        for (int frame = 0; frame < 30; ++frame) player.frame(streamed.root.get(), 0.1 * frame);
        // The same count after 30 frames: building steps while playing leaves no further file
        // open.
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
    // Takes 20 bytes off the end, so the steps before the last keep their full rows and can still
    // be compared.
    ASSERT_EQ(truncate(path.c_str(), info.st_size - 20), 0);

    Scene full = loadScene(path, "full");
    ASSERT_TRUE(full.sequence);
    ASSERT_EQ(full.warnings.size(), 1u);
    // Steps are counted from 0, so the last of six is named as step 5.
    EXPECT_NE(full.warnings[0].find("time step 5"), std::string::npos) << full.warnings[0];
    Scene streamed = loadScene(path, "stream");
    ASSERT_TRUE(streamed.sequence);
    // Loading stays silent about the cut row, as the message belongs to the moment the step is
    // built. The index into the empty list is harmless: the streamed text is evaluated only when
    // the check fails.
    EXPECT_TRUE(streamed.warnings.empty()) << streamed.warnings[0];

    // Set up after both loads, so the full scene's own warning about the same file is not counted
    // among those that come from playing.
    NotifyCapture capture;
    Player player;
    // Twice round: the dry step is released and built again, and says so once.
    for (unsigned int t = 0; t < 2 * steps; ++t)
    {
        // With six steps and twelve turns the cut step 5 is shown at t = 5 and again at t = 11,
        // with the five others in between.
        player.show(streamed, t % steps, 0.1 * t);
        EXPECT_EQ(stepArrays(streamed.sequence, t % steps), stepArrays(full.sequence, t % steps)) << "step " << t;
    }
    Surface dry = stepArrays(streamed.sequence, steps - 1);
    EXPECT_TRUE(dry.indices.empty());
    // A dry step loses its triangles but keeps its vertices.
    EXPECT_EQ(dry.vertices.size(), 36u);
    std::vector<std::string> warnings;
    // Filtered by path, so a warning about something else does not upset the count of one.
    for (const std::string& warning : capture.at(osg::WARN))
        if (warning.find(path) != std::string::npos) warnings.push_back(warning);
    ASSERT_EQ(warnings.size(), 1u);
    // Word for word the message of the full scene, so a user reads the same reason whichever way
    // the file was loaded.
    EXPECT_EQ(warnings[0], full.warnings[0]);
}

// Two streamed scenes under one root, drawn in the same frames. They differ in step count (40 and
// 25), in model and in thread option, so a step or a setting passed from one to the other would
// show as a mismatch with its own full scene.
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
        // Read separately, because the sequences have different lengths and need not show the same
        // step number.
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
    // Exchanging the second and third corner turns (a, b, c) into (a, c, b): the same triangle run
    // the other way. Vertices and the order of triangles stay as they were, so the turned-up scene
    // can be compared array by array.
    for (size_t v = 0; v < triangles; ++v) std::swap(model.volumes[3 * v + 1], model.volumes[3 * v + 2]);
    writeModelOrFail(dir.path("down.krm"), model);

    Scene up = loadScene(dir.path("up.krm"), "full");
    Scene down = loadScene(dir.path("down.krm"), "stream");
    ASSERT_TRUE(down.sequence);
    ASSERT_EQ(down.warnings.size(), 1u);
    // The same number stands on both sides of "of", as each triangle was reversed above.
    EXPECT_NE(down.warnings[0].find(std::to_string(triangles) + " of " + std::to_string(triangles) +
                                    " triangles run clockwise"), std::string::npos) << down.warnings[0];
    Scene streamed = loadScene(dir.path("down.krm"), "stream orient");
    // The words are given in the other order than for the streamed scene, so the option has to
    // work before or after the mode.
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
        // Without the option the reversed mesh yields no triangles at any step, which shows that
        // the matches above are due to the option.
        EXPECT_TRUE(stepArrays(down.sequence, t).indices.empty()) << "step " << t;
    }
    // The counter-clockwise scene is wet at its last step, so the emptiness of the unturned one
    // there is not just a dry step.
    EXPECT_FALSE(stepArrays(up.sequence, steps - 1).indices.empty());
}

// One worker's scene is the reference. The steps are compared without playing a frame, so each of
// them must be complete when the load returns.
TEST(FullScene, AnyThreadCountBuildsTheSameScene)
{
    TempDir dir;
    const unsigned int steps = 23;
    writeModelOrFail(dir.path("model.krm"), risingModel(steps));
    Scene one = loadScene(dir.path("model.krm"), "full threads=1");
    ASSERT_TRUE(one.sequence);
    // 64 threads are more than the 23 steps, so some workers can find nothing to do. The last two
    // entries do not say "full": this run has to come out the same, with all its steps built, when
    // no mode is named.
    for (const char* options : {"full threads=2", "full threads=7", "threads=64", ""})
    {
        SCOPED_TRACE(options);
        Scene many = loadScene(dir.path("model.krm"), options);
        ASSERT_TRUE(many.sequence);
        EXPECT_EQ(many.out, one.out) << "steps are assembled in order";
        EXPECT_TRUE(many.warnings.empty());
        // Stops here on a wrong count, before the loop asks for steps that do not exist.
        ASSERT_EQ(many.sequence->getNumChildren(), steps);
        for (unsigned int t = 0; t < steps; ++t)
            EXPECT_EQ(stepArrays(many.sequence, t), stepArrays(one.sequence, t)) << "step " << t;
    }
}

TEST(FullScene, ABadThreadCountIsNamedAndTheDefaultUsed)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingModel(3));
    // 0 and 65 lie just outside what is accepted, as 1 and 64 pass without a warning in the test
    // above. The others are not whole numbers without a sign.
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
                // The bed rises by 0.5 a row, from 0 to 2, and the file stores water level, not
                // depth. The peak at j = 2 is therefore written as 1 + 8 = 9, its neighbours in
                // that row as 1.4. Getting the depth back is a float subtraction, hence the
                // tolerances below.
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
    // Starts at the opposite of the expected value, so a call that leaves it untouched cannot
    // pass. The same is done before the streamed check below.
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
        // 0.4 and not 8, because the peak of step 1 has not been read yet.
        EXPECT_FLOAT_EQ(depthRange(streamed.sequence), 0.4f) << "the sampled steps' range";
        provisional = false;
        EXPECT_TRUE(streamed.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional));
        EXPECT_TRUE(provisional);
        EXPECT_TRUE(streamed.sequence->getUserValue(KRMScene::DEPTH_RANGE_PROGRESS, progress));
        EXPECT_EQ(progress, 0.0) << "the pass starts after the first frame";
        std::vector<float> sampled = stepDeepest(streamed.sequence);
        ASSERT_EQ(steps, sampled.size());
        EXPECT_NEAR(0.4f, sampled[0], 1e-5);
        // The first and the last step both belong to the sample.
        EXPECT_NEAR(0.4f, sampled[steps - 1], 1e-5);
        // -1 cannot be mistaken for a depth, so an unread step stays distinct from a dry one at 0.
        EXPECT_EQ(-1.0f, sampled[1]) << "not read yet";
        // 16 steps carry a depth; the other 24 still hold -1.
        EXPECT_EQ(16, std::count_if(sampled.begin(), sampled.end(), [](float d) { return d >= 0.0f; }));

        Player player;
        double time = 0.0;
        double last = 0.0;
        bool final = false;
        // The bound only keeps a pass that never ends from hanging the test. With the pause in
        // each turn it allows at least ten seconds, and the loop leaves as soon as the range is
        // final.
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
                // The range must not creep up during the pass: even once step 1 has been read, 0.4
                // stands until the flag changes.
                EXPECT_FLOAT_EQ(depthRange(streamed.sequence), 0.4f) << "until every step is read";
            }
            // The frame times are made up, so without a real pause the frames could run out before
            // the workers have read the file.
            usleep(500);
        }
        ASSERT_TRUE(final);
        EXPECT_EQ(progress, 1.0);
        EXPECT_EQ(depthRange(streamed.sequence), depthRange(full.sequence));
        // Exact equality with the full scene's list, which also means that no -1 is left.
        EXPECT_EQ(fullDeepest, stepDeepest(streamed.sequence));
        // Played on, the scene keeps it.
        for (int frame = 0; frame < 50; ++frame) player.frame(streamed.root.get(), time += 0.1);
        EXPECT_EQ(depthRange(streamed.sequence), depthRange(full.sequence));
        EXPECT_TRUE(streamed.warnings.empty());
    }

    // Every step in the sample: final from the start.
    writeModelOrFail(dir.path("short.krm"), risingModel(16));
    // 16 steps fill the sample exactly, so nothing is left to read and the flag is down without a
    // frame being played.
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
    // 600 steps make it likely that reading is still under way when the scene is dropped.
    writeModelOrFail(path, risingModel(600, 12));
    loadScene(path, "full");   // loads the plug-in
    const int before = countOpenFiles();
    // With 0 frames the scene goes before its pass has begun, with 1 about when it begins, with 2
    // and 5 a little into it. The repeats of 1 give the timing more chances to differ.
    for (int frames : {0, 1, 2, 5, 1, 1})
    {
        SCOPED_TRACE(frames);
        // Declared outside the block so that it can be asked after the scene has gone, and an
        // observer so that it does not keep the scene alive itself.
        osg::observer_ptr<osg::Node> gone;
        {
            Scene streamed = loadScene(path, "stream threads=2");
            ASSERT_TRUE(streamed.sequence);
            gone = streamed.root.get();
            Player player;
            for (int frame = 0; frame < frames; ++frame) player.frame(streamed.root.get(), 0.1 * frame);
        }
        EXPECT_FALSE(gone.valid());
        // Counted at once, without waiting: the file has to be closed by the time the scene's
        // destruction returns, not some time later by a worker.
        EXPECT_EQ(countOpenFiles(), before);
    }
}
