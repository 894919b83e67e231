// Meshes wound the other way, through the real registry: a triangle whose
// corners run clockwise seen from above is never water, the load says how
// many there are, and the option "orient" reads each as its counter-
// clockwise twin, so that the scene is the one of the mesh written that way.
#include "KRMSceneLayout.h"
#include "TestSupport.h"

#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace
{
    struct Load
    {
        osg::ref_ptr<osg::Node> root;
        std::vector<std::string> warnings;
        std::vector<std::string> infos;
    };

    Load load(const std::string& path, const std::string& optionString)
    {
        Load result;
        NotifyCapture capture;
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options(optionString);
        testing::internal::CaptureStdout();
        result.root = osgDB::readRefNodeFile(path, options.get());
        testing::internal::GetCapturedStdout();
        result.warnings = capture.at(osg::WARN);
        result.infos = capture.at(osg::INFO);
        return result;
    }

    std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& part)
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

    // A 6 by 5 grid (40 triangles) on a gentle slope, water rising over it
    // in three steps, every triangle wet in the last; two triangles with no
    // area at the end, along the bottom row: one each way round.
    const size_t GRID_TRIANGLES = 40;
    KRMModel riverModel()
    {
        const int nx = 6, ny = 5;
        const float slope = 0.2f;
        std::vector<std::vector<float> > stages;
        for (int t = 0; t < 3; ++t)
        {
            std::vector<float> row;
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) row.push_back(std::max(slope * j, 0.3f + 0.4f * t + 0.01f * i));
            stages.push_back(row);
        }
        KRMModel model = gridModel(nx, ny, slope, stages);
        for (int corner : {0, 1, 2, 3, 5, 4}) model.volumes.push_back(corner);
        return model;
    }

    // The model with the last two corners of the given triangles swapped.
    KRMModel turned(KRMModel model, const std::set<size_t>& triangles)
    {
        for (size_t v : triangles) std::swap(model.volumes[3 * v + 1], model.volumes[3 * v + 2]);
        return model;
    }

    std::set<size_t> everyTriangle(size_t step, size_t first = 0)
    {
        std::set<size_t> triangles;
        for (size_t v = first; v < GRID_TRIANGLES; v += step) triangles.insert(v);
        return triangles;
    }

    std::string clockwiseWarning(const std::string& path, size_t clockwise, size_t all)
    {
        return path + ": " + std::to_string(clockwise) + " of " + std::to_string(all) +
               " triangles run clockwise seen from above: they are never drawn as water; the option \"orient\""
               " turns them up";
    }

    std::string turnedNotice(const std::string& path, size_t clockwise, size_t all)
    {
        return path + ": " + std::to_string(clockwise) + " of " + std::to_string(all) +
               " triangles run clockwise seen from above: turned counter-clockwise (option \"orient\")";
    }

    // The triangles a surface draws, each as its three corners.
    std::vector<std::vector<GLuint> > trianglesOf(const Surface& surface)
    {
        std::vector<std::vector<GLuint> > triangles;
        for (size_t i = 0; i + 2 < surface.indices.size(); i += 3)
            triangles.push_back({surface.indices[i], surface.indices[i + 1], surface.indices[i + 2]});
        return triangles;
    }
}

TEST(Winding, TheSameMeshBothWaysWithAndWithoutTheOption)
{
    TempDir dir;
    const KRMModel model = riverModel();
    const std::string upPath = dir.path("counter-clockwise.krm");
    const std::string downPath = dir.path("clockwise.krm");
    writeModelOrFail(upPath, model);
    writeModelOrFail(downPath, turned(model, everyTriangle(1)));
    const size_t all = model.volumes.size() / 3;

    Load up = load(upPath, "");
    ASSERT_TRUE(up.root.valid());
    EXPECT_TRUE(up.warnings.empty()) << up.warnings[0];
    std::vector<Surface> upScene = drawnScene(up.root.get());
    ASSERT_EQ(upScene.size(), 4u);
    EXPECT_EQ(upScene[3].indices.size(), 3 * GRID_TRIANGLES) << "the last step is wet all over";

    // Written clockwise: the bed faces down and no step has water; one line
    // says how many triangles and what to do.
    Load down = load(downPath, "");
    ASSERT_TRUE(down.root.valid());
    EXPECT_EQ(down.warnings, std::vector<std::string>{clockwiseWarning(downPath, GRID_TRIANGLES, all)});
    std::vector<Surface> downScene = drawnScene(down.root.get());
    ASSERT_EQ(downScene.size(), 4u);
    const KRMModel written = turned(model, everyTriangle(1));
    EXPECT_EQ(downScene[0].indices, std::vector<GLuint>(written.volumes.begin(), written.volumes.end()))
        << "the bed keeps the file's corners";
    for (size_t v = 0; v < GRID_TRIANGLES; ++v) EXPECT_LT(downScene[0].normals[v].z(), 0.0f) << v;
    for (size_t t = 1; t < downScene.size(); ++t) EXPECT_TRUE(downScene[t].indices.empty()) << "step " << t - 1;

    // With the option: triangle for triangle the counter-clockwise scene,
    // whichever other words come with it.
    for (const char* options : {"orient", "full orient", "orient threads=3"})
    {
        SCOPED_TRACE(options);
        Load oriented = load(downPath, options);
        ASSERT_TRUE(oriented.root.valid());
        EXPECT_TRUE(oriented.warnings.empty()) << oriented.warnings[0];
        EXPECT_EQ(linesWith(oriented.infos, "clockwise"),
                  std::vector<std::string>{turnedNotice(downPath, GRID_TRIANGLES, all)});
        std::vector<Surface> orientedScene = drawnScene(oriented.root.get());
        ASSERT_EQ(orientedScene.size(), upScene.size());
        for (size_t i = 0; i < upScene.size(); ++i)
        {
            EXPECT_EQ(orientedScene[i].indices, upScene[i].indices) << "surface " << i;
            EXPECT_EQ(orientedScene[i].vertices, upScene[i].vertices) << "surface " << i;
            EXPECT_EQ(orientedScene[i].normals, upScene[i].normals) << "surface " << i;
            EXPECT_TRUE(orientedScene[i] == upScene[i]) << "surface " << i;
        }
    }

    // A mesh already counter-clockwise is left as it is, and said nothing of.
    Load upOriented = load(upPath, "orient");
    ASSERT_TRUE(upOriented.root.valid());
    EXPECT_TRUE(upOriented.warnings.empty());
    EXPECT_TRUE(linesWith(upOriented.infos, "clockwise").empty()) << upOriented.infos[0];
    EXPECT_TRUE(drawnScene(upOriented.root.get()) == upScene);
}

TEST(Winding, TheWarningCountsTheClockwiseTrianglesWithAnArea)
{
    struct Case
    {
        const char* name;
        std::set<size_t> clockwise;   // grid triangles written the other way
    };
    const Case cases[] = {
        {"counterClockwise", {}},
        {"oneClockwise", {17}},
        {"mixed", everyTriangle(3, 1)},
        {"halfAndHalf", everyTriangle(2)},
        {"allClockwise", everyTriangle(1)},
    };
    const KRMModel model = riverModel();
    const size_t all = model.volumes.size() / 3;
    Load up;
    std::vector<Surface> upScene;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("model.krm");
        const KRMModel written = turned(model, c.clockwise);
        writeModelOrFail(path, written);

        // The two triangles without area, either way round, are not counted.
        Load plain = load(path, "");
        ASSERT_TRUE(plain.root.valid());
        std::vector<std::string> expected;
        if (!c.clockwise.empty()) expected.push_back(clockwiseWarning(path, c.clockwise.size(), all));
        EXPECT_EQ(plain.warnings, expected);

        // No step draws a clockwise triangle; every other wet one is there.
        std::vector<Surface> scene = drawnScene(plain.root.get());
        ASSERT_EQ(scene.size(), 4u);
        std::vector<std::vector<GLuint> > lastStep = trianglesOf(scene[3]);
        EXPECT_EQ(lastStep.size(), GRID_TRIANGLES - c.clockwise.size());
        for (size_t v : c.clockwise)
        {
            const int* k = &written.volumes[3 * v];
            std::vector<GLuint> triangle = {GLuint(k[0]), GLuint(k[1]), GLuint(k[2])};
            EXPECT_EQ(std::find(lastStep.begin(), lastStep.end(), triangle), lastStep.end()) << "triangle " << v;
        }

        // With the option, the scene of the mesh as first written, the
        // triangles without area as they were.
        Load oriented = load(path, "orient");
        ASSERT_TRUE(oriented.root.valid());
        EXPECT_TRUE(oriented.warnings.empty());
        std::vector<std::string> notices;
        if (!c.clockwise.empty()) notices.push_back(turnedNotice(path, c.clockwise.size(), all));
        EXPECT_EQ(linesWith(oriented.infos, "clockwise"), notices);
        if (c.clockwise.empty()) upScene = scene;
        std::vector<Surface> orientedScene = drawnScene(oriented.root.get());
        ASSERT_FALSE(upScene.empty());
        EXPECT_TRUE(orientedScene == upScene);
        ASSERT_EQ(orientedScene[0].indices.size(), model.volumes.size());
        EXPECT_EQ(std::vector<GLuint>(orientedScene[0].indices.end() - 6, orientedScene[0].indices.end()),
                  (std::vector<GLuint>{0, 1, 2, 3, 5, 4}));
    }
}

// Corners on a line and nothing else: nothing runs either way, nothing is said.
TEST(Winding, AMeshOfLinesIsLeftAsItIs)
{
    TempDir dir;
    const std::string path = dir.path("lines.krm");
    KRMModel model = singleTriangleModel({{0.5f, 0.5f, 0.5f}});
    model.x = {0.0f, 1.0f, 2.0f};
    model.y = {0.0f, 1.0f, 2.0f};
    model.volumes = {0, 2, 1, 0, 1, 2};
    writeModelOrFail(path, model);
    Load plain = load(path, "");
    Load oriented = load(path, "orient");
    ASSERT_TRUE(plain.root.valid() && oriented.root.valid());
    EXPECT_TRUE(plain.warnings.empty()) << plain.warnings[0];
    EXPECT_TRUE(oriented.warnings.empty());
    EXPECT_TRUE(linesWith(oriented.infos, "clockwise").empty());
    std::vector<Surface> scene = drawnScene(oriented.root.get());
    EXPECT_TRUE(scene == drawnScene(plain.root.get()));
    ASSERT_EQ(scene.size(), 2u);
    EXPECT_EQ(scene[0].indices, (std::vector<GLuint>{0, 2, 1, 0, 1, 2}));
    EXPECT_TRUE(scene[1].indices.empty());
}
