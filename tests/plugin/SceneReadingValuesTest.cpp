// What the plug-in puts in the scene for reading a run, through the real
// registry: the step times and their units on the sequence, one shared
// array of bed heights on every step, and the depth colours' uniforms.
#include "KRMSceneLayout.h"
#include "TestSupport.h"

#include <osg/BufferObject>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/Uniform>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <set>

namespace
{
    // Null when the load gave no node or the root is not a group. The returned pointer takes its
    // own reference before the local node lets go, so the scene outlives this call. The helpers
    // below hand out plain pointers into it, so a caller must keep this one in a variable while
    // using them.
    osg::ref_ptr<osg::Group> readScene(const std::string& path)
    {
        osg::ref_ptr<osg::Node> node = loadQuietly(path).node;
        return node.valid() ? node->asGroup() : 0;
    }

    // Null for a null root, and for one without exactly two children, so a change in the root's
    // make-up fails the callers' checks before anything in the sequence is read.
    osg::Sequence* sequenceOf(osg::Group* root)
    {
        return root && root->getNumChildren() == 2 ? KRMScene::getSequence(root) : 0;
    }

    // Accepts null and passes it on, so a missing node, a node that is no geode and a geode with
    // more or less than one drawable end alike in the caller's null check.
    osg::Geometry* geometryOf(osg::Node* node)
    {
        osg::Geode* geode = node ? node->asGeode() : 0;
        return geode && geode->getNumDrawables() == 1 ? geode->getDrawable(0)->asGeometry() : 0;
    }

    // The sequence must not be null here: callers assert that first. The array is found by its
    // name among the user objects, and one of another type, such as floats, comes back as null
    // just as a missing one does.
    const osg::DoubleArray* timesOf(osg::Sequence* sequence)
    {
        const osg::UserDataContainer* data = sequence->getUserDataContainer();
        return data ? dynamic_cast<const osg::DoubleArray*>(data->getUserObject("time")) : 0;
    }

    // Two steps whose water stands the given depth over a flat bed at 1.
    KRMModel standingWater(float depth)
    {
        // Stages are the bed's height plus the depth, on two corners of the second step only; the
        // first step and the third corner stand at the bed. A depth of 2.5 gives stages 3.5, 3.5
        // and 1, so the deepest water is found only by looking past the first step. A negative
        // depth puts the stage under the bed.
        KRMModel model = singleTriangleModel({{1.0f, 1.0f, 1.0f}, {1.0f + depth, 1.0f + depth, 1.0f}});
        model.z = {1.0f, 1.0f, 1.0f};
        return model;
    }
}

TEST(SceneReadingValuesTest, TimesAndTheirUnitsAreOnTheSequence)
{
    TempDir dir;
    // The last field says whether the units must reach the scene. The times themselves are
    // expected in each case, with units or without.
    struct Case { const char* what; bool hasUnits; std::string units; bool expected; };
    const Case cases[] = {
        {"seconds", true, "s", true},
        {"a CF reference date", true, "hours since 2021-06-01 12:00:00", true},
        {"no units attribute", false, "", false},
        {"units too long to be a unit", true, std::string(300, 'x'), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KRMModel model = singleTriangleModel({{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}});
        // Each value is exact in a float, and widening a float to a double loses nothing, so the
        // comparison below can ask for equality instead of nearness.
        model.time = {0.0f, 1.5f, 86400.25f};
        KRMLayout layout;
        // Without units the attribute is not written at all, which is a different file from one
        // with an empty string.
        if (c.hasUnits) layout.attributes["time"]["units"] = c.units;
        writeModelOrFail(dir.path("model.krm"), model, layout);

        osg::ref_ptr<osg::Group> root = readScene(dir.path("model.krm"));
        osg::Sequence* sequence = sequenceOf(root.get());
        ASSERT_TRUE(sequence != 0);
        const osg::DoubleArray* times = timesOf(sequence);
        ASSERT_TRUE(times != 0);
        EXPECT_EQ("time", times->getName());
        ASSERT_EQ(3u, times->size());
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(static_cast<double>(model.time[i]), (*times)[i]) << i;

        // Starts empty and must still be empty when the lookup fails, so units that are refused
        // leave no shortened text behind.
        std::string units;
        EXPECT_EQ(c.expected, sequence->getUserValue("time_units", units));
        EXPECT_EQ(c.expected ? c.units : std::string(), units);
    }
}

TEST(SceneReadingValuesTest, NetCDF4StringUnitsAreReadToo)
{
    TempDir dir;
    // Written as CDL because the attribute has the string type, where classic files have only
    // character arrays for text. That type exists only in the netCDF-4 format, hence the "nc4"
    // below.
    const std::string cdl =
        "netcdf model {\n"
        "dimensions:\n number_of_volumes = 1 ;\n number_of_vertices = 3 ;\n number_of_points = 3 ;\n"
        " number_of_timesteps = 2 ;\n"
        "variables:\n float x(number_of_points) ;\n float y(number_of_points) ;\n float z(number_of_points) ;\n"
        " int volumes(number_of_volumes, number_of_vertices) ;\n float time(number_of_timesteps) ;\n"
        " string time:units = \"minutes since 2000-01-01\" ;\n"
        " float stage(number_of_timesteps, number_of_points) ;\n"
        "data:\n x = 0, 1, 0 ;\n y = 0, 0, 1 ;\n z = 0, 0, 0 ;\n volumes = 0, 1, 2 ;\n time = 0, 30 ;\n"
        " stage = 1, 1, 1, 1, 1, 1 ;\n}\n";
    writeCdlOrFail(dir.path("model.krm"), cdl, "nc4");

    osg::ref_ptr<osg::Group> root = readScene(dir.path("model.krm"));
    osg::Sequence* sequence = sequenceOf(root.get());
    ASSERT_TRUE(sequence != 0);
    std::string units;
    EXPECT_TRUE(sequence->getUserValue("time_units", units));
    EXPECT_EQ("minutes since 2000-01-01", units);
    ASSERT_TRUE(timesOf(sequence) != 0);
    // The second time, 30 in the data above, shows that the values still arrive when the units are
    // of the string type.
    EXPECT_EQ(30.0, (*timesOf(sequence))[1]);
}

TEST(SceneReadingValuesTest, TheRootCarriesTheCoordinatesUnitWhenXHasOne)
{
    struct Case
    {
        const char* attribute;   // the CDL line, or none
        bool expected;
        std::string units;
    };
    const Case cases[] = {
        {" x:units = \"ft\" ;\n", true, "ft"},
        {" x:units = \"m\" ;\n", true, "m"},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.units);
        TempDir dir;
        // The attribute's line goes in straight after the declaration of x, and an empty one
        // leaves x without units. The first piece is made a std::string because two plain
        // character pointers cannot be added.
        const std::string cdl =
            std::string("netcdf model {\n"
                        "dimensions:\n number_of_volumes = 1 ;\n number_of_vertices = 3 ;\n number_of_points = 3 ;\n"
                        " number_of_timesteps = 2 ;\n"
                        "variables:\n float x(number_of_points) ;\n") +
            c.attribute +
            " float y(number_of_points) ;\n float z(number_of_points) ;\n"
            " int volumes(number_of_volumes, number_of_vertices) ;\n float time(number_of_timesteps) ;\n"
            " float stage(number_of_timesteps, number_of_points) ;\n"
            "data:\n x = 0, 1, 0 ;\n y = 0, 0, 1 ;\n z = 0, 0, 0 ;\n volumes = 0, 1, 2 ;\n time = 0, 30 ;\n"
            " stage = 1, 1, 1, 1, 1, 1 ;\n}\n";
        writeCdlOrFail(dir.path("model.krm"), cdl);
        osg::ref_ptr<osg::Group> root = readScene(dir.path("model.krm"));
        ASSERT_TRUE(root.valid());
        std::string units;
        // The unit is looked up on the root, not on the sequence where the time units are. When x
        // has none, the lookup must fail and leave the text empty.
        EXPECT_EQ(c.expected, root->getUserValue(KRMScene::COORDINATE_UNITS, units));
        EXPECT_EQ(c.units, units);
    }
}

// Which of the times, the bed and the stage the file stores at a float's
// precision (a float, a short packed or not), so that a table writes them
// without a double's digits; a double is not flagged.
TEST(SceneReadingValuesTest, TheSequenceSaysWhichValuesAreStoredAsFloats)
{
    // The types are the CDL names given to time, z and stage; x and y stay float throughout. The
    // mixed rows show that each flag follows its own variable. An int is expected unflagged like a
    // double: its 32 bits can hold whole numbers that a float's 24-bit precision cannot.
    struct Case { const char* time; const char* z; const char* stage; bool timeFloat, bedFloat, stageFloat; };
    const Case cases[] = {
        {"float", "float", "float", true, true, true},
        {"double", "double", "double", false, false, false},
        {"double", "float", "short", false, true, true},
        {"int", "double", "float", false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.time) + " " + c.z + " " + c.stage);
        TempDir dir;
        const std::string cdl =
            std::string("netcdf model {\n"
                        "dimensions:\n number_of_volumes = 1 ;\n number_of_vertices = 3 ;\n number_of_points = 3 ;\n"
                        " number_of_timesteps = 2 ;\n"
                        "variables:\n float x(number_of_points) ;\n float y(number_of_points) ;\n ") +
            c.z + " z(number_of_points) ;\n int volumes(number_of_volumes, number_of_vertices) ;\n " + c.time +
            " time(number_of_timesteps) ;\n " + c.stage + " stage(number_of_timesteps, number_of_points) ;\n"
            "data:\n x = 0, 1, 0 ;\n y = 0, 0, 1 ;\n z = 0, 0, 0 ;\n volumes = 0, 1, 2 ;\n time = 0, 30 ;\n"
            " stage = 1, 1, 1, 1, 1, 1 ;\n}\n";
        writeCdlOrFail(dir.path("model.krm"), cdl);
        osg::ref_ptr<osg::Group> root = readScene(dir.path("model.krm"));
        osg::Sequence* sequence = sequenceOf(root.get());
        ASSERT_TRUE(sequence != 0);
        const std::pair<const char*, bool> flags[] = {
            {KRMScene::TIME_FLOAT, c.timeFloat}, {KRMScene::BED_FLOAT, c.bedFloat}, {KRMScene::STAGE_FLOAT, c.stageFloat}};
        for (const auto& flag : flags)
        {
            bool value = false;
            // A flag that is absent counts as false, so a scene may either leave it out or store
            // false. The value is set anew for each flag, so one answer cannot carry over to the
            // next.
            EXPECT_EQ(flag.second, sequence->getUserValue(flag.first, value) && value) << flag.first;
        }
    }
}

TEST(SceneReadingValuesTest, EveryStepSharesOneArrayOfBedHeights)
{
    TempDir dir;
    // Four steps of 4 by 3 points, with water at 2 over a bed that reaches 1 at most.
    std::vector<std::vector<float> > stages(4, std::vector<float>(12, 2.0f));
    writeModelOrFail(dir.path("model.krm"), gridModel(4, 3, 0.5f, stages));
    osg::ref_ptr<osg::Group> root = readScene(dir.path("model.krm"));
    osg::Sequence* sequence = sequenceOf(root.get());
    ASSERT_TRUE(sequence != 0);
    ASSERT_EQ(4u, sequence->getNumChildren());

    osg::Geometry* bed = geometryOf(KRMScene::getBedGeode(root.get()));
    ASSERT_TRUE(bed != 0);
    // The bed's own geometry must carry no vertex attributes: the heights belong to the steps'
    // geometries alone.
    EXPECT_EQ(0u, bed->getNumVertexAttribArrays());

    // Taken from the first step and compared by address with the later ones, so equal heights in
    // separate copies would fail.
    const osg::Array* shared = 0;
    std::set<const osg::BufferObject*> vertexBuffers;
    for (unsigned int i = 0; i < sequence->getNumChildren(); ++i)
    {
        SCOPED_TRACE(i);
        osg::Geometry* step = geometryOf(sequence->getChild(i));
        ASSERT_TRUE(step != 0);
        // Slot 6 needs at least seven entries in the list, so the count is checked before the slot
        // is read.
        ASSERT_GT(step->getNumVertexAttribArrays(), 6u);
        const osg::FloatArray* heights = dynamic_cast<const osg::FloatArray*>(step->getVertexAttribArray(6));
        ASSERT_TRUE(heights != 0);
        if (!shared) shared = heights;
        EXPECT_EQ(shared, heights);
        EXPECT_EQ(osg::Array::BIND_PER_VERTEX, heights->getBinding());
        ASSERT_EQ(12u, heights->size());
        // Points run along x first, four to a row, and the whole-number division gives the row:
        // point 6 is in row 1, at height 0.5.
        for (unsigned int p = 0; p < 12; ++p) EXPECT_FLOAT_EQ(0.5f * (p / 4), (*heights)[p]) << p;

        // Each step's vertices in a buffer of their own, not the shared one.
        const osg::BufferObject* buffer = step->getVertexArray()->getBufferObject();
        ASSERT_TRUE(buffer != 0);
        EXPECT_NE(heights->getBufferObject(), buffer);
        vertexBuffers.insert(buffer);
    }
    // A set keeps a repeated buffer once, so four entries mean that no two steps share a vertex
    // buffer.
    EXPECT_EQ(4u, vertexBuffers.size());
}

TEST(SceneReadingValuesTest, DepthRangeIsTheDeepestWaterRoundedUp)
{
    TempDir dir;
    struct Case { float depth; float range; };
    // The ranges go up in uneven steps, the same in each power of ten: 5.5 gives 6, but 7 gives 8
    // and 8.5 gives 10, and 0.07 gives 0.08 as 7 gives 8. A depth already on a step stays there,
    // as 0.3 and 1 do. With no water above the bed, at depth 0 or -2, the range is 1, not zero or
    // negative.
    const Case cases[] = {{0.0f, 1.0f}, {0.3f, 0.3f}, {0.31f, 0.4f}, {1.0f, 1.0f}, {1.2f, 2.0f}, {2.5f, 3.0f},
                          {5.5f, 6.0f}, {7.0f, 8.0f}, {8.5f, 10.0f}, {12.0f, 20.0f}, {21.0f, 30.0f},
                          {0.07f, 0.08f}, {-2.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        writeModelOrFail(dir.path("model.krm"), standingWater(c.depth));
        osg::ref_ptr<osg::Group> root = readScene(dir.path("model.krm"));
        osg::Sequence* sequence = sequenceOf(root.get());
        ASSERT_TRUE(sequence != 0 && sequence->getStateSet() != 0);
        const osg::StateSet* state = sequence->getStateSet();

        float range = 0.0f;
        ASSERT_TRUE(state->getUniform("krmDepthRange") != 0);
        EXPECT_TRUE(state->getUniform("krmDepthRange")->get(range));
        // Compared to within a float's rounding, since the depth is a difference of stages and
        // bed: 1.3 less 1 is not exactly 0.3 in floats.
        EXPECT_FLOAT_EQ(c.range, range);

        // Flat blue unless a viewer asks for more; the ramp light to dark.
        int mode = -1;
        // The mode starts at -1, so a read that leaves it alone cannot pass for the expected 0.
        ASSERT_TRUE(state->getUniform("krmDepthMode") != 0);
        EXPECT_TRUE(state->getUniform("krmDepthMode")->get(mode));
        EXPECT_EQ(0, mode);
        const osg::Uniform* colours = state->getUniform("krmDepthColours");
        ASSERT_TRUE(colours != 0);
        ASSERT_EQ(8u, colours->getNumElements());
        osg::Vec3 shallow, deep;
        colours->getElement(0, shallow);
        colours->getElement(7, deep);
        // The length of the colour vector stands for its brightness, so the first colour must be
        // lighter than the last; the next check asks that the deepest colour has more blue than
        // red.
        EXPECT_GT(shallow.length(), deep.length());
        EXPECT_GT(deep.z(), deep.x());
        const osg::Uniform* bands = state->getUniform("krmDepthBands");
        ASSERT_TRUE(bands != 0);
        ASSERT_EQ(4u, bands->getNumElements());
        // These limits are the same for each depth in the table, so they must not scale with the
        // range. All four are exact in a float, which allows plain equality.
        const float limits[] = {0.5f, 1.0f, 2.0f, 5.0f};
        for (unsigned int i = 0; i < 4; ++i)
        {
            float limit = 0.0f;
            bands->getElement(i, limit);
            EXPECT_EQ(limits[i], limit);
        }
    }
}
