// What the tests of streamed scenes share (StreamedSceneTest.cpp,
// StreamedFileChangeTest.cpp): a scene loaded through the real registry, its
// steps' arrays, a player of its update traversals, the rising model, and
// the layout, range and deepest water of a scene.
#ifndef KRM_TEST_STREAMED_SCENE_TEST_H
#define KRM_TEST_STREAMED_SCENE_TEST_H 1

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

struct Scene
{
    osg::ref_ptr<osg::Node> root;
    osg::Sequence* sequence = 0;
    std::string out;
    std::vector<std::string> warnings;
    std::vector<std::string> notices;
};

inline Scene loadScene(const std::string& path, const std::string& optionString)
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

inline osg::Geometry* stepGeometry(osg::Sequence* sequence, unsigned int t)
{
    osg::Geode* geode = sequence->getChild(t)->asGeode();
    if (!geode || geode->getNumDrawables() != 1) return 0;
    return geode->getDrawable(0)->asGeometry();
}

// What a step geode draws; empty when its step is not built.
inline Surface stepArrays(osg::Sequence* sequence, unsigned int t) { return readSurface(sequence->getChild(t)); }

inline bool isBuilt(osg::Sequence* sequence, unsigned int t)
{
    osg::Geometry* geometry = stepGeometry(sequence, t);
    return geometry && geometry->getVertexArray();
}

inline unsigned int builtSteps(osg::Sequence* sequence)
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
inline KRMModel risingModel(unsigned int steps, int side = 6)
{
    KRMModel model = gridModel(side, side, 0.5f, static_cast<int>(steps), [](int i, int j, int t) {
        float bed = 0.5f * j + (i == 0 && j == 0 ? 3.0f : 0.0f);
        return t == 0 ? bed : std::max(bed, 0.3f * (t % 17) + 0.01f * i);
    });
    model.z[0] += 3.0f;
    return model;
}

inline const osg::DoubleArray* modelTimes(osg::Sequence* sequence)
{
    osg::UserDataContainer* container = sequence->getUserDataContainer();
    return container ? dynamic_cast<const osg::DoubleArray*>(container->getUserObject(KRMScene::TIMES)) : 0;
}

inline void expectSameLayout(const Scene& full, const Scene& streamed)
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
inline float depthRange(osg::Sequence* sequence)
{
    osg::Uniform* range = sequence->getStateSet() ? sequence->getStateSet()->getUniform(KRMScene::DEPTH_RANGE) : 0;
    float value = 0.0f;
    if (range) range->get(value);
    return value;
}

// The sequence's deepest water of each step, as floats (the depths are
// computed in them); empty without the values.
inline std::vector<float> stepDeepest(osg::Sequence* sequence)
{
    osg::UserDataContainer* data = sequence->getUserDataContainer();
    osg::DoubleArray* values = data ? dynamic_cast<osg::DoubleArray*>(data->getUserObject(KRMScene::STEP_DEEPEST)) : 0;
    std::vector<float> deepest;
    if (values)
        for (double value : *values) deepest.push_back(static_cast<float>(value));
    return deepest;
}

#endif
