// Loading and releasing models again and again leaves nothing behind: every
// node and array of a released scene is gone, and so is every open file.
// (Memory itself is checked by LeakSanitizer in the sanitized build.)
#include "KRMSceneLayout.h"
#include "SampleModel.h"
#include "TestSupport.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/observer_ptr>
#include <osgDB/Registry>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    osg::Array* vertexArrayOf(osg::Node* node)
    {
        osg::Geode* geode = node ? node->asGeode() : 0;
        osg::Geometry* geometry = geode && geode->getNumDrawables() ? geode->getDrawable(0)->asGeometry() : 0;
        return geometry ? geometry->getVertexArray() : 0;
    }
}

TEST(TeardownTest, ReleasedScenesAreFreedAndTheirFilesClosed)
{
    TempDir dir;
    const std::string model = dir.path("model.krm");
    const std::string cut = dir.path("cut.krm");
    const std::string refused = dir.path("refused.krm");
    ASSERT_TRUE(writeSampleModel(model, sampleLayout(KRMLayout::CLASSIC)));
    ASSERT_TRUE(writeSampleModel(cut, sampleLayout(KRMLayout::CLASSIC)));
    struct stat info;
    ASSERT_EQ(stat(cut.c_str(), &info), 0);
    ASSERT_EQ(truncate(cut.c_str(), info.st_size - 20), 0);   // inside the last stage row
    SampleValues outside;
    outside.replaceLastCorner = true;
    outside.lastCorner = static_cast<int>(SAMPLE_POINTS);
    ASSERT_TRUE(writeSampleModel(refused, sampleLayout(KRMLayout::NETCDF4), outside));

    // The first load loads the plug-in, which stays.
    loadThroughRegistry(model);
    const int filesBefore = countOpenFiles();

    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE(round);
        for (const std::string& path : {model, cut})
        {
            osg::observer_ptr<osg::Node> root, lastStep;
            osg::observer_ptr<osg::Array> bedVertices, stepVertices;
            {
                NotifyCapture quiet;
                testing::internal::CaptureStdout();
                osg::ref_ptr<osg::Node> node = osgDB::Registry::instance()->readNode(path, 0).getNode();
                testing::internal::GetCapturedStdout();
                ASSERT_TRUE(node.valid()) << path;
                osg::Group* group = node->asGroup();
                ASSERT_TRUE(group && group->getNumChildren() == 2);
                osg::Sequence* sequence = KRMScene::getSequence(group);
                ASSERT_TRUE(sequence && sequence->getNumChildren() == SAMPLE_STEPS);
                root = node.get();
                lastStep = sequence->getChild(SAMPLE_STEPS - 1);
                bedVertices = vertexArrayOf(KRMScene::getBedGeode(group));
                stepVertices = vertexArrayOf(lastStep.get());
                ASSERT_TRUE(bedVertices.valid() && stepVertices.valid());
            }
            EXPECT_FALSE(root.valid());
            EXPECT_FALSE(lastStep.valid());
            EXPECT_FALSE(bedVertices.valid());
            EXPECT_FALSE(stepVertices.valid());
        }
        // A file refused after its mesh was read releases that too.
        EXPECT_EQ(loadThroughRegistry(refused).status, osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
    }
    EXPECT_EQ(countOpenFiles(), filesBefore);
}
