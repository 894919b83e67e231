// A probed point in every run that holds it, on models read through the
// real registry and set up as the viewer sets them up: a series per run, a
// line per run on standard output, a pin in each run's view side by side, a
// line and a readout row per run in the hydrograph; and through the real
// program in a window, side by side, from --probe and from a click in run
// 2's view; and the first view with probes, clear of the hydrograph.
#include "CaptionOverlay.h"
#include "HydrographPanel.h"
#include "KeyHandlerHookup.h"
#include "OverlayPixels.h"
#include "ProbeMarkers.h"
#include "ProbeNumbers.h"
#include "ProbePicker.h"
#include "ProbeSet.h"
#include "SideBySide.h"
#include "UpdateClock.h"
#include "ViewerStartUp.h"
#include "ViewerTestSupport.h"
#include "WindowRun.h"

#include <gtest/gtest.h>

#include <osg/LineStipple>
#include <osg/Viewport>
#include <osgText/Text>
#include <osgUtil/CullVisitor>
#include <osgUtil/RenderStage>
#include <osgUtil/StateGraph>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace
{
    // Run 1 the rising water, run 2 the same 1 m deeper, run 3 the first
    // moved 100 across: a point of runs 1 and 2 is none of run 3's.
    KRMModel runModel(unsigned int run)
    {
        KRMModel model = risingWaterModel(20, 20, 7);
        if (run == 1)
            for (std::vector<float>& row : model.stage)
                for (float& stage : row) stage += 1.0f;
        if (run == 2)
            for (float& x : model.x) x += 100.0f;
        return model;
    }

    class ProbeRunsTest : public ::testing::Test
    {
    protected:
        void SetUp() { addStandardHandlers(_viewer, 0); }

        void load(unsigned int files)
        {
            std::vector<std::string> names;
            for (unsigned int i = 0; i < files; ++i)
            {
                names.push_back(_dir.path("run" + std::to_string(i + 1) + ".krm"));
                writeModelOrFail(names.back(), runModel(i));
            }
            osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer(names);
            ASSERT_TRUE(loaded.valid());
            _root = loaded->asGroup();
            _reading = prepareModelReading(_root.get(), 1.0);
            osg::Projection* overlay = 0;
            setUpScene(_viewer, _root.get(), "caption ", &overlay);
            _views = installSideBySide(_viewer, _root.get(), getCaptionOverlayFrame(overlay), false, "app");
            ASSERT_TRUE(_views.valid());
            _roots = findModelRoots(_root.get());
            _probes = new ProbeSet(_roots);
            _reading->showLastStep();
        }

        TempDir _dir;
        osgViewer::Viewer _viewer;
        osg::ref_ptr<osg::Group> _root;
        osg::ref_ptr<ModelReading> _reading;
        osg::ref_ptr<SideBySide> _views;
        std::vector<osg::Group*> _roots;
        osg::ref_ptr<ProbeSet> _probes;
    };

    // The viewport's left edge each drawable is drawn at, by a cull of the
    // scene for a 1280 by 1024 window.
    std::multimap<const osg::Drawable*, int> cullForViews(osg::Node* scene)
    {
        osg::ref_ptr<osgUtil::CullVisitor> cull = new osgUtil::CullVisitor;
        osg::ref_ptr<osgUtil::StateGraph> graph = new osgUtil::StateGraph;
        osg::ref_ptr<osgUtil::RenderStage> stage = new osgUtil::RenderStage;
        osg::ref_ptr<osg::Viewport> viewport = new osg::Viewport(0, 0, 1280, 1024);
        stage->setViewport(viewport.get());
        cull->setStateGraph(graph.get());
        cull->setRenderStage(stage.get());
        cull->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
        cull->pushViewport(viewport.get());
        const osg::BoundingSphere sphere = scene->getBound();
        const osg::Vec3d centre = sphere.center();
        cull->pushProjectionMatrix(new osg::RefMatrix(osg::Matrixd::perspective(30.0, 1.25, 1.0, 1e4)));
        cull->pushModelViewMatrix(
            new osg::RefMatrix(osg::Matrixd::lookAt(centre + osg::Vec3d(0.0, -2.0, 3.0) * sphere.radius(), centre,
                                                    osg::Vec3d(0.0, 0.0, 1.0))),
            osg::Transform::ABSOLUTE_RF);
        scene->accept(*cull);

        std::multimap<const osg::Drawable*, int> drawn;
        std::vector<osgUtil::StateGraph*> graphs(1, graph.get());
        while (!graphs.empty())
        {
            osgUtil::StateGraph* g = graphs.back();
            graphs.pop_back();
            for (auto& child : g->_children) graphs.push_back(child.second.get());
            for (const osg::ref_ptr<osgUtil::RenderLeaf>& leaf : g->_leaves)
            {
                int left = 0;
                for (osgUtil::StateGraph* up = g; up; up = up->_parent)
                {
                    const osg::Viewport* view = up->getStateSet()
                        ? dynamic_cast<const osg::Viewport*>(up->getStateSet()->getAttribute(osg::StateAttribute::VIEWPORT))
                        : 0;
                    if (view) { left = static_cast<int>(view->x()); break; }
                }
                drawn.insert(std::make_pair(leaf->_drawable.get(), left));
            }
        }
        return drawn;
    }

    std::vector<std::string> textsIn(osg::Node* panel, const std::string& geodeName)
    {
        std::vector<std::string> texts;
        for (unsigned int i = 0; i < panel->asGroup()->getNumChildren(); ++i)
        {
            osg::Geode* geode = panel->asGroup()->getChild(i)->asGeode();
            if (!geode || geode->getName() != geodeName) continue;
            for (unsigned int d = 0; d < geode->getNumDrawables(); ++d)
                if (osgText::Text* line = dynamic_cast<osgText::Text*>(geode->getDrawable(d)))
                    texts.push_back(line->getText().createUTF8EncodedString());
        }
        return texts;
    }
}

// Runs 1 and 2 hold the point, run 3 does not: two series, in file order,
// each its own run's; the 8 are points, however many series they have.
TEST_F(ProbeRunsTest, APointIsProbedInEveryRunThatHoldsIt)
{
    load(3);
    ASSERT_EQ(3u, _roots.size());
    std::string error;
    ASSERT_TRUE(_probes->add(9.5, 4.25, &error)) << error;
    ASSERT_EQ(1u, _probes->getNumProbes());
    ASSERT_EQ(2u, _probes->getNumSeries(0));
    EXPECT_EQ(0u, _probes->getSeries(0, 0).model);
    EXPECT_EQ(1u, _probes->getSeries(0, 1).model);
    EXPECT_EQ(0u, _probes->getProbe(0).model);
    const ProbeSeries& one = _probes->getSeries(0, 0);
    const ProbeSeries& two = _probes->getSeries(0, 1);
    ASSERT_EQ(one.getNumSteps(), two.getNumSteps());
    EXPECT_NEAR(6.1875, one.depth.back(), 1e-4);
    EXPECT_NEAR(7.1875, two.depth.back(), 1e-4);
    EXPECT_EQ(one.bed, two.bed);

    // Run 3's point alone; a click on run 1 where only run 3 is is refused.
    ASSERT_TRUE(_probes->add(109.5, 4.25, &error)) << error;
    ASSERT_EQ(1u, _probes->getNumSeries(1));
    EXPECT_EQ(2u, _probes->getSeries(1, 0).model);
    EXPECT_FALSE(_probes->addInModel(0, 109.5, 4.25, &error));
    EXPECT_EQ("probe 3 at 109.5 4.25 lies outside the mesh", error);
    EXPECT_FALSE(_probes->add(500.0, 4.25, &error));
    EXPECT_EQ("probe 3 at 500 4.25 lies outside the mesh", error);

    // Eight points of two series each.
    for (int i = 2; i < 8; ++i) ASSERT_TRUE(_probes->add(1.0 + i, 2.0, &error)) << error;
    EXPECT_EQ(8u, _probes->getNumProbes());
    EXPECT_EQ(2u + 1u + 12u, _probes->getNumAllSeries());
    EXPECT_FALSE(_probes->add(1.0, 3.0, &error));
    EXPECT_EQ("no room for probe 9 at 1 3: 8 points are shown at most", error);

    // How lines name a run's series: the file as given.
    EXPECT_TRUE(_probes->isNamingRuns());
    EXPECT_EQ(_roots[1]->getName(), _probes->getRunName(1));
    EXPECT_EQ("probe 1 at 9.5 4.25 (" + _roots[1]->getName() + ")", _probes->nameSeries(0, 1));
}

// A click in run 2's view probes the point there in every run: a line for
// each, named by its run; a pin for each, drawn in its run's view side by
// side and both in the one view.
TEST_F(ProbeRunsTest, AClickInRunTwosViewProbesEveryRunWithAPinInEachView)
{
    load(2);
    std::ostringstream out;
    osg::ref_ptr<ProbePicker> picker = new ProbePicker(_probes.get(), _reading.get(), out);
    osg::ref_ptr<osg::Geode> markers = createProbeMarkers(_probes.get(), _reading->getVerticalScale());
    _root->addChild(markers.get());
    const osg::Vec3d origin = getModelOrigin(_roots[0]);
    const osg::Vec3d target(9.5 - origin.x(), 4.25 - origin.y(), 8.3125);
    osg::Camera* camera = _viewer.getCamera();
    camera->setViewMatrixAsLookAt(target + osg::Vec3d(-12.0, -25.0, 18.0), target, osg::Vec3d(0.0, 0.0, 1.0));
    camera->setProjectionMatrixAsPerspective(40.0, 1.25, 0.5, 500.0);
    ASSERT_TRUE(_views->setShown(true));
    ASSERT_TRUE(picker->pick(*camera, 0.5, 0.0)) << out.str();
    ASSERT_EQ(1u, _probes->getNumProbes());
    ASSERT_EQ(2u, _probes->getNumSeries(0));

    // One line per run, each at its step shown, the last.
    std::istringstream lines(out.str());
    for (unsigned int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        std::string line;
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, line))) << out.str();
        const ProbeSeries& series = _probes->getSeries(0, run);
        EXPECT_EQ(describeProbe(series, 1, 6, _roots[run]->getName()), line);
        EXPECT_EQ(0u, line.find("probe 1 at " + formatExact(series.x) + " " + formatExact(series.y) + " (" +
                                _roots[run]->getName() + "): bed "))
            << line;
        EXPECT_NE(std::string::npos, line.find("at step 7 (time 60)")) << line;
    }
    std::string rest;
    EXPECT_FALSE(static_cast<bool>(std::getline(lines, rest))) << out.str();

    // The pins: run 1's in the left view only, run 2's in the right only,
    // and so their labels, after them.
    UpdateClock clock;
    clock.advance(_root.get(), 0.1);
    ASSERT_EQ(4u, markers->getNumDrawables());
    std::multimap<const osg::Drawable*, int> drawn = cullForViews(_root.get());
    for (unsigned int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        const osg::Drawable* pin = markers->getDrawable(run);
        ASSERT_EQ(1u, drawn.count(pin));
        EXPECT_EQ(run == 0 ? 0 : 640, drawn.find(pin)->second);
        const osg::Drawable* label = markers->getDrawable(2 + run);
        ASSERT_TRUE(dynamic_cast<const osgText::Text*>(label));
        EXPECT_EQ("1", static_cast<const osgText::Text*>(label)->getText().createUTF8EncodedString());
        ASSERT_EQ(1u, drawn.count(label));
        EXPECT_EQ(run == 0 ? 0 : 640, drawn.find(label)->second);
    }
    // In one place, both, once each.
    ASSERT_TRUE(_views->setShown(false));
    drawn = cullForViews(_root.get());
    EXPECT_EQ(1u, drawn.count(markers->getDrawable(0)));
    EXPECT_EQ(1u, drawn.count(markers->getDrawable(1)));
}

// The hydrograph: a line per run in the point's colour, run 2's dashed, the
// runs named on the panel's top row; a readout row per run at its step.
TEST_F(ProbeRunsTest, TheHydrographHasALineAndARowPerRun)
{
    load(2);
    osg::ref_ptr<osg::Node> panel = createHydrographPanel(0, _probes.get(), _reading.get());
    std::string error;
    ASSERT_TRUE(_probes->add(9.5, 4.25, &error)) << error;
    ASSERT_TRUE(_probes->add(3.0, 3.0, &error)) << error;
    UpdateClock clock;
    clock.advance(panel.get(), 0.1);

    const std::vector<std::string> rows = textsIn(panel.get(), "probe readout");
    const std::vector<std::string> expected = {
        "1  run 1  x 9.50  y 4.25  bed 2.125  stage 8.312  depth 6.188 m",
        "1  run 2  x 9.50  y 4.25  bed 2.125  stage 9.312  depth 7.188 m",
        "2  run 1  x 3.00  y 3.00  bed 1.500  stage 8.312  depth 6.812 m",
        "2  run 2  x 3.00  y 3.00  bed 1.500  stage 9.312  depth 7.812 m",
    };
    EXPECT_EQ(expected, rows);

    const std::vector<std::string> labels = textsIn(panel.get(), "hydrograph panel");
    EXPECT_EQ(1, std::count(labels.begin(), labels.end(), "run 1"));
    EXPECT_EQ(1, std::count(labels.begin(), labels.end(), "run 2"));

    // Four series lines in the points' colours, run 2's with a style of its
    // own: two stippled lines and one stippled legend sample.
    osg::Geode* lines = 0;
    for (unsigned int i = 0; i < panel->asGroup()->getNumChildren(); ++i)
        if (panel->asGroup()->getChild(i)->getName() == "hydrograph panel") lines = panel->asGroup()->getChild(i)->asGeode();
    ASSERT_TRUE(lines != 0);
    unsigned int stippled = 0, firstColour = 0, secondColour = 0;
    for (unsigned int d = 0; d < lines->getNumDrawables(); ++d)
    {
        osg::Geometry* geometry = lines->getDrawable(d)->asGeometry();
        if (!geometry || !geometry->getVertexArray() || geometry->getVertexArray()->getNumElements() < 7) continue;
        const osg::Vec4Array* colours = dynamic_cast<const osg::Vec4Array*>(geometry->getColorArray());
        if (!colours || colours->empty()) continue;
        if ((*colours)[0] == ProbeSet::getColour(0)) ++firstColour;
        if ((*colours)[0] == ProbeSet::getColour(1)) ++secondColour;
        if (geometry->getStateSet() && geometry->getStateSet()->getAttribute(osg::StateAttribute::LINESTIPPLE))
            ++stippled;
    }
    EXPECT_EQ(2u, firstColour);
    EXPECT_EQ(2u, secondColour);
    EXPECT_EQ(2u, stippled);
}

// A named point: its readout rows (the hydrograph's legend) and its pins'
// labels give its number and name, an unnamed one its number; its lines
// name it; removing the last point takes its name with it.
TEST_F(ProbeRunsTest, ANamedPointIsNamedInTheReadoutOnItsPinsAndInItsLines)
{
    load(2);
    osg::ref_ptr<osg::Node> panel = createHydrographPanel(0, _probes.get(), _reading.get());
    osg::ref_ptr<osg::Geode> markers = createProbeMarkers(_probes.get(), 0);
    std::string error;
    ASSERT_TRUE(_probes->add(9.5, 4.25, &error, "Town hall well")) << error;
    ASSERT_TRUE(_probes->add(3.0, 3.0, &error)) << error;
    EXPECT_FALSE(_probes->add(99.0, 99.0, &error, "Far"));
    EXPECT_EQ("probe 3 (Far) at 99 99 lies outside the mesh", error);
    EXPECT_TRUE(_probes->isInsideSomeModel(9.5, 4.25));
    EXPECT_FALSE(_probes->isInsideSomeModel(99.0, 99.0));
    UpdateClock clock;
    clock.advance(panel.get(), 0.1);
    clock.advance(markers.get(), 0.2);

    const std::vector<std::string> rows = textsIn(panel.get(), "probe readout");
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ("1 Town hall well  run 1  x 9.50  y 4.25  bed 2.125  stage 8.312  depth 6.188 m", rows[0]);
    EXPECT_EQ("1 Town hall well  run 2  x 9.50  y 4.25  bed 2.125  stage 9.312  depth 7.188 m", rows[1]);
    EXPECT_EQ(0u, rows[2].find("2  run 1  x 3.00")) << rows[2];

    // Four pins, then their four labels.
    ASSERT_EQ(8u, markers->getNumDrawables());
    std::vector<std::string> labels;
    for (unsigned int d = 4; d < 8; ++d)
    {
        const osgText::Text* text = dynamic_cast<const osgText::Text*>(markers->getDrawable(d));
        ASSERT_TRUE(text != 0) << d;
        EXPECT_EQ(osgText::Text::OUTLINE, text->getBackdropType());
        labels.push_back(text->getText().createUTF8EncodedString());
    }
    EXPECT_EQ((std::vector<std::string>{"1 Town hall well", "1 Town hall well", "2", "2"}), labels);

    EXPECT_EQ("probe 1 (Town hall well) at 9.5 4.25 (" + _roots[1]->getName() + ")", _probes->nameSeries(0, 1));
    EXPECT_EQ(0u, describeProbe(_probes->getSeries(0, 0), 1, 6, "", _probes->getName(0))
                      .find("probe 1 (Town hall well) at 9.5 4.25: bed 2.125"));

    _probes->removeLast();
    _probes->removeLast();
    ASSERT_TRUE(_probes->add(3.0, 3.0, &error)) << error;
    EXPECT_EQ("1", _probes->getLabel(0));
}

// The real program side by side: --probe prints a line per run, at each
// run's step, and a click in run 2's view does the same for its point.
TEST(ProbeRunsWindow, ProbesFromTheCommandLineAndAClickInRunTwosViewCoverBothRuns)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("a.krm"), runModel(0));
    writeModelOrFail(dir.path("b.krm"), runModel(1));
    WindowRun run(dir);
    Capture shot;
    const std::string first = "probe 1 at 9.5 4.25 (a.krm): bed 2.125, stage 8.312, depth 6.188 at step 7 (time 60)\n"
                              "probe 1 at 9.5 4.25 (b.krm): bed 2.125, stage 9.312, depth 7.188 at step 7 (time 60)\n";
    // Drawn: run 2's water in the right view.
    auto water = [](const unsigned char* p) { return p[2] > 100 && p[0] < 60 && p[1] < 80; };
    int clickX = -1, clickY = -1;
    auto drawn = [&](const Capture& c) {
        int best = -1;
        for (int row = 0; row < c.height; ++row)
            for (int column = c.width / 2; column < c.width; ++column)
            {
                // The water nearest the view's middle.
                const int distance = std::abs(column - 3 * c.width / 4) + std::abs(row - c.height / 2);
                if (water(&c.rgb[3 * (row * c.width + column)]) && (best < 0 || distance < best))
                    best = distance, clickX = column, clickY = row;
            }
        return best >= 0;
    };
    ASSERT_TRUE(run.open({"--side-by-side", "--step", "7", "--probe", "9.5,4.25", "a.krm", "b.krm"}, drawn, &shot));
    EXPECT_NE(std::string::npos, run.out().find(first)) << run.said();

    // A click on run 2's water, in the right view.
    ASSERT_TRUE(run.xdotool({"mousemove", std::to_string(clickX), std::to_string(clickY), "click", "1"}));
    std::string out;
    for (Clock::time_point end = after(10.0); Clock::now() < end; pause(100))
    {
        out = run.out();
        const std::string::size_type second = out.find("(b.krm)", out.find("probe 2 at "));
        if (out.find("probe 2 at ") != std::string::npos && second != std::string::npos &&
            out.find('\n', second) != std::string::npos)
            break;
    }
    const std::string::size_type start = out.find("probe 2 at ");
    ASSERT_NE(std::string::npos, start) << run.said();
    std::istringstream lines(out.substr(start));
    std::string lineA, lineB;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, lineA)));
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, lineB)));
    double xa = 0, ya = 0, beda = 0, stagea = 0, deptha = 0, xb = 0, yb = 0, bedb = 0, stageb = 0, depthb = 0;
    ASSERT_EQ(5, std::sscanf(lineA.c_str(), "probe 2 at %lf %lf (a.krm): bed %lf, stage %lf, depth %lf", &xa, &ya,
                             &beda, &stagea, &deptha)) << lineA;
    ASSERT_EQ(5, std::sscanf(lineB.c_str(), "probe 2 at %lf %lf (b.krm): bed %lf, stage %lf, depth %lf", &xb, &yb,
                             &bedb, &stageb, &depthb)) << lineB;
    EXPECT_EQ(xa, xb);
    EXPECT_EQ(ya, yb);
    EXPECT_EQ(beda, bedb);
    EXPECT_NEAR(stagea + 1.0, stageb, 0.0015);
    EXPECT_NEAR(deptha + 1.0, depthb, 0.0015);
    run.end();
}

// With probes, the first view keeps the model clear of the hydrograph and
// its readout at 4:3, in a picture of one run and in the first view of two
// side by side: the model's pixels around the panel do not reach into its
// rectangle (they would, were the model under it).
TEST(ProbeFirstView, TheModelIsClearOfTheHydrograph)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("a.krm"), runModel(0));
    writeModelOrFail(dir.path("b.krm"), runModel(1));
    const struct { std::vector<std::string> arguments; double viewWidth; } cases[] = {
        {{"a.krm"}, 1.0},
        {{"--probe", "3,3", "a.krm"}, 1.0},
        {{"--side-by-side", "a.krm", "b.krm"}, 0.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.size());
        TempDir runDir;
        WindowRun run(runDir);
        std::vector<std::string> arguments = {"--probe", "9.5,4.25", "--snapshot", "7", runDir.path("shot.png"),
                                              "--size", "1024x768"};
        for (const std::string& word : c.arguments)
            arguments.push_back(word.find(".krm") != std::string::npos ? dir.path(word) : word);
        std::string error;
        ASSERT_TRUE(run.start(arguments, &error)) << error;
        ASSERT_EQ(0, run.waitForExit(120.0)) << run.said();
        Capture picture;
        ASSERT_TRUE(readPicture(runDir.path("shot.png"), &picture));

        auto paper = [](const unsigned char* p) {
            const int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
            return low > 210 && high - low < 40;
        };
        const PixelBox panel = findPixels(picture, 0.0, 300.0, 640.0, 1024.0, paper);
        ASSERT_FALSE(panel.empty());
        // The bed's brown and the water's blue, outside the panel, in the first view.
        PixelBox model;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width * c.viewWidth; ++x)
            {
                if (x >= panel.left && x <= panel.right && y >= panel.top && y <= panel.bottom) continue;
                const unsigned char* p = &picture.rgb[3 * (static_cast<size_t>(y) * picture.width + x)];
                const int r = p[0], g = p[1], b = p[2];
                const bool bed = r > g && g > b && r - b > 30 && r < 200, water = b > 100 && r < 30 && g < 30;
                if (!bed && !water) continue;
                if (model.empty()) model.left = model.right = x, model.top = model.bottom = y;
                model.left = std::min(model.left, x), model.right = std::max(model.right, x);
                model.top = std::min(model.top, y), model.bottom = std::max(model.bottom, y);
                ++model.count;
            }
        ASSERT_GT(model.count, picture.width * picture.height / 50) << "no model drawn";
        EXPECT_TRUE(model.left > panel.right || model.top > panel.bottom)
            << "the model [" << model.left << ", " << model.right << "] x [" << model.top << ", " << model.bottom
            << "] reaches under the panel [" << panel.left << ", " << panel.right << "] x [" << panel.top << ", "
            << panel.bottom << "]";
    }
}

// Receptors from a file in the window: a point off the mesh left out with
// its line, the other probed with its name, its pin labelled on a white
// halo over the model, under the hydrograph and its readout.
TEST(ProbeRunsWindow, ReceptorsFromAFileAreProbedByNameInTheWindow)
{
    KRM_SKIP_WHEN_SANITIZED("a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's");
    TempDir dir;
    writeModelOrFail(dir.path("a.krm"), runModel(0));
    writeBytes(dir.path("receptors.csv"), "name,x,y\nOff the model,99,99\nTown hall well,9.5,4.25\n");
    WindowRun run(dir);
    Capture shot;
    auto labelled = [](const Capture& c) {
        int halo = 0;
        for (int y = c.height * 2 / 5; y < c.height * 9 / 10; ++y)
            for (int x = 0; x < c.width; ++x)
                halo += near(pixel(c, x, y), 255, 255, 255, 50);
        return halo > 40;
    };
    ASSERT_TRUE(run.open({"--step", "7", "--probes", "receptors.csv", "a.krm"}, labelled, &shot));
    EXPECT_TRUE(run.waitForOut("receptors.csv: point 1 (Off the model) at 99 99 lies outside the mesh; left out\n"
                               "probe 1 (Town hall well) at 9.5 4.25: bed 2.125, stage 8.312, depth 6.188 at step 7 "
                               "(time 60)\n",
                               10.0))
        << run.said();
    run.end();
}
