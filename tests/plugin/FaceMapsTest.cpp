// The whole run's maps of a mesh file's faces, through the real registry:
// each face's own values, worked out by hand for the small mesh of a
// quadrilateral and two triangles (one face dry at the first step), the
// face of every mesh triangle, the same maps full, streamed or without
// steps, and none of it for a file with values on its nodes; a mesh of
// triangles alone, as the same faces taken the general way.
#include "FileBytes.h"
#include "KRMSceneLayout.h"
#include "MeshFileWriter.h"
#include "TestSupport.h"
#include "UpdateClock.h"

#include <gtest/gtest.h>

#include <osg/Array>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/WriteFile>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
    const char* const FACE_MAPS[] = {KRMScene::FACE_MAX_DEPTH, KRMScene::FACE_MAX_STAGE, KRMScene::FACE_TIME_OF_MAX,
                                     KRMScene::FACE_ARRIVAL_TIME, KRMScene::FACE_WET_DURATION};

    // A map of the sequence as doubles; empty when it is absent.
    std::vector<double> mapValues(osg::Sequence* sequence, const char* name)
    {
        std::vector<double> values;
        osg::UserDataContainer* container = sequence->getUserDataContainer();
        osg::Object* object = container ? container->getUserObject(name) : 0;
        if (osg::FloatArray* floats = dynamic_cast<osg::FloatArray*>(object)) values.assign(floats->begin(), floats->end());
        if (osg::DoubleArray* doubles = dynamic_cast<osg::DoubleArray*>(object))
            values.assign(doubles->begin(), doubles->end());
        return values;
    }

    std::vector<unsigned int> uintValues(osg::Sequence* sequence, const char* name)
    {
        std::vector<unsigned int> values;
        osg::UserDataContainer* container = sequence->getUserDataContainer();
        osg::UIntArray* array = container ? dynamic_cast<osg::UIntArray*>(container->getUserObject(name)) : 0;
        if (array) values.assign(array->begin(), array->end());
        return values;
    }

    std::vector<std::vector<double> > faceMaps(osg::Sequence* sequence)
    {
        std::vector<std::vector<double> > maps;
        for (const char* name : FACE_MAPS) maps.push_back(mapValues(sequence, name));
        return maps;
    }

    bool hasAllMaps(osg::Sequence* sequence)
    {
        double progress = 0.0;
        return sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress) && progress == 1.0 &&
               !mapValues(sequence, KRMScene::MAX_DEPTH).empty();
    }

    // The face maps of a load, a streamed one played until its maps are
    // there; with the triangles and their faces.
    struct Loaded
    {
        std::vector<std::vector<double> > maps;
        std::vector<unsigned int> triangles, faces;
        size_t points = 0;
    };

    Loaded loadFaceMaps(const std::string& path, const std::string& options)
    {
        Loaded loaded;
        QuietLoad load = loadQuietly(path, options);
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        EXPECT_TRUE(sequence) << options;
        if (!sequence) return loaded;
        UpdateClock clock;
        EXPECT_TRUE(clock.advanceUntil(load.node.get(), [sequence] { return hasAllMaps(sequence); })) << options;
        loaded.maps = faceMaps(sequence);
        loaded.triangles = uintValues(sequence, KRMScene::MESH_TRIANGLES);
        loaded.faces = uintValues(sequence, KRMScene::TRIANGLE_FACES);
        loaded.points = mapValues(sequence, KRMScene::MAX_DEPTH).size();
        return loaded;
    }

    // The run as a mesh file at the path, as the choice says.
    ::testing::AssertionResult writeRunFile(const std::string& path, const MeshRun& run, const UgridChoice& choice)
    {
        std::string error;
        if (writeMeshFile(path, ugridFile(run, choice), &error)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << error;
    }

    // NaN to NaN, the rest equal.
    bool sameValues(const std::vector<std::vector<double> >& a, const std::vector<std::vector<double> >& b)
    {
        if (a.size() != b.size()) return false;
        for (size_t m = 0; m < a.size(); ++m)
        {
            if (a[m].size() != b[m].size()) return false;
            for (size_t i = 0; i < a[m].size(); ++i)
                if (!(a[m][i] == b[m][i] || (std::isnan(a[m][i]) && std::isnan(b[m][i])))) return false;
        }
        return true;
    }
}

// The small run's faces: face f rises to its bed + 2.25 + 0.01 f at the
// last step (7200 s); face 1 is dry at the first step, so it arrives at
// 3600 s and is wet 5400 s (the steps' shares are 1800, 3600 and 1800 s),
// the others from 0 for 7200 s. The quadrilateral's two triangles are face
// 0, the triangles after them faces 1 and 2. The same whether the file
// gives the faces' levels or their depths, whichever way the scene is made.
TEST(FaceMapsTest, TheFacesMapsAreThoseWorkedOutByHand)
{
    const MeshRun run = smallMeshRun();
    for (bool depth : {false, true})
    {
        SCOPED_TRACE(depth ? "depths on faces" : "levels on faces");
        UgridChoice choice;
        choice.waterOnFaces = true;
        choice.waterAsDepth = depth;
        TempDir dir;
        const std::string path = dir.path("run_map.nc");
        ASSERT_TRUE(writeRunFile(path, run, choice));
        Loaded full;
        for (const char* options : {"full", "full threads=3", "stream", "stream threads=3", "nosteps"})
        {
            SCOPED_TRACE(options);
            const Loaded loaded = loadFaceMaps(path, options);
            EXPECT_EQ(loaded.triangles, std::vector<unsigned int>({0, 1, 3, 1, 4, 3, 1, 2, 5, 1, 5, 4}));
            EXPECT_EQ(loaded.faces, std::vector<unsigned int>({0, 0, 1, 2}));
            EXPECT_EQ(loaded.points, run.x.size()) << "the points' maps are there as ever";
            ASSERT_EQ(loaded.maps.size(), 5u);
            for (const std::vector<double>& map : loaded.maps) ASSERT_EQ(map.size(), 3u);
            for (size_t f = 0; f < 3; ++f)
            {
                SCOPED_TRACE(f);
                EXPECT_NEAR(loaded.maps[0][f], 2.25 + 0.01 * f, 1e-5);
                EXPECT_NEAR(loaded.maps[1][f], run.bedFaces[f] + 2.25 + 0.01 * f, 1e-5);
                EXPECT_EQ(loaded.maps[2][f], 7200.0);
                EXPECT_EQ(loaded.maps[3][f], f == 1 ? 3600.0 : 0.0);
                EXPECT_EQ(loaded.maps[4][f], f == 1 ? 5400.0 : 7200.0);
            }
            if (full.maps.empty()) full = loaded;
            else EXPECT_TRUE(sameValues(loaded.maps, full.maps)) << "bit for bit the full load's";
        }
    }
}

// A face never wet, and one whose water stays below the threshold, have
// no arrival and no time wet; the wet= option counts for the faces too.
TEST(FaceMapsTest, AFaceNeverWetHasNoArrivalAndTheThresholdCounts)
{
    MeshRun run = smallMeshRun();
    const double nan = std::nan("");
    for (std::vector<double>& faces : run.levelFaces)
    {
        faces[1] = nan;                        // never wet
        faces[2] = run.bedFaces[2] + 0.005;    // below 0.01 m
    }
    UgridChoice choice;
    choice.waterOnFaces = true;
    TempDir dir;
    const std::string path = dir.path("run_map.nc");
    ASSERT_TRUE(writeRunFile(path, run, choice));
    for (const char* options : {"full", "stream"})
    {
        SCOPED_TRACE(options);
        const Loaded loaded = loadFaceMaps(path, options);
        ASSERT_EQ(loaded.maps.size(), 5u);
        ASSERT_EQ(loaded.maps[3].size(), 3u);
        EXPECT_EQ(loaded.maps[0][1], 0.0);
        EXPECT_TRUE(std::isnan(loaded.maps[2][1]));
        EXPECT_TRUE(std::isnan(loaded.maps[3][1]));
        EXPECT_EQ(loaded.maps[4][1], 0.0);
        EXPECT_NEAR(loaded.maps[0][2], 0.005, 1e-5);
        EXPECT_TRUE(std::isnan(loaded.maps[3][2])) << "below the threshold";
        EXPECT_EQ(loaded.maps[4][2], 0.0);
        EXPECT_EQ(loaded.maps[3][0], 0.0);
    }
    const Loaded shallow = loadFaceMaps(path, "full wet=0.001");
    ASSERT_EQ(shallow.maps.size(), 5u);
    ASSERT_EQ(shallow.maps[3].size(), 3u);
    EXPECT_EQ(shallow.maps[3][2], 0.0);
    EXPECT_EQ(shallow.maps[4][2], 7200.0);
}

// A file whose water lies on its nodes carries none of the faces' arrays,
// whatever its bed; nor does a file without a pass over its rows carry the
// faces' maps (only the triangles' faces).
TEST(FaceMapsTest, NodeValuesHaveNoFaceArraysAndNoPassNoFaceMaps)
{
    const MeshRun run = smallMeshRun();
    for (bool bedOnFaces : {false, true})
    {
        UgridChoice choice;
        choice.bedOnFaces = bedOnFaces;
        TempDir dir;
        const std::string path = dir.path("run_map.nc");
        ASSERT_TRUE(writeRunFile(path, run, choice));
        QuietLoad load = loadQuietly(path, "full");
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        ASSERT_TRUE(sequence);
        EXPECT_FALSE(mapValues(sequence, KRMScene::MAX_DEPTH).empty());
        for (const char* name : FACE_MAPS) EXPECT_TRUE(mapValues(sequence, name).empty()) << name;
        EXPECT_TRUE(uintValues(sequence, KRMScene::MESH_TRIANGLES).empty());
        EXPECT_TRUE(uintValues(sequence, KRMScene::TRIANGLE_FACES).empty());
    }
    UgridChoice choice;
    choice.waterOnFaces = true;
    TempDir dir;
    const std::string path = dir.path("run_map.nc");
    ASSERT_TRUE(writeRunFile(path, run, choice));
    QuietLoad load = loadQuietly(path, "nosteps nopass");
    osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
    ASSERT_TRUE(sequence);
    for (const char* name : FACE_MAPS) EXPECT_TRUE(mapValues(sequence, name).empty()) << name;
    EXPECT_EQ(uintValues(sequence, KRMScene::TRIANGLE_FACES), std::vector<unsigned int>({0, 0, 1, 2}));
}

// The rows of the steps shown feed the faces' maps too, in whatever order
// they are shown: a streamed scene shown late steps first, jumping and then
// backwards, while its pass reads the others, ends with the full load's
// maps of faces and points, bit for bit. Faces whose highest level comes
// twice, or that are wet at two steps only, the later shown first, keep the
// earlier step's time of the maximum and arrival.
TEST(FaceMapsTest, StepsShownInAnyOrderEndWithTheFullLoadsFaceMaps)
{
    KRM_SKIP_WHEN_SANITIZED("a mesh of 40 000 faces");
    const int n = 200, steps = 60;
    MeshRun run = gridMeshRun(n, n, steps);
    run.levelFaces.clear();
    for (int t = 0; t < steps; ++t)
    {
        std::vector<double> levels(run.faces.size());
        for (size_t f = 0; f < levels.size(); ++f)
        {
            const double bed = run.bedFaces[f];
            if (f % 3 == 0) levels[f] = bed + (t == 10 || t == 50 ? 0.5 : 0.1);     // the same highest level twice
            else if (f % 3 == 1) levels[f] = t == 20 || t == 55 ? bed + 0.3 : std::nan("");   // wet twice
            else levels[f] = bed + 0.2 + 0.2 * std::sin(0.01 * f + 0.4 * t);       // a wave
        }
        run.levelFaces.push_back(levels);
    }
    UgridChoice choice;
    choice.waterOnFaces = true;
    TempDir dir;
    const std::string path = dir.path("ties_map.nc");
    ASSERT_TRUE(writeRunFile(path, run, choice));
    const char* const POINT_MAPS[] = {KRMScene::MAX_DEPTH, KRMScene::MAX_STAGE, KRMScene::TIME_OF_MAX,
                                      KRMScene::ARRIVAL_TIME, KRMScene::WET_DURATION};
    auto pointMaps = [&POINT_MAPS](osg::Sequence* sequence) {
        std::vector<std::vector<double> > maps;
        for (const char* name : POINT_MAPS) maps.push_back(mapValues(sequence, name));
        return maps;
    };

    QuietLoad full = loadQuietly(path, "full threads=1");
    osg::Sequence* fullSequence = KRMScene::getSequence(full.node.get());
    ASSERT_TRUE(fullSequence != 0);
    ASSERT_TRUE(hasAllMaps(fullSequence));
    const std::vector<std::vector<double> > fullFaces = faceMaps(fullSequence), fullPoints = pointMaps(fullSequence);
    ASSERT_EQ(fullFaces[2].size(), run.faces.size());
    EXPECT_EQ(fullFaces[2][0], run.times[10]);
    EXPECT_EQ(fullFaces[3][0], run.times[0]);
    EXPECT_EQ(fullFaces[2][1], run.times[20]);
    EXPECT_EQ(fullFaces[3][1], run.times[20]);

    std::vector<unsigned int> order = {55, 50, 20};
    for (int t = steps - 1; t >= 0; --t) order.push_back(static_cast<unsigned int>(t));
    for (const char* options : {"stream", "stream ahead=0"})
    {
        SCOPED_TRACE(options);
        QuietLoad load = loadQuietly(path, options);
        osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
        ASSERT_TRUE(sequence != 0);
        UpdateClock clock;
        clock.advance(load.node.get(), 0.01);   // the pass starts
        clock.showInOrder(load.node.get(), sequence, order);
        ASSERT_TRUE(clock.advanceUntil(load.node.get(), [sequence] { return hasAllMaps(sequence); }));
        EXPECT_TRUE(sameValues(faceMaps(sequence), fullFaces)) << "the faces' maps, bit for bit the full load's";
        EXPECT_TRUE(sameValues(pointMaps(sequence), fullPoints)) << "the points' maps, bit for bit the full load's";
    }
}

namespace
{
    // A grid of nx by ny nodes cut into two triangles a cell, over a few
    // steps, its water on the triangles (a band of them dry at each step)
    // and, with bedOnFaces, its bed too.
    MeshRun triangleGridRun(int nx, int ny, int steps)
    {
        MeshRun run = gridMeshRun(nx, ny, steps);
        run.faces.clear();
        run.bedFaces.clear();
        run.levelNodes.clear();
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i)
            {
                const int p = j * nx + i;
                run.faces.push_back({p, p + 1, p + nx + 1});
                run.faces.push_back({p, p + nx + 1, p + nx});
                run.bedFaces.push_back(-0.01 * i - 0.003);
                run.bedFaces.push_back(-0.01 * i - 0.007);
            }
        for (int t = 0; t < steps; ++t)
        {
            std::vector<double> faces;
            for (size_t f = 0; f < run.faces.size(); ++f)
            {
                const int i = static_cast<int>(f / 2 % (nx - 1));
                const int j = static_cast<int>(f / 2 / (nx - 1));
                faces.push_back(i < (t + 1) * nx / steps ? 0.5 + 0.001 * j + 0.0003 * (f % 2) : std::nan(""));
            }
            run.levelFaces.push_back(faces);
        }
        return run;
    }
}

// A mesh of triangles alone with its values on faces takes its faces as
// the triangles; the scene is the one the same faces give when the file
// pads them with an unused fourth corner, which takes them the general
// way, to the byte as osgb writes both. The mesh has more faces and nodes
// than one thread takes, so that they are cut in parts.
TEST(FaceMapsTest, TrianglesOfFaceValuesGiveTheSceneOfTheSameFacesWithAnUnusedCorner)
{
    const MeshRun run = triangleGridRun(300, 240, 3);
    for (bool bedOnFaces : {false, true})
    {
        SCOPED_TRACE(bedOnFaces ? "bed on faces" : "bed on nodes");
        UgridChoice choice;
        choice.waterOnFaces = true;
        choice.bedOnFaces = bedOnFaces;
        MeshFile triangles = ugridFile(run, choice);
        MeshFile padded = triangles;
        for (std::pair<std::string, size_t>& dimension : padded.dimensions)
            if (dimension.first == "nMaxMesh2_face_nodes") dimension.second = 4;
        MeshFileVariable* corners = padded.find("Mesh2_face_nodes");
        ASSERT_TRUE(corners);
        std::vector<double> four;
        for (size_t i = 0; i < corners->values.size(); ++i)
        {
            four.push_back(corners->values[i]);
            if (i % 3 == 2) four.push_back(corners->numbers["_FillValue"]);
        }
        corners->values = four;

        TempDir dir;
        std::string error;
        ASSERT_TRUE(writeMeshFile(dir.path("triangles.nc"), triangles, &error)) << error;
        ASSERT_TRUE(writeMeshFile(dir.path("padded.nc"), padded, &error)) << error;
        std::string written[2];
        const char* const names[2] = {"triangles", "padded"};
        for (int k = 0; k < 2; ++k)
        {
            QuietLoad load = loadQuietly(dir.path(std::string(names[k]) + ".nc"), "full");
            osg::Sequence* sequence = KRMScene::getSequence(load.node.get());
            ASSERT_TRUE(sequence) << names[k];
            EXPECT_TRUE(load.pluginWarnings().empty()) << names[k];
            EXPECT_EQ(mapValues(sequence, KRMScene::FACE_MAX_DEPTH).size(), run.faces.size()) << names[k];
            EXPECT_EQ(uintValues(sequence, KRMScene::TRIANGLE_FACES).size(), run.faces.size()) << names[k];
            const std::string osgb = dir.path(std::string(names[k]) + ".osgb");
            ASSERT_TRUE(osgDB::writeNodeFile(*load.node, osgb)) << names[k];
            written[k] = readBytes(osgb);
        }
        EXPECT_FALSE(written[0].empty());
        EXPECT_TRUE(written[0] == written[1]) << "the scenes differ";
    }
}
