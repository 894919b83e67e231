// The whole run's maps on the sequence, through the real registry: values
// worked out by hand for points that rise and fall, never get wet, get wet
// twice, stay below the threshold or come wet only at the end; packed
// stages, a file cut short, the wet= option, and a streamed scene that ends
// with the maps a full one has from the start, whatever order its steps are
// shown in.
#include "KRMSceneLayout.h"
#include "TestSupport.h"
#include "UpdateClock.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Uniform>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const float MISSING = std::numeric_limits<float>::quiet_NaN();

    // Six points of a 3 x 2 grid over five steps at uneven times: the
    // intervals are 10, 20, 30 and 40, so the steps' shares of the wet time
    // are 5, 15, 25, 35 and 20.
    KRMModel handModel()
    {
        KRMModel model = gridModel(3, 2, 0.0f, std::vector<std::vector<float> >(5, std::vector<float>(6, 0.0f)));
        model.time = {0.0f, 10.0f, 30.0f, 60.0f, 100.0f};
        model.z = {0.0f, 2.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        const float rows[5][6] = {
            // rises and falls; never wet (below the bed); wet twice; below
            // 0.01; wet at the last step only; missing, then a tie
            {0.0f, 0.0f, 1.5f, 0.005f, 0.0f, MISSING},
            {0.5f, 0.0f, 1.0f, 0.005f, 0.0f, 0.7f},
            {1.5f, 0.0f, 1.0f, 0.005f, 0.0f, 0.0f},
            {0.8f, 0.0f, 1.3f, 0.005f, 0.0f, 0.7f},
            {0.0f, 0.0f, 1.0f, 0.005f, 0.3f, 0.0f},
        };
        for (int t = 0; t < 5; ++t) model.stage[t].assign(rows[t], rows[t] + 6);
        return model;
    }

    struct Maps
    {
        std::vector<float> maxDepth, maxStage;
        std::vector<double> timeOfMax, arrival, duration;
        double threshold = NaN;
    };

    template<class A>
    bool takeArray(osg::Sequence* sequence, const char* name, std::vector<typename A::ElementDataType>& values)
    {
        osg::UserDataContainer* container = sequence->getUserDataContainer();
        A* array = container ? dynamic_cast<A*>(container->getUserObject(name)) : 0;
        if (!array) return false;
        values.assign(array->begin(), array->end());
        return true;
    }

    // The maps, or false when any is absent.
    bool readMaps(osg::Sequence* sequence, Maps& maps)
    {
        return takeArray<osg::FloatArray>(sequence, KRMScene::MAX_DEPTH, maps.maxDepth) &&
               takeArray<osg::FloatArray>(sequence, KRMScene::MAX_STAGE, maps.maxStage) &&
               takeArray<osg::DoubleArray>(sequence, KRMScene::TIME_OF_MAX, maps.timeOfMax) &&
               takeArray<osg::DoubleArray>(sequence, KRMScene::ARRIVAL_TIME, maps.arrival) &&
               takeArray<osg::DoubleArray>(sequence, KRMScene::WET_DURATION, maps.duration) &&
               sequence->getUserValue(KRMScene::WET_THRESHOLD, maps.threshold);
    }

    // Equal, NaN to NaN.
    template<class T>
    void expectSame(const std::vector<T>& actual, const std::vector<T>& expected, const char* name)
    {
        ASSERT_EQ(actual.size(), expected.size()) << name;
        for (size_t i = 0; i < actual.size(); ++i)
        {
            if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(actual[i])) << name << " at point " << i << ": " << actual[i];
            else EXPECT_EQ(actual[i], expected[i]) << name << " at point " << i;
        }
    }

    void expectMaps(const Maps& actual, const Maps& expected)
    {
        expectSame(actual.maxDepth, expected.maxDepth, KRMScene::MAX_DEPTH);
        expectSame(actual.maxStage, expected.maxStage, KRMScene::MAX_STAGE);
        expectSame(actual.timeOfMax, expected.timeOfMax, KRMScene::TIME_OF_MAX);
        expectSame(actual.arrival, expected.arrival, KRMScene::ARRIVAL_TIME);
        expectSame(actual.duration, expected.duration, KRMScene::WET_DURATION);
        EXPECT_EQ(actual.threshold, expected.threshold);
    }

    // Plays a streamed scene until its maps are there; false when they
    // never come.
    bool playUntilMapped(osg::Node* root, osg::Sequence* sequence, Maps& maps)
    {
        UpdateClock clock;
        for (int frame = 0; frame < 20000; ++frame)
        {
            clock.advance(root, 0.01);
            if (readMaps(sequence, maps)) return true;
            usleep(500);
        }
        return false;
    }

    Maps loadMaps(const std::string& path, const std::string& options)
    {
        Maps maps;
        QuietLoad load = loadQuietly(path, options);
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        EXPECT_TRUE(sequence != 0) << path << " " << options;
        if (!sequence) return maps;
        if (options.find("stream") != std::string::npos)
        {
            EXPECT_TRUE(playUntilMapped(load.node.get(), sequence, maps)) << options;
        }
        else
        {
            EXPECT_TRUE(readMaps(sequence, maps)) << options;
        }
        double progress = -1.0;
        EXPECT_TRUE(sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress));
        EXPECT_EQ(progress, 1.0);
        return maps;
    }
}

TEST(RunMapsTest, MapsAreThoseWorkedOutByHand)
{
    TempDir dir;
    const std::string path = dir.path("hand.krm");
    writeModelOrFail(path, handModel());

    Maps byHand;
    byHand.maxDepth = {1.5f, 0.0f, 0.5f, 0.005f, 0.3f, 0.7f};
    byHand.maxStage = {1.5f, 2.0f, 1.5f, 0.005f, 0.3f, 0.7f};
    byHand.timeOfMax = {30.0, NaN, 0.0, 0.0, 100.0, 10.0};
    byHand.arrival = {10.0, NaN, 0.0, NaN, 100.0, 10.0};
    byHand.duration = {15.0 + 25.0 + 35.0, 0.0, 5.0 + 35.0, 0.0, 20.0, 15.0 + 35.0};
    byHand.threshold = 0.01;

    // A lower threshold takes in the shallow point for the whole run.
    Maps shallow = byHand;
    shallow.arrival[3] = 0.0;
    shallow.duration[3] = 100.0;
    shallow.threshold = 0.001;

    // A higher one leaves out the point wet at 0.3 m.
    Maps deep = byHand;
    deep.arrival[4] = NaN;
    deep.duration[4] = 0.0;
    deep.duration[2] = 5.0;
    deep.threshold = 0.4;

    struct Case { const char* options; const Maps* expected; };
    const Case cases[] = {
        {"full", &byHand},
        {"full threads=1", &byHand},
        {"stream", &byHand},
        {"full wet=0.001", &shallow},
        {"stream wet=0.001", &shallow},
        {"full wet=0.4", &deep},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        expectMaps(loadMaps(path, c.options), *c.expected);
    }
}

TEST(RunMapsTest, BadWetOptionsAreNamedAndTheDefaultUsed)
{
    TempDir dir;
    const std::string path = dir.path("hand.krm");
    writeModelOrFail(path, handModel());
    for (const char* word : {"wet=0", "wet=-1", "wet=abc", "wet=", "wet=nan", "wet=1e9"})
    {
        SCOPED_TRACE(word);
        QuietLoad load = loadQuietly(path, std::string("full ") + word);
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        ASSERT_TRUE(sequence != 0);
        double threshold = 0.0;
        EXPECT_TRUE(sequence->getUserValue(KRMScene::WET_THRESHOLD, threshold));
        EXPECT_EQ(threshold, 0.01);
        std::vector<std::string> warnings = load.pluginWarnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(std::string("option ") + word + ":"), std::string::npos) << warnings[0];
    }
}

TEST(RunMapsTest, AStreamedSceneSaysHowFarItsMapsHaveGot)
{
    TempDir dir;
    const std::string path = dir.path("hand.krm");
    writeModelOrFail(path, handModel());
    QuietLoad load = loadQuietly(path, "stream");
    osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
    ASSERT_TRUE(sequence != 0);
    // Before the first frame the pass has not begun.
    Maps maps;
    EXPECT_FALSE(readMaps(sequence, maps));
    double progress = -1.0;
    EXPECT_TRUE(sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress));
    EXPECT_EQ(progress, 0.0);
    ASSERT_TRUE(playUntilMapped(load.node.get(), sequence, maps));
    EXPECT_TRUE(sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress));
    EXPECT_EQ(progress, 1.0);
}

// Only the rows in the file: one record less, and the last step is gone.
TEST(RunMapsTest, AFileCutShortMapsTheStepsItHolds)
{
    TempDir dir;
    const std::string path = dir.path("cut.krm");
    writeModelOrFail(path, handModel());
    const std::string whole = readBytes(path);
    const size_t record = 4 + 6 * 4;   // time and stage, both record variables
    writeBytes(path, whole.substr(0, whole.size() - record));

    Maps expected;
    expected.maxDepth = {1.5f, 0.0f, 0.5f, 0.005f, 0.0f, 0.7f};
    expected.maxStage = {1.5f, 2.0f, 1.5f, 0.005f, 0.0f, 0.7f};
    expected.timeOfMax = {30.0, NaN, 0.0, 0.0, NaN, 10.0};
    expected.arrival = {10.0, NaN, 0.0, NaN, NaN, 10.0};
    // Step 3 is now the last: its share is half its one interval, 15.
    expected.duration = {15.0 + 25.0 + 15.0, 0.0, 5.0 + 15.0, 0.0, 0.0, 15.0 + 15.0};
    expected.threshold = 0.01;
    for (const char* options : {"full", "stream"})
    {
        SCOPED_TRACE(options);
        expectMaps(loadMaps(path, options), expected);
    }
}

TEST(RunMapsTest, PackedStagesAreMappedAsUnpacked)
{
    TempDir dir;
    const std::string path = dir.path("packed.krm");
    // Centimetres in shorts; the fill value is a dry point.
    writeCdlOrFail(path,
        "netcdf packed {\n"
        "dimensions:\n number_of_volumes = 1 ;\n number_of_vertices = 3 ;\n number_of_points = 3 ;\n"
        " number_of_timesteps = UNLIMITED ;\n"
        "variables:\n float x(number_of_points) ;\n float y(number_of_points) ;\n float z(number_of_points) ;\n"
        " int volumes(number_of_volumes, number_of_vertices) ;\n double time(number_of_timesteps) ;\n"
        " short stage(number_of_timesteps, number_of_points) ;\n"
        "  stage:scale_factor = 0.01 ;\n  stage:_FillValue = -32767s ;\n"
        "data:\n x = 0, 1, 0 ;\n y = 0, 0, 1 ;\n z = 0, 0.5, 0 ;\n volumes = 0, 1, 2 ;\n"
        " time = 0, 60, 120 ;\n"
        " stage = 25, 50, _, 150, 75, _, 100, 50, 0 ;\n"
        "}\n");
    Maps expected;
    expected.maxDepth = {1.5f, 0.25f, 0.0f};
    expected.maxStage = {1.5f, 0.75f, 0.0f};
    expected.timeOfMax = {60.0, 60.0, NaN};
    expected.arrival = {0.0, 60.0, NaN};
    expected.duration = {120.0, 60.0, 0.0};
    expected.threshold = 0.01;
    for (const char* options : {"full", "stream"})
    {
        SCOPED_TRACE(options);
        Maps maps = loadMaps(path, options);
        // 0.01 x 150 and 0.01 x 75 - 0.5 as the reader unpacks them.
        ASSERT_EQ(maps.maxDepth.size(), 3u);
        EXPECT_NEAR(maps.maxDepth[0], 1.5f, 1e-6f);
        EXPECT_NEAR(maps.maxDepth[1], 0.25f, 1e-6f);
        EXPECT_NEAR(maps.maxStage[1], 0.75f, 1e-6f);
        maps.maxDepth = expected.maxDepth;
        maps.maxStage[0] = 1.5f;
        maps.maxStage[1] = 0.75f;
        expectMaps(maps, expected);
    }
}

// A fill value, an infinity or a NaN is a dry point at its bed, whether
// the row is decoded before the maps take it (a full load) or as they go
// over it (the pass of a streamed scene, a scene without steps); a row of
// missing values only is reported as the reader reports it.
TEST(RunMapsTest, FillValuesAndInfinitiesAreDryInEveryLoad)
{
    TempDir dir;
    const std::string path = dir.path("filled.krm");
    writeCdlOrFail(path,
        "netcdf filled {\n"
        "dimensions:\n number_of_volumes = 1 ;\n number_of_vertices = 3 ;\n number_of_points = 3 ;\n"
        " number_of_timesteps = UNLIMITED ;\n"
        "variables:\n float x(number_of_points) ;\n float y(number_of_points) ;\n float z(number_of_points) ;\n"
        " int volumes(number_of_volumes, number_of_vertices) ;\n double time(number_of_timesteps) ;\n"
        " float stage(number_of_timesteps, number_of_points) ;\n  stage:_FillValue = -9999.f ;\n"
        "data:\n x = 0, 1, 0 ;\n y = 0, 0, 1 ;\n z = 0, 0.5, 0 ;\n volumes = 0, 1, 2 ;\n"
        " time = 0, 60, 120 ;\n"
        " stage = 1, _, Infinity, -Infinity, 0.75, 0.25, _, NaN, _ ;\n"
        "}\n");
    Maps byHand;
    byHand.maxDepth = {1.0f, 0.25f, 0.25f};
    byHand.maxStage = {1.0f, 0.75f, 0.25f};
    byHand.timeOfMax = {0.0, 60.0, 60.0};
    byHand.arrival = {0.0, 60.0, 60.0};
    byHand.duration = {30.0, 60.0, 60.0};
    byHand.threshold = 0.01;
    const std::string empty = path + ": time step 2: no stage value was written (every point is missing)";
    for (const char* options : {"full", "full threads=1", "nosteps", "nosteps threads=1", "stream", "stream threads=3"})
    {
        SCOPED_TRACE(options);
        expectMaps(loadMaps(path, options), byHand);
        if (std::string(options).find("stream") != std::string::npos) continue;
        QuietLoad load = loadQuietly(path, options);
        EXPECT_EQ(load.pluginWarnings(), std::vector<std::string>(1, empty));
    }
}

// A model of several blocks of points, on any number of threads, full or
// streamed: the same maps bit for bit.
TEST(RunMapsTest, StreamedAndFullScenesOnAnyThreadCountAgree)
{
    KRM_SKIP_WHEN_SANITIZED("a model of 160 000 points");
    TempDir dir;
    const std::string path = dir.path("wave.krm");
    const int n = 400;
    writeModelOrFail(path, gridModel(n, n, 0.01f, 12, [](int i, int j, int t) {
        // A wave that passes over and leaves, short of the top of the slope.
        float crest = 0.5f * std::sin(0.05f * i - 0.7f * t) + 0.02f * ((i * 7 + j * 13 + t * 5) % 11);
        return 0.01f * j + (crest > 0.0f && j < 300 ? crest : -0.1f);
    }));
    Maps reference = loadMaps(path, "full threads=1");
    ASSERT_EQ(reference.maxDepth.size(), size_t(n * n));
    size_t wet = 0;
    for (double arrival : reference.arrival) wet += !std::isnan(arrival);
    EXPECT_GT(wet, size_t(0));
    EXPECT_LT(wet, reference.arrival.size());
    for (const char* options : {"full threads=4", "full threads=7", "stream", "stream threads=3"})
    {
        SCOPED_TRACE(options);
        expectMaps(loadMaps(path, options), reference);
    }
}

namespace
{
    float depthRangeOf(osg::Sequence* sequence)
    {
        osg::Uniform* range = sequence->getStateSet() ? sequence->getStateSet()->getUniform(KRMScene::DEPTH_RANGE) : 0;
        float value = 0.0f;
        if (range) range->get(value);
        return value;
    }

    // Every step geode holds a geometry without vertices.
    bool holdsNoStep(osg::Sequence* sequence)
    {
        for (unsigned int t = 0; t < sequence->getNumChildren(); ++t)
        {
            osg::Geode* geode = sequence->getChild(t)->asGeode();
            osg::Geometry* geometry = geode && geode->getNumDrawables() == 1 ? geode->getDrawable(0)->asGeometry() : 0;
            if (!geometry || geometry->getVertexArray()) return false;
        }
        return true;
    }

    // A wave over a slope, wet and dry by turns, for more steps than a
    // sample takes.
    KRMModel waveModel(int n, int steps)
    {
        return gridModel(n, n, 0.01f, steps, [](int i, int j, int t) {
            float crest = 0.5f * std::sin(0.3f * i - 0.7f * t) + 0.02f * ((i * 7 + j * 13 + t * 5) % 11);
            return 0.01f * j + (crest > 0.0f && j < 30 ? crest : -0.1f);
        });
    }
}

// A scene that builds no step (a program that maps the run) has, at load and
// with no traversal, the maps, the steps' deepest values and the depth range
// of the full scene, bit for bit, on any thread count; its layout is the
// full scene's with every step geode empty.
TEST(RunMapsTest, ASceneWithoutStepsHasTheFullScenesMapsAndRangeAtLoad)
{
    TempDir dir;
    const std::string path = dir.path("wave.krm");
    writeModelOrFail(path, waveModel(40, 30));
    QuietLoad full = loadQuietly(path, "full threads=1");
    osg::Sequence* fullSequence = KRMScene::getSequence(full.node.get());
    ASSERT_TRUE(fullSequence != 0);
    Maps reference;
    ASSERT_TRUE(readMaps(fullSequence, reference));
    std::vector<double> fullDeepest;
    ASSERT_TRUE(takeArray<osg::DoubleArray>(fullSequence, KRMScene::STEP_DEEPEST, fullDeepest));
    const osg::Geometry* fullBed = KRMScene::getBedGeode(full.node.get())->getDrawable(0)->asGeometry();

    for (const char* options : {"nosteps", "nosteps threads=3", "nosteps full", "nosteps stream"})
    {
        SCOPED_TRACE(options);
        QuietLoad load = loadQuietly(path, options);
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        ASSERT_TRUE(sequence != 0);
        EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
        EXPECT_EQ(sequence->getNumChildren(), fullSequence->getNumChildren());
        EXPECT_TRUE(holdsNoStep(sequence));
        EXPECT_TRUE(sequence->getUpdateCallback() == 0) << "nothing is left for the traversals";
        Maps maps;
        ASSERT_TRUE(readMaps(sequence, maps));
        expectMaps(maps, reference);
        double progress = -1.0;
        EXPECT_TRUE(sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress));
        EXPECT_EQ(progress, 1.0);
        std::vector<double> deepest;
        ASSERT_TRUE(takeArray<osg::DoubleArray>(sequence, KRMScene::STEP_DEEPEST, deepest));
        EXPECT_EQ(deepest, fullDeepest);
        EXPECT_EQ(depthRangeOf(sequence), depthRangeOf(fullSequence));
        bool provisional = true;
        EXPECT_TRUE(sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional));
        EXPECT_FALSE(provisional);
        const osg::Geode* bed = KRMScene::getBedGeode(load.node.get());
        ASSERT_TRUE(bed != 0);
        EXPECT_EQ(bed->getDrawable(0)->asGeometry()->getVertexArray()->getNumElements(),
                  fullBed->getVertexArray()->getNumElements());
    }
}

namespace
{
    // The bed's normals, the buffer texture on its geometry's state set.
    bool bedHasNormals(osg::Node* root)
    {
        const osg::Geometry* bed = KRMScene::getBedGeode(root)->getDrawable(0)->asGeometry();
        const osg::StateSet* state = bed->getStateSet();
        return state && state->getTextureAttribute(KRMScene::NORMAL_UNIT, osg::StateAttribute::TEXTURE) != 0;
    }

    // The bed's triangles, each as its corners, in no order.
    std::vector<std::array<unsigned int, 3> > bedTriangles(osg::Node* root)
    {
        const osg::Geometry* bed = KRMScene::getBedGeode(root)->getDrawable(0)->asGeometry();
        const osg::PrimitiveSet* set = bed->getPrimitiveSet(0);
        std::vector<std::array<unsigned int, 3> > triangles;
        for (unsigned int i = 0; i + 2 < set->getNumIndices(); i += 3)
            triangles.push_back({set->index(i), set->index(i + 1), set->index(i + 2)});
        std::sort(triangles.begin(), triangles.end());
        return triangles;
    }
}

// A scene without steps that nobody will draw leaves out the bed's normals
// (nonormals): the same points, triangles and maps, bit for bit. Without
// nosteps the word changes nothing.
TEST(RunMapsTest, ASceneWithoutStepsOrNormalsHasTheSameMeshAndMaps)
{
    TempDir dir;
    const std::string path = dir.path("wave.krm");
    // Big enough for the bed's triangles to be drawn in the vertex cache's order.
    writeModelOrFail(path, waveModel(90, 6));
    QuietLoad plain = loadQuietly(path, "nosteps");
    osg::Sequence* plainSequence = KRMScene::getSequence(plain.node.get());
    ASSERT_TRUE(plainSequence != 0);
    ASSERT_TRUE(bedHasNormals(plain.node.get()));
    Maps reference;
    ASSERT_TRUE(readMaps(plainSequence, reference));
    const osg::Vec3Array* plainPoints = dynamic_cast<const osg::Vec3Array*>(
        KRMScene::getBedGeode(plain.node.get())->getDrawable(0)->asGeometry()->getVertexArray());
    ASSERT_TRUE(plainPoints != 0);

    QuietLoad lean = loadQuietly(path, "nosteps nonormals");
    osg::Sequence* sequence = KRMScene::getSequence(lean.node.get());
    ASSERT_TRUE(sequence != 0);
    EXPECT_TRUE(lean.warnings.empty()) << lean.warnings.front();
    EXPECT_FALSE(bedHasNormals(lean.node.get()));
    EXPECT_TRUE(holdsNoStep(sequence));
    const osg::Vec3Array* points = dynamic_cast<const osg::Vec3Array*>(
        KRMScene::getBedGeode(lean.node.get())->getDrawable(0)->asGeometry()->getVertexArray());
    ASSERT_TRUE(points != 0);
    EXPECT_TRUE(points->asVector() == plainPoints->asVector());
    EXPECT_EQ(bedTriangles(lean.node.get()), bedTriangles(plain.node.get()));
    Maps maps;
    ASSERT_TRUE(readMaps(sequence, maps));
    expectMaps(maps, reference);
    EXPECT_EQ(depthRangeOf(sequence), depthRangeOf(plainSequence));

    for (const char* options : {"stream nonormals", "full nonormals"})
    {
        SCOPED_TRACE(options);
        QuietLoad load = loadQuietly(path, options);
        ASSERT_TRUE(KRMScene::getSequence(load.node.get()) != 0);
        EXPECT_TRUE(bedHasNormals(load.node.get()));
    }
}

// Without the pass no row is read for the maps or the range: a streamed
// scene's range stays its sample's and says it has stopped, and a scene
// without steps reads no row at all. The steps shown are built as ever.
TEST(RunMapsTest, WithoutThePassThereAreNoMapsAndTheRangeStaysTheSamples)
{
    TempDir dir;
    const std::string path = dir.path("wave.krm");
    const unsigned int steps = 30;
    writeModelOrFail(path, waveModel(20, steps));
    struct Case { const char* options; bool built; unsigned int unread; };
    const Case cases[] = {
        {"stream nopass", true, steps - 16},
        {"nosteps nopass", false, steps},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        QuietLoad load = loadQuietly(path, c.options);
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        ASSERT_TRUE(sequence != 0);
        EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
        // Played long enough for a pass to have read every row many times.
        UpdateClock clock;
        for (int frame = 0; frame < 300; ++frame)
        {
            clock.advance(load.node.get(), 0.01);
            usleep(200);
        }
        Maps maps;
        EXPECT_FALSE(readMaps(sequence, maps));
        double progress = -1.0;
        EXPECT_FALSE(sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress));
        bool provisional = false, stopped = false;
        EXPECT_TRUE(sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional));
        EXPECT_TRUE(provisional);
        EXPECT_TRUE(sequence->getUserValue(KRMScene::DEPTH_RANGE_STOPPED, stopped));
        EXPECT_TRUE(stopped);
        std::vector<double> deepest;
        ASSERT_TRUE(takeArray<osg::DoubleArray>(sequence, KRMScene::STEP_DEEPEST, deepest));
        EXPECT_EQ(static_cast<unsigned int>(std::count(deepest.begin(), deepest.end(), -1.0)), c.unread);
        EXPECT_NE(holdsNoStep(sequence), c.built);
    }
}

// A full load asked for no pass makes no maps: its steps, their deepest
// values and its depth range are those of every row, as ever.
TEST(RunMapsTest, AFullLoadWithoutThePassHasItsStepsAndNoMaps)
{
    TempDir dir;
    const std::string path = dir.path("wave.krm");
    writeModelOrFail(path, waveModel(20, 30));
    QuietLoad mapped = loadQuietly(path, "full");
    QuietLoad load = loadQuietly(path, "full nopass");
    osg::Sequence* withMaps = KRMScene::getSequence(mapped.node.get());
    osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
    ASSERT_TRUE(withMaps != 0 && sequence != 0);
    EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
    Maps maps;
    EXPECT_TRUE(readMaps(withMaps, maps));
    EXPECT_FALSE(readMaps(sequence, maps));
    double progress = -1.0;
    EXPECT_FALSE(sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress));
    std::vector<double> deepest, mappedDeepest;
    ASSERT_TRUE(takeArray<osg::DoubleArray>(sequence, KRMScene::STEP_DEEPEST, deepest));
    ASSERT_TRUE(takeArray<osg::DoubleArray>(withMaps, KRMScene::STEP_DEEPEST, mappedDeepest));
    EXPECT_EQ(deepest, mappedDeepest);
    EXPECT_EQ(depthRangeOf(sequence), depthRangeOf(withMaps));
    EXPECT_FALSE(holdsNoStep(sequence));
}

// The rows of the steps shown feed the maps as they are read, in whatever
// order they are shown, while the pass reads the others from the first on:
// a scene shown late steps first, jumping and then backwards, ends with
// the full load's maps, steps' deepest values and range, bit for bit. Its
// points hold their highest stage at two steps, or are wet at two steps
// only, the later of them shown first: the time of the maximum is the
// earlier step's, as is the arrival.
TEST(RunMapsTest, StepsShownInAnyOrderEndWithTheFullLoadsMaps)
{
    KRM_SKIP_WHEN_SANITIZED("a model of 90 000 points");
    TempDir dir;
    const std::string path = dir.path("ties.krm");
    const int n = 300, steps = 80;
    writeModelOrFail(path, gridModel(n, n, 0.0f, steps, [](int i, int j, int t) {
        switch ((i + j) % 3)
        {
        case 0: return t == 10 || t == 70 ? 0.5f : 0.1f;      // the same highest stage twice
        case 1: return t == 20 || t == 75 ? 0.3f : -0.1f;     // wet twice, dry between
        default: return 0.2f * std::sin(0.1f * i + 0.4f * t);  // a wave
        }
    }));
    QuietLoad full = loadQuietly(path, "full threads=1");
    osg::Sequence* fullSequence = KRMScene::getSequence(full.node.get());
    ASSERT_TRUE(fullSequence != 0);
    Maps reference;
    ASSERT_TRUE(readMaps(fullSequence, reference));
    std::vector<double> times, fullDeepest;
    ASSERT_TRUE(takeArray<osg::DoubleArray>(fullSequence, KRMScene::TIMES, times));
    ASSERT_TRUE(takeArray<osg::DoubleArray>(fullSequence, KRMScene::STEP_DEEPEST, fullDeepest));
    ASSERT_EQ(times.size(), size_t(steps));
    // Points 0 and 1 of the grid: a tie, and wet twice.
    EXPECT_EQ(reference.timeOfMax[0], times[10]);
    EXPECT_EQ(reference.arrival[0], times[0]);
    EXPECT_EQ(reference.timeOfMax[1], times[20]);
    EXPECT_EQ(reference.arrival[1], times[20]);

    std::vector<unsigned int> order = {75, 70, 20};
    for (int t = steps - 1; t >= 0; --t) order.push_back(static_cast<unsigned int>(t));
    for (const char* options : {"stream", "stream ahead=0", "stream threads=1"})
    {
        SCOPED_TRACE(options);
        QuietLoad load = loadQuietly(path, options);
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        ASSERT_TRUE(sequence != 0);
        UpdateClock clock;
        clock.advance(load.node.get(), 0.01);   // the pass starts
        clock.showInOrder(load.node.get(), sequence, order);
        Maps maps;
        clock.advanceUntil(load.node.get(), [&] { return readMaps(sequence, maps); });
        expectMaps(maps, reference);
        std::vector<double> deepest;
        ASSERT_TRUE(takeArray<osg::DoubleArray>(sequence, KRMScene::STEP_DEEPEST, deepest));
        EXPECT_EQ(deepest, fullDeepest);
        EXPECT_EQ(depthRangeOf(sequence), depthRangeOf(fullSequence));
        EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
    }
}

// A program that reads no maps takes the wet depth from the option string
// as the plug-in's maps do: the last word it allows, else the default.
TEST(RunMapsTest, TheSceneLayoutsWetDepthIsThePluginsForTheSameWords)
{
    TempDir dir;
    const std::string path = dir.path("hand.krm");
    writeModelOrFail(path, handModel());
    for (const char* words : {"", "wet=0.4", "wet=0.4 wet=0.001", "wet=0.4 wet=abc", "wet=0", "wet=1000",
                              "wet=1000.5", "threads=1 wet=2.5e-1"})
    {
        SCOPED_TRACE(words);
        QuietLoad load = loadQuietly(path, std::string("full ") + words);
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        ASSERT_TRUE(sequence != 0);
        double threshold = 0.0;
        ASSERT_TRUE(sequence->getUserValue(KRMScene::WET_THRESHOLD, threshold));
        EXPECT_EQ(threshold, KRMScene::getWetThreshold(words));
    }
    EXPECT_EQ(KRMScene::getWetThreshold("wet=0.4 wet=abc"), 0.4);
    EXPECT_EQ(KRMScene::getWetThreshold("wetter=0.4"), KRMScene::DEFAULT_WET_THRESHOLD);
}
