// Classic files whose header promises more steps than the bytes hold,
// through the real registry: the scene has the steps whose stage row and
// time lie in the file, with their own times, and the memory check counts
// only those.
#include "KRMSceneLayout.h"
#include "TestSupport.h"

#include <osg/Group>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    struct Load
    {
        osg::ref_ptr<osg::Group> root;
        osg::Sequence* sequence = 0;
        std::vector<double> times;
        std::vector<std::string> warnings;   // the plug-in's
    };

    Load load(const std::string& path)
    {
        Load result;
        QuietLoad load = loadQuietly(path);
        osg::ref_ptr<osg::Node> node = load.node;
        result.root = node.valid() ? node->asGroup() : 0;
        if (result.root.valid() && result.root->getNumChildren() == 2)
            result.sequence = KRMScene::getSequence(result.root.get());
        if (result.sequence && result.sequence->getUserDataContainer())
        {
            const osg::DoubleArray* times = dynamic_cast<const osg::DoubleArray*>(
                result.sequence->getUserDataContainer()->getUserObject("time"));
            if (times) result.times.assign(times->begin(), times->end());
        }
        result.warnings = load.pluginWarnings();
        return result;
    }

    // Three steps on one triangle, time 10, 20, 30, with the stage record
    // variable before or after time: in a record, the variables lie in the
    // order they are declared.
    std::string threeStepCdl(bool stageFirst)
    {
        const std::string stage = "  float stage(number_of_timesteps, number_of_points) ;\n";
        const std::string time = "  float time(number_of_timesteps) ;\n";
        std::ostringstream out;
        out << "netcdf model {\ndimensions:\n  number_of_volumes = 1 ;\n  number_of_vertices = 3 ;\n"
            << "  number_of_points = 3 ;\n  number_of_timesteps = UNLIMITED ;\nvariables:\n"
            << "  float x(number_of_points) ;\n  float y(number_of_points) ;\n  float z(number_of_points) ;\n"
            << "  int volumes(number_of_volumes, number_of_vertices) ;\n"
            << (stageFirst ? stage + time : time + stage)
            << "data:\n  x = 0, 1, 0 ;\n  y = 0, 0, 1 ;\n  z = 0, 0, 0 ;\n  volumes = 0, 1, 2 ;\n"
            << "  time = 10, 20, 30 ;\n  stage = 1, 1, 1, 2, 2, 2, 3, 3, 3 ;\n}\n";
        return out.str();
    }

    // A classic file's record count, the big-endian word after the magic.
    void setRecordCount(std::string& bytes, uint32_t records)
    {
        for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(records >> (24 - 8 * i));
    }
}

// Cut two bytes into the last time value: that step is left out (not shown
// with a time of 0), whether its stage row came before the time or not.
TEST(FileRowsTest, AStepWhoseTimeWasNotWrittenIsNotInTheScene)
{
    for (bool stageFirst : {true, false})
    {
        SCOPED_TRACE(stageFirst ? "stage before time" : "time before stage");
        TempDir dir;
        const std::string path = dir.path("model.krm");
        writeCdlOrFail(path, threeStepCdl(stageFirst));
        std::string bytes = readBytes(path);
        // The file ends with the last record: stage then time, or time then stage.
        const size_t cut = stageFirst ? 2 : 3 * 4 + 2;
        writeBytes(path, bytes.substr(0, bytes.size() - cut));

        Load result = load(path);
        ASSERT_TRUE(result.sequence);
        EXPECT_EQ(result.sequence->getNumChildren(), 2u);
        EXPECT_EQ(result.times, (std::vector<double>{10.0, 20.0}));
        EXPECT_EQ(result.warnings, std::vector<std::string>{
                                       path + ": the file holds 2 of its 3 time steps (cut short while being written?)"});
    }
}

// A header that claims 2^31 or ten million records over a file of three:
// the memory check and the times count the three, and the scene has them.
TEST(FileRowsTest, TheRecordsTheFileHoldsCountNotThoseItsHeaderClaims)
{
    for (uint32_t claimed : {uint32_t(1) << 31, uint32_t(10000000)})
    {
        SCOPED_TRACE(claimed);
        TempDir dir;
        const std::string path = dir.path("model.krm");
        writeCdlOrFail(path, threeStepCdl(false));
        std::string bytes = readBytes(path);
        setRecordCount(bytes, claimed);
        writeBytes(path, bytes);

        Load result = load(path);
        ASSERT_TRUE(result.sequence) << (result.warnings.empty() ? "" : result.warnings[0]);
        EXPECT_EQ(result.sequence->getNumChildren(), 3u);
        EXPECT_EQ(result.times, (std::vector<double>{10.0, 20.0, 30.0}));
        EXPECT_EQ(result.warnings, std::vector<std::string>{
                                       path + ": the file holds 3 of its " + std::to_string(claimed) +
                                       " time steps (cut short while being written?)"});
    }
}
