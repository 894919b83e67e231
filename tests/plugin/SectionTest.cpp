// The sequence's section through the real registry: lines cut with grids of
// known plane bed and water, whose every point must lie on the line, on a
// mesh edge or a corner, carry the planes' values and the right chainage;
// along an edge, through a corner, out of the mesh and across a hole; and
// what it answers to parameters it cannot read.
#include "KRMSceneLayout.h"
#include "TestSupport.h"

#include <osg/Array>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/ValueObject>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double TOLERANCE = 1e-9;

    // The grids' bed z = 0.5 y; the water a plane above it, rising by 1 a step.
    const float SLOPE = 0.5f;
    double planeStage(double x, double y, int t) { return 10.0 + 0.5 * x + 0.25 * y + t; }

    KRMModel planeGrid(int nx, int ny, int steps)
    {
        return gridModel(nx, ny, SLOPE, steps, [](int i, int j, int t) {
            return static_cast<float>(planeStage(i, j, t));
        });
    }

    struct Scene
    {
        osg::ref_ptr<osg::Node> root;
        osg::Sequence* sequence = 0;
    };

    Scene loadModel(const TempDir& dir, const KRMModel& model, const std::string& options = "",
                    const std::string& name = "grid.krm")
    {
        Scene scene;
        const std::string path = dir.path(name);
        writeModelOrFail(path, model);
        QuietLoad load = loadQuietly(path, options);
        scene.root = load.node;
        scene.sequence = KRMScene::getSequence(scene.root.get());
        return scene;
    }

    // What one section answered.
    struct Section
    {
        bool ok = false;
        std::string error;
        std::vector<double> chainage, x, y, bed, stage, depth, weights, times;
        std::vector<unsigned int> corners;
        std::vector<int> inside, gap;
        size_t steps = 0;

        size_t size() const { return chainage.size(); }
        double stageAt(size_t p, size_t t) const { return stage[p * steps + t]; }
        double depthAt(size_t p, size_t t) const { return depth[p * steps + t]; }
    };

    template <class A, class V>
    bool take(osg::Object* object, const char* name, std::vector<V>& values)
    {
        const A* array = dynamic_cast<const A*>(object);
        EXPECT_NE(array, nullptr) << name;
        if (!array) return false;
        EXPECT_EQ(array->getName(), name);
        values.assign(array->begin(), array->end());
        return true;
    }

    Section cut(osg::Sequence* sequence, const std::vector<osg::Vec2d>& line)
    {
        Section section;
        osg::ref_ptr<osg::DoubleArray> xs = new osg::DoubleArray, ys = new osg::DoubleArray;
        for (const osg::Vec2d& v : line)
        {
            xs->push_back(v.x());
            ys->push_back(v.y());
        }
        osg::Parameters in, out;
        in.push_back(xs.get());
        in.push_back(ys.get());
        section.ok = osg::runNamedCallbackObjects(sequence, KRMScene::SECTION, in, out);
        if (!section.ok)
        {
            const osg::StringValueObject* error =
                out.size() == 1 ? dynamic_cast<const osg::StringValueObject*>(out[0].get()) : 0;
            EXPECT_NE(error, nullptr);
            if (error) section.error = error->getValue();
            return section;
        }
        EXPECT_EQ(out.size(), 11u);
        if (out.size() != 11) return section;
        take<osg::DoubleArray>(out[0].get(), KRMScene::SECTION_CHAINAGE, section.chainage);
        take<osg::DoubleArray>(out[1].get(), KRMScene::SECTION_X, section.x);
        take<osg::DoubleArray>(out[2].get(), KRMScene::SECTION_Y, section.y);
        take<osg::UByteArray>(out[3].get(), KRMScene::PROBE_INSIDE, section.inside);
        take<osg::UByteArray>(out[4].get(), KRMScene::SECTION_GAP, section.gap);
        take<osg::UIntArray>(out[5].get(), KRMScene::SECTION_CORNERS, section.corners);
        take<osg::DoubleArray>(out[6].get(), KRMScene::SECTION_WEIGHTS, section.weights);
        take<osg::DoubleArray>(out[7].get(), KRMScene::TIMES, section.times);
        take<osg::DoubleArray>(out[8].get(), KRMScene::PROBE_BED, section.bed);
        take<osg::DoubleArray>(out[9].get(), KRMScene::PROBE_STAGE, section.stage);
        take<osg::DoubleArray>(out[10].get(), KRMScene::PROBE_DEPTH, section.depth);
        section.steps = section.times.size();
        const size_t n = section.size();
        EXPECT_TRUE(section.x.size() == n && section.y.size() == n && section.inside.size() == n &&
                    section.gap.size() == n && section.bed.size() == n && section.corners.size() == 3 * n &&
                    section.weights.size() == 3 * n && section.stage.size() == n * section.steps &&
                    section.depth.size() == n * section.steps);
        return section;
    }

    bool isWhole(double v) { return std::fabs(v - std::round(v)) < TOLERANCE; }

    // On a grid line of gridVolumes' triangles: x or y whole, or on a
    // cell's diagonal (y - x whole).
    bool onGridEdge(double x, double y) { return isWhole(x) || isWhole(y) || isWhole(y - x); }

    // The shares t along a segment where it crosses the grid's lines
    // (x = i, y = j, y - x = k) inside the grid, strictly between its ends,
    // those equal to rounding once: worked out here apart from the mesh.
    std::vector<double> gridCrossings(osg::Vec2d a, osg::Vec2d b, int nx, int ny)
    {
        std::vector<double> ts;
        const osg::Vec2d d = b - a;
        auto add = [&](double t) {
            if (!(t > 1e-12 && t < 1 - 1e-12)) return;
            const osg::Vec2d p = a + d * t;
            if (p.x() < -TOLERANCE || p.x() > nx - 1 + TOLERANCE || p.y() < -TOLERANCE || p.y() > ny - 1 + TOLERANCE)
                return;
            ts.push_back(t);
        };
        for (int i = 0; i < nx && d.x() != 0; ++i) add((i - a.x()) / d.x());
        for (int j = 0; j < ny && d.y() != 0; ++j) add((j - a.y()) / d.y());
        for (int k = -nx; k <= ny && d.y() != d.x(); ++k) add((k - (a.y() - a.x())) / (d.y() - d.x()));
        std::sort(ts.begin(), ts.end());
        std::vector<double> once;
        for (double t : ts)
            if (once.empty() || t - once.back() > 1e-9) once.push_back(t);
        return once;
    }

    // Every point in the mesh carries the planes, lies on the line at its
    // chainage, and a point between the vertices lies on an edge, depending
    // on two corners at most.
    void expectExact(const Section& section, const std::vector<osg::Vec2d>& line)
    {
        ASSERT_TRUE(section.ok) << section.error;
        ASSERT_GE(section.size(), line.size());
        double start = 0.0;
        size_t segment = 0;
        for (size_t p = 0; p < section.size(); ++p)
        {
            SCOPED_TRACE("point " + std::to_string(p));
            if (p > 0) { EXPECT_GT(section.chainage[p], section.chainage[p - 1]); }
            // The segment the chainage falls in.
            while (segment + 2 < line.size() &&
                   section.chainage[p] > start + (line[segment + 1] - line[segment]).length() + TOLERANCE)
            {
                start += (line[segment + 1] - line[segment]).length();
                ++segment;
            }
            const osg::Vec2d a = line[segment], b = line[segment + 1];
            const double t = (section.chainage[p] - start) / (b - a).length();
            EXPECT_NEAR(section.x[p], a.x() + t * (b.x() - a.x()), TOLERANCE);
            EXPECT_NEAR(section.y[p], a.y() + t * (b.y() - a.y()), TOLERANCE);
            if (!section.inside[p]) continue;
            EXPECT_NEAR(section.bed[p], SLOPE * section.y[p], TOLERANCE);
            for (size_t s = 0; s < section.steps; ++s)
            {
                EXPECT_NEAR(section.stageAt(p, s), planeStage(section.x[p], section.y[p], static_cast<int>(s)),
                            TOLERANCE);
                EXPECT_NEAR(section.depthAt(p, s), section.stageAt(p, s) - section.bed[p], TOLERANCE);
            }
            const bool vertex = std::find_if(line.begin(), line.end(), [&](const osg::Vec2d& v) {
                                    return std::fabs(v.x() - section.x[p]) < TOLERANCE &&
                                           std::fabs(v.y() - section.y[p]) < TOLERANCE;
                                }) != line.end();
            if (vertex) continue;
            EXPECT_TRUE(onGridEdge(section.x[p], section.y[p])) << section.x[p] << " " << section.y[p];
            int used = 0;
            for (int i = 0; i < 3; ++i) used += section.weights[3 * p + i] > 0.0 ? 1 : 0;
            EXPECT_LE(used, 2);
        }
        EXPECT_NEAR(section.chainage.back(), start + (line[segment + 1] - line[segment]).length(), TOLERANCE);
    }
}

// A line across a grid: its ends and exactly the crossings worked out from
// the grid's lines, each with the planes' values.
TEST(Section, AcrossTheMeshEveryEdgeCrossingCarriesThePlanes)
{
    TempDir dir;
    Scene scene = loadModel(dir, planeGrid(6, 5, 3));
    ASSERT_TRUE(scene.sequence);
    const std::vector<osg::Vec2d> line = {{0.5, 3.7}, {4.5, 0.4}};
    Section section = cut(scene.sequence, line);
    expectExact(section, line);
    ASSERT_TRUE(section.ok);
    const std::vector<double> ts = gridCrossings(line[0], line[1], 6, 5);
    ASSERT_EQ(section.size(), ts.size() + 2);
    for (size_t c = 0; c < ts.size(); ++c)
        EXPECT_NEAR(section.chainage[c + 1], ts[c] * (line[1] - line[0]).length(), TOLERANCE);
    EXPECT_EQ(section.times, std::vector<double>({0, 10, 20}));
    for (int g : section.gap) EXPECT_EQ(g, 0);
}

// The same on a streamed scene, and on a line of many segments, whose
// chainage runs on over its vertices.
TEST(Section, ManySegmentsOnAStreamedSceneAsOnTheFullOne)
{
    TempDir dir;
    const std::vector<osg::Vec2d> line = {{0.2, 0.3}, {3.6, 1.1}, {3.9, 3.8}, {1.1, 2.9}, {0.4, 3.95}};
    Scene full = loadModel(dir, planeGrid(5, 5, 2), "full");
    Section fromFull = cut(full.sequence, line);
    expectExact(fromFull, line);
    Scene streamed = loadModel(dir, planeGrid(5, 5, 2), "stream", "streamed.krm");
    Section fromStreamed = cut(streamed.sequence, line);
    ASSERT_TRUE(fromStreamed.ok) << fromStreamed.error;
    EXPECT_EQ(fromStreamed.chainage, fromFull.chainage);
    EXPECT_EQ(fromStreamed.stage, fromFull.stage);
    size_t expected = line.size();
    for (size_t v = 0; v + 1 < line.size(); ++v) expected += gridCrossings(line[v], line[v + 1], 5, 5).size();
    EXPECT_EQ(fromFull.size(), expected);
}

// Along an edge, only the corners on it come between the ends; through a
// corner, that corner once, with its own values.
TEST(Section, AlongAnEdgeAndThroughACorner)
{
    TempDir dir;
    Scene scene = loadModel(dir, planeGrid(5, 4, 2));
    ASSERT_TRUE(scene.sequence);
    struct Case
    {
        const char* name;
        std::vector<osg::Vec2d> line;
        std::vector<double> chainage;
    };
    const double r2 = std::sqrt(2.0);
    const Case cases[] = {
        {"along y = 2", {{0.5, 2}, {3.5, 2}}, {0, 0.5, 1.5, 2.5, 3}},
        {"along the diagonals", {{0.5, 0.5}, {2.5, 2.5}}, {0, 0.5 * r2, 1.5 * r2, 2 * r2}},
        {"along x = 4, the boundary", {{4, 0}, {4, 3}}, {0, 1, 2, 3}},
        {"through the corner (1, 1)", {{0.5, 1.5}, {1.5, 0.5}}, {0, 0.5 * r2, r2}},
        {"from a corner to a corner", {{1, 1}, {3, 2}}, {0, 0.5 * std::sqrt(5.0), std::sqrt(5.0)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Section section = cut(scene.sequence, c.line);
        expectExact(section, c.line);
        ASSERT_EQ(section.size(), c.chainage.size());
        for (size_t p = 0; p < c.chainage.size(); ++p)
        {
            EXPECT_NEAR(section.chainage[p], c.chainage[p], TOLERANCE);
            EXPECT_EQ(section.inside[p], 1);
        }
    }
    // The corner passed through depends on it alone.
    Section corner = cut(scene.sequence, cases[3].line);
    ASSERT_EQ(corner.size(), 3u);
    EXPECT_EQ(corner.x[1], 1.0);
    EXPECT_EQ(corner.y[1], 1.0);
    double weight = 0.0;
    for (int i = 0; i < 3; ++i)
        if (corner.corners[3 + i] == 6u) weight += corner.weights[3 + i];
    EXPECT_EQ(weight, 1.0);
}

// A line leaving the mesh: its end outside has no values, and the stretch
// from the boundary on is a gap; a line that misses it is all outside.
TEST(Section, PartsOutsideTheMeshAreGaps)
{
    TempDir dir;
    Scene scene = loadModel(dir, planeGrid(6, 5, 2));
    ASSERT_TRUE(scene.sequence);
    const std::vector<osg::Vec2d> line = {{-2, 2.5}, {2.5, 2.5}, {8, 2.5}};
    Section section = cut(scene.sequence, line);
    expectExact(section, line);
    ASSERT_TRUE(section.ok);
    // -2 (outside), 0 (boundary), 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5 (boundary), 8 (outside).
    const std::vector<double> xs = {-2, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 8};
    ASSERT_EQ(section.size(), xs.size());
    for (size_t p = 0; p < xs.size(); ++p)
    {
        SCOPED_TRACE(xs[p]);
        EXPECT_NEAR(section.x[p], xs[p], TOLERANCE);
        EXPECT_NEAR(section.chainage[p], xs[p] + 2, TOLERANCE);
        const bool in = xs[p] >= 0 && xs[p] <= 5;
        EXPECT_EQ(section.inside[p], in ? 1 : 0);
        EXPECT_EQ(section.gap[p], p == 0 || p == 11 ? 1 : 0);
        if (in) continue;
        EXPECT_TRUE(std::isnan(section.bed[p]));
        for (size_t t = 0; t < section.steps; ++t) EXPECT_TRUE(std::isnan(section.stageAt(p, t)));
    }

    Section beside = cut(scene.sequence, {{-3, -1}, {9, -2}});
    ASSERT_TRUE(beside.ok) << beside.error;
    ASSERT_EQ(beside.size(), 2u);
    EXPECT_EQ(beside.inside, std::vector<int>({0, 0}));
    EXPECT_EQ(beside.gap, std::vector<int>({1, 0}));
}

// Across a hole (the two triangles of one cell left out): its sides are
// points, the stretch between them a gap, and no diagonal is in it.
TEST(Section, AcrossAHoleTheHoleIsAGap)
{
    TempDir dir;
    KRMModel model = planeGrid(6, 4, 2);
    // The cell from (2, 1) to (3, 2): triangles 2 * (1 * 5 + 2) and the next.
    model.volumes.erase(model.volumes.begin() + 6 * 7, model.volumes.begin() + 6 * 8);
    Scene scene = loadModel(dir, model);
    ASSERT_TRUE(scene.sequence);
    const std::vector<osg::Vec2d> line = {{0.5, 1.5}, {4.5, 1.5}};
    Section section = cut(scene.sequence, line);
    expectExact(section, line);
    ASSERT_TRUE(section.ok);
    const std::vector<double> xs = {0.5, 1, 1.5, 2, 3, 3.5, 4, 4.5};
    ASSERT_EQ(section.size(), xs.size());
    for (size_t p = 0; p < xs.size(); ++p)
    {
        SCOPED_TRACE(xs[p]);
        EXPECT_NEAR(section.x[p], xs[p], TOLERANCE);
        EXPECT_EQ(section.inside[p], 1);
        EXPECT_EQ(section.gap[p], xs[p] == 2 ? 1 : 0);
    }
}

// Dry corners are as the probe has them: depth 0, stage at the bed.
TEST(Section, DryWaterIsAsTheProbeHasIt)
{
    TempDir dir;
    // Water at 1 everywhere: above the bed where y < 2, at or below it beyond.
    Scene scene = loadModel(dir, gridModel(3, 5, SLOPE, 1, [](int, int, int) { return 1.0f; }));
    ASSERT_TRUE(scene.sequence);
    Section section = cut(scene.sequence, {{1, 0.5}, {1, 3.5}});
    ASSERT_TRUE(section.ok) << section.error;
    // y 0.5, 1, 2, 3, 3.5: the corners' depths 1 - y / 2, never below 0,
    // linear between them.
    const std::vector<double> depths = {0.75, 0.5, 0, 0, 0};
    ASSERT_EQ(section.size(), depths.size());
    for (size_t p = 0; p < section.size(); ++p)
    {
        SCOPED_TRACE(section.y[p]);
        EXPECT_NEAR(section.depthAt(p, 0), depths[p], TOLERANCE);
        EXPECT_NEAR(section.stageAt(p, 0), section.bed[p] + section.depthAt(p, 0), TOLERANCE);
    }
}

TEST(Section, ParametersItCannotReadAreRefusedWithAReason)
{
    TempDir dir;
    Scene scene = loadModel(dir, planeGrid(3, 3, 1));
    ASSERT_TRUE(scene.sequence);
    EXPECT_NE(cut(scene.sequence, {{0.5, 0.5}}).error.find("2 or more points"), std::string::npos);
    EXPECT_NE(cut(scene.sequence, {{0.5, 0.5}, {NaN, 1}}).error.find("finite"), std::string::npos);

    osg::Parameters scalars, out;
    scalars.push_back(new osg::DoubleValueObject("x", 1.0));
    scalars.push_back(new osg::DoubleValueObject("y", 1.0));
    EXPECT_FALSE(osg::runNamedCallbackObjects(scene.sequence, KRMScene::SECTION, scalars, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->getName(), KRMScene::PROBE_ERROR);

    osg::Parameters uneven, unevenOut;
    uneven.push_back(new osg::DoubleArray(2));
    uneven.push_back(new osg::DoubleArray(3));
    EXPECT_FALSE(osg::runNamedCallbackObjects(scene.sequence, KRMScene::SECTION, uneven, unevenOut));

    // A repeated vertex adds nothing.
    Section repeated = cut(scene.sequence, {{0.25, 0.5}, {0.25, 0.5}, {1.5, 0.5}});
    ASSERT_TRUE(repeated.ok) << repeated.error;
    EXPECT_EQ(repeated.size(), 4u);   // 0.25, 0.5 (diagonal), 1, 1.5 (diagonal) and the end
}
