// The viewer's probes in-process, on a model read through the real
// registry: a pick finds the point under the view whatever the vertical
// scale, the picker keeps at most 8 points and its keys remove them, and the
// panel's axes and time units.
#include "AspectFrame.h"
#include "HydrographPanel.h"
#include "ProbeNumbers.h"
#include "ProbePicker.h"
#include "ProbeSet.h"
#include "VerticalScale.h"
#include "ViewerStartUp.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <osg/Camera>
#include <osgGA/EventQueue>
#include <osgText/Text>
#include <osgUtil/UpdateVisitor>

#include <sstream>

namespace
{
    // A camera from the south-west and above, its centre on the point.
    osg::ref_ptr<osg::Camera> cameraOn(const osg::Vec3d& target)
    {
        osg::ref_ptr<osg::Camera> camera = new osg::Camera;
        // The eye stands 12 west, 25 south and 18 above the target, so the ray through the centre
        // of the view, which the tests pick with (0, 0), passes through the target itself.
        camera->setViewMatrixAsLookAt(target + osg::Vec3d(-12.0, -25.0, 18.0), target, osg::Vec3d(0.0, 0.0, 1.0));
        camera->setProjectionMatrixAsPerspective(40.0, 1.25, 0.5, 500.0);
        return camera;
    }

    // Each test gets its own 20 by 20 model of 7 steps, written to a file and read back. A failed
    // ASSERT in SetUp ends it there, and gtest then skips the test's body, so the tests may use
    // the pointers unchecked.
    class ProbePickTest : public ::testing::Test
    {
    protected:
        void SetUp()
        {
            writeModelOrFail(_dir.path("model.krm"), risingWaterModel(20, 20, 7));
            QuietLoad load = loadQuietly(_dir.path("model.krm"));
            ASSERT_TRUE(load.node.valid());
            _root = load.node->asGroup();
            ASSERT_TRUE(_root.valid());
            _reading = prepareModelReading(_root.get(), 1.0);
            ASSERT_TRUE(_reading.valid());
            _probes = new ProbeSet({_root.get()});
        }

        // Declared first and so destroyed last: the fixture lets go of the probes, the reading and
        // the scene before the folder object goes.
        TempDir _dir;
        osg::ref_ptr<osg::Group> _root;
        osg::ref_ptr<ModelReading> _reading;
        osg::ref_ptr<ProbeSet> _probes;
    };
}

// The last step's water is at 8.3125 m over the point (9.5, 4.25), bed
// 2.125: the ray through its drawn surface meets it there, however high
// the heights are drawn.
TEST_F(ProbePickTest, APickFindsThePointUnderTheViewAtAnyVerticalScale)
{
    _reading->showLastStep();
    // The scene is drawn relative to the model's origin, while probes are given and reported in
    // the file's coordinates. The origin is therefore taken off x and y to aim the camera, but not
    // off the expected probe.
    const osg::Vec3d origin = getModelOrigin(_root.get());
    for (double factor : {1.0, 5.0, 0.5})
    {
        SCOPED_TRACE(factor);
        _reading->getVerticalScale()->setFactor(factor);
        // Without this the second round would add a second probe, and both the count of 1 and the
        // "probe 1" in the message would fail.
        _probes->clear();
        // The height goes through toShown because the camera has to aim at the surface as drawn.
        // The probe must still report the model's own 8.3125, as the text checked below shows.
        const osg::Vec3d shown(9.5 - origin.x(), 4.25 - origin.y(), _reading->getVerticalScale()->toShown(8.3125));
        std::ostringstream out;
        osg::ref_ptr<ProbePicker> picker = new ProbePicker(_probes.get(), _reading.get(), out);
        ASSERT_TRUE(picker->pick(*cameraOn(shown), 0.0, 0.0)) << out.str();
        ASSERT_EQ(1u, _probes->getNumProbes());
        const ProbeSeries& probe = _probes->getProbe(0);
        EXPECT_NEAR(9.5, probe.x, 1e-3);
        EXPECT_NEAR(4.25, probe.y, 1e-3);
        // Exact comparison is right here: 1, 5 and 0.5 have exact binary values, and the factor
        // has to be the one set above, not a recomputed one.
        EXPECT_EQ(factor, _reading->getVerticalScale()->getFactor()) << "the pick left the scale changed";
        EXPECT_EQ(0u, out.str().find("probe 1 at 9.5")) << out.str();
        // Steps are counted from 1 in the text. Seven steps 10 s apart put the last at 6 x 10 =
        // 60.
        EXPECT_NE(std::string::npos, out.str().find(" at step 7 (time 60)\n")) << out.str();
        // 8.3125 lies halfway between two three-decimal numbers and is written 8.312. The depth is
        // 8.3125 - 2.125 = 6.1875, also a tie, so the text compared stops at 6.18 and either
        // rounding of the last digit passes.
        EXPECT_NE(std::string::npos, out.str().find(": bed 2.125, stage 8.312, depth 6.18"))
            << out.str();
    }

    // Past the model: nothing picked, nothing said.
    std::ostringstream out;
    osg::ref_ptr<ProbePicker> picker = new ProbePicker(_probes.get(), _reading.get(), out);
    osg::ref_ptr<osg::Camera> away = new osg::Camera;
    // The view is straight up from a height of 50. The up vector has to be Y, since Z would be
    // parallel to the line of sight and give no valid view matrix.
    away->setViewMatrixAsLookAt(osg::Vec3d(0, 0, 50), osg::Vec3d(0, 0, 100), osg::Vec3d(0, 1, 0));
    away->setProjectionMatrixAsPerspective(40.0, 1.25, 0.5, 500.0);
    EXPECT_FALSE(picker->pick(*away, 0.0, 0.0));
    EXPECT_EQ("", out.str());
}

// The readout under the hydrograph gives the step's values, and while a
// whole-run map is shown the map's value at the point, as the map draws it
// between the corners: (9.5, 4.25) is a quarter of the way from row 4
// (6.3125 m at most, wet from time 10 for 55) to row 5 (5.8125 m, from 20
// for 45).
TEST_F(ProbePickTest, OverAMapTheReadoutGivesTheMapsValueAtThePoint)
{
    osg::ref_ptr<MapView> maps = new MapView({_root.get()}, _reading.get());
    osg::ref_ptr<osg::Node> panel = createHydrographPanel(0, _probes.get(), _reading.get(), maps.get());
    std::string error;
    ASSERT_TRUE(_probes->add(9.5, 4.25, &error)) << error;
    _reading->showLastStep();
    auto readout = [&]() {
        osgUtil::UpdateVisitor update;
        panel->accept(update);
        std::string text;
        for (unsigned int i = 0; i < panel->asGroup()->getNumChildren(); ++i)
        {
            osg::Geode* geode = panel->asGroup()->getChild(i)->asGeode();
            if (!geode || geode->getName() != "probe readout") continue;
            for (unsigned int d = 0; d < geode->getNumDrawables(); ++d)
                if (osgText::Text* line = dynamic_cast<osgText::Text*>(geode->getDrawable(d)))
                    text += line->getText().createUTF8EncodedString();
        }
        return text;
    };
    const struct { MapView::View view; std::string line; } cases[] = {
        {NO_MAP, "1  x 9.50  y 4.25  bed 2.125  stage 8.312  depth 6.188 m"},
        {MAX_DEPTH_MAP, "1  x 9.50  y 4.25  bed 2.125  maximum depth 6.188 m"},
        {ARRIVAL_MAP, "1  x 9.50  y 4.25  bed 2.125  arrival time 12.5"},
        {DURATION_MAP, "1  x 9.50  y 4.25  bed 2.125  time wet 52.5"},
        {NO_MAP, "1  x 9.50  y 4.25  bed 2.125  stage 8.312  depth 6.188 m"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        maps->setView(c.view);
        EXPECT_EQ(c.line, readout());
    }

    // Outside the mesh and where no water came: the map says so.
    ASSERT_TRUE(_probes->add(0.5, 18.5, &error)) << error;
    maps->setView(ARRIVAL_MAP);
    EXPECT_NE(std::string::npos, readout().find("2  x 0.50  y 18.50  bed 9.250  arrival time never")) << readout();
}

TEST_F(ProbePickTest, EightPointsAtMostAndTheKeysRemoveThem)
{
    std::string error;
    // The points are x = 1 to 8 along y = 2. The x tells them apart after a removal.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(_probes->add(1.0 + i, 2.0, &error)) << error;
    EXPECT_FALSE(_probes->add(1.0, 3.0, &error));
    EXPECT_EQ("no room for probe 9 at 1 3: 8 points are shown at most", error);
    // The set is full and the point is also off the mesh, so no particular message is expected,
    // just the refusal.
    EXPECT_FALSE(_probes->add(-5.0, 3.0, &error));
    EXPECT_EQ(8u, _probes->getNumProbes());

    std::ostringstream out;
    osg::ref_ptr<ProbePicker> picker = new ProbePicker(_probes.get(), _reading.get(), out);
    osg::ref_ptr<osgGA::EventQueue> queue = new osgGA::EventQueue;
    osgViewer::Viewer viewer;
    // Gives back what the handler returns: true for a key it has used, false for one it leaves to
    // others.
    auto press = [&](int key) {
        osg::ref_ptr<osgGA::GUIEventAdapter> event = queue->keyPress(key);
        return picker->handle(*event, viewer);
    };
    // Taken after the points are added, so the comparison at the end covers the changes made by
    // the keys alone.
    const unsigned int revision = _probes->getRevision();
    EXPECT_TRUE(press('x'));
    EXPECT_EQ(7u, _probes->getNumProbes());
    // x took away the newest point, x = 8, and the last one left is 1 + 6 = 7.
    EXPECT_EQ(7.0, _probes->getProbe(6).x);
    EXPECT_TRUE(press('g'));
    EXPECT_TRUE(_probes->isShowingStage());
    EXPECT_TRUE(press('X'));
    EXPECT_EQ(0u, _probes->getNumProbes());
    EXPECT_GT(_probes->getRevision(), revision);
    EXPECT_FALSE(press('q'));
}

TEST(ProbeNumbers, PointsAndNumbersAsTheyAreReadAndWritten)
{
    struct Case { const char* text; bool good; double x, y; };
    // Accepted are two finite decimal numbers with one comma between them and blanks around
    // either. Refused are some texts that strtod would take, such as nan, inf and hexadecimal, and
    // 1e999, which overflows a double.
    const Case cases[] = {
        {"512346.5,6201235", true, 512346.5, 6201235}, {" -1.5e2 , 3 ", true, -150, 3}, {"0,0", true, 0, 0},
        {"1", false, 0, 0}, {"1,2,3", false, 0, 0}, {"a,1", false, 0, 0}, {",1", false, 0, 0},
        {"1,", false, 0, 0}, {"nan,1", false, 0, 0}, {"1,inf", false, 0, 0}, {"1e999,1", false, 0, 0},
        {"0x1p3,1", false, 0, 0}, {"1 2,3", false, 0, 0}, {"", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        double x = 0, y = 0;
        EXPECT_EQ(c.good, parseProbePoint(c.text, &x, &y)) << c.text;
        if (!c.good) continue;
        EXPECT_EQ(c.x, x) << c.text;
        EXPECT_EQ(c.y, y) << c.text;
    }
    EXPECT_EQ("0.1", formatExact(0.1));
    // The float nearest 9.090909 is not the double nearest it, so once widened it needs more
    // digits to read back as the same value.
    EXPECT_EQ("9.090909004211426", formatExact(static_cast<double>(9.090909f)));
    EXPECT_EQ("6201235", formatExact(6201235.0));
    // A value that rounds to zero loses its minus sign, while -0.001 still has a digit to show and
    // keeps it.
    EXPECT_EQ("0.000", formatFixed(-0.0001, 3));
    EXPECT_EQ("-0.001", formatFixed(-0.001, 3));
}

TEST(HydrographAxes, RoundTicksAndTimeUnits)
{
    double spacing = 0;
    EXPECT_EQ(std::vector<double>({0, 5, 10, 15, 20, 25}), getAxisTicks(0, 25, 5, &spacing));
    EXPECT_EQ(5.0, spacing);
    EXPECT_EQ(std::vector<double>({0, 0.25, 0.5, 0.75, 1}), getAxisTicks(0, 1, 4, &spacing));
    // The ticks are whole multiples of the spacing inside the range, not the range's ends: 2.5
    // over 3 is about 0.83, the spacing becomes 1, and 47, 48 and 49 lie between 46.7 and 49.2.
    EXPECT_EQ(std::vector<double>({47, 48, 49}), getAxisTicks(46.7, 49.2, 3, &spacing));
    EXPECT_TRUE(getAxisTicks(1, 1, 5, &spacing).empty());

    struct Case { const char* units; double span; const char* label; double factor; };
    // The factor is the number of file units in one unit of the label: 900 s become 15 minutes
    // with 60, and 10000 minutes about 6.9 days with 1440. A reference date stays in the label,
    // and unknown units are kept with factor 1.
    const Case cases[] = {
        {"", 100, "time", 1},
        {"s", 100, "time (s)", 1},
        {"seconds", 900, "time (minutes)", 60},
        {"seconds since 2024-03-01 00:00:00", 86400, "time (hours since 2024-03-01 00:00:00)", 3600},
        {"minutes", 10000, "time (days)", 1440},
        {"hours", 24, "time (hours)", 1},
        {"days since 2000-01-01", 3, "time (days since 2000-01-01)", 1},
        {"m3", 5, "time (m3)", 1},
    };
    for (const Case& c : cases)
    {
        // No case expects 0, so a factor left unset fails.
        double factor = 0;
        EXPECT_EQ(c.label, getTimeAxisLabel(c.units, c.span, &factor)) << c.units;
        EXPECT_EQ(c.factor, factor) << c.units;
    }
}

// The hydrograph's frame: a square of it is square on screen in any window,
// held at the upper-left corner, and the whole width stays in a narrow one.
TEST(HydrographAxes, TheFrameKeepsItsProportionsAtAnyWindowShape)
{
    osg::ref_ptr<AspectFrame> frame = new AspectFrame(560.0);
    struct Case { double width, height; };
    for (const Case& c : {Case{1280, 1024}, Case{1920, 1080}, Case{800, 1000}, Case{400, 900}, Case{3000, 500}})
    {
        SCOPED_TRACE(c.width);
        frame->setAspectRatio(c.width / c.height);
        const osg::Matrixd m = frame->getFrameMatrix();
        // Into pixels, through the caption overlay's 1280 by 1024 units.
        auto pixels = [&](double x, double y) {
            // OSG multiplies row vectors from the left, so the point comes before the matrix.
            const osg::Vec3d p = osg::Vec3d(x, y, 0.0) * m;
            return osg::Vec2d(p.x() * c.width / 1280.0, p.y() * c.height / 1024.0);
        };
        const osg::Vec2d corner = pixels(0.0, 1024.0), across = pixels(100.0, 1024.0), down = pixels(0.0, 924.0);
        EXPECT_NEAR(0.0, corner.x(), 1e-6);
        EXPECT_NEAR(c.height, corner.y(), 1e-6);
        // 100 units across and 100 units down must cover the same number of pixels, whatever the
        // window's shape.
        EXPECT_NEAR(across.x() - corner.x(), corner.y() - down.y(), 1e-6);
        EXPECT_LE(pixels(560.0, 1024.0).x(), c.width + 1e-6);
    }
}
