// The reading tools on a model read through the real registry and set up as
// the viewer sets it up: keys through the viewer's handlers as real osgGA
// events, the status line and the legend through update traversals of the
// real scene, and several files loaded as the loader groups them.
#include "CameraKeyHandler.h"
#include "CaptionOverlay.h"
#include "KRMClassicLayout.h"
#include "UpdateClock.h"
#include "DepthLegend.h"
#include "HomeView.h"
#include "SceneReader.h"
#include "ExportLoading.h"
#include "KRMSceneLayout.h"
#include "ModelTime.h"
#include "MyEventHandler.h"
#include "ProbeNumbers.h"
#include "ProbePicker.h"
#include "ProbeSeries.h"
#include "ReadingKeyHandler.h"
#include "VerticalScale.h"
#include "ViewerStartUp.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <osg/ArgumentParser>
#include <osg/Geode>
#include <osg/Projection>
#include <osg/Sequence>
#include <osg/Switch>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgGA/EventQueue>
#include <osgGA/KeySwitchMatrixManipulator>
#include <osgText/Text>
#include <osgViewer/Viewer>

#include <algorithm>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
    typedef osgGA::GUIEventAdapter Key;

    class ReadingControlsTest : public ::testing::Test
    {
    protected:
        void SetUp()
        {
            KRMLayout layout;
            layout.attributes["time"]["units"] = "s";
            writeModelOrFail(_dir.path("model.krm"), risingWaterModel(5, 4, 5), layout);
            writeModelOrFail(_dir.path("short.krm"), risingWaterModel(3, 3, 3));
            addStandardHandlers(_viewer, 0);
        }

        // The viewer's own start-up, from the load to the overlay.
        // words: the option words the viewer adds for its own options (--follow).
        void load(const std::vector<std::string>& files, double verticalScale = 1.0, const std::string& optionWords = "")
        {
            osg::ref_ptr<const osgDB::Options> options =
                optionWords.empty() ? 0 : getLoadOptionsWith(0, optionWords.c_str());
            osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer(files, options.get());
            ASSERT_TRUE(loaded.valid());
            _root = loaded->asGroup();
            ASSERT_TRUE(_root.valid());

            _reading = prepareModelReading(_root.get(), verticalScale);
            _bounds = setUpScene(_viewer, _root.get(), "caption ", &_overlay);
            ASSERT_TRUE(_overlay != 0);
            if (_reading.valid()) addReadingControls(_viewer, _root.get(), _reading.get(), _overlay);
        }

        void loadModel(double verticalScale = 1.0) { load({_dir.path("model.krm")}, verticalScale); }

        // peak.krm, 40 steps 1 s apart: 0.4 m everywhere; 8 m at one point
        // of step 1, which no sample of 16 steps spread over 40 reads.
        void writePeakModel()
        {
            const int nx = 5, ny = 4, steps = 40;
            KRMModel model = risingWaterModel(nx, ny, 1);
            model.stage.clear();
            model.time.clear();
            for (int t = 0; t < steps; ++t)
            {
                std::vector<float> row;
                for (int p = 0; p < nx * ny; ++p) row.push_back(model.z[p] + (t == 1 && p == 7 ? 8.0f : 0.4f));
                model.stage.push_back(row);
                model.time.push_back(static_cast<float>(t));
            }
            writeModelOrFail(_dir.path("peak.krm"), model);
        }

        // The peak model, written and loaded as the viewer's -O stream does.
        void loadPeakModelStreamed()
        {
            writePeakModel();
            osg::ref_ptr<osgDB::Options> before = osgDB::Registry::instance()->getOptions();
            osgDB::Registry::instance()->setOptions(new osgDB::Options("stream"));
            load({_dir.path("peak.krm")});
            osgDB::Registry::instance()->setOptions(before.get());
        }

        void dispatch(osgGA::GUIEventAdapter* event) { dispatchThroughHandlers(_viewer, event); }
        void press(int key) { dispatch(_queue->keyPress(key, key)); }

        // One update traversal of the scene at the given time, as a frame has.
        void updateAt(double seconds) { _clock.frameAt(_root.get(), seconds); }

        osg::Group* overlayFrame() { return getCaptionOverlayFrame(_overlay); }

        osg::Node* overlayChild(const std::string& name)
        {
            for (unsigned int i = 0; i < overlayFrame()->getNumChildren(); ++i)
                if (overlayFrame()->getChild(i)->getName() == name) return overlayFrame()->getChild(i);
            return 0;
        }

        std::string statusLine()
        {
            osg::Geode* geode = overlayChild("status line") ? overlayChild("status line")->asGeode() : 0;
            osgText::Text* text = geode ? dynamic_cast<osgText::Text*>(geode->getDrawable(0)) : 0;
            return text ? text->getText().createUTF8EncodedString() : "<no status line>";
        }

        osg::Sequence* sequence(unsigned int file = 0)
        {
            if (KRMScene::getSequence(_root.get())) return KRMScene::getSequence(_root.get());
            return KRMScene::getSequence(_root->getChild(file)->asGroup());
        }

        int depthMode(unsigned int file = 0)
        {
            int mode = -1;
            sequence(file)->getStateSet()->getUniform("krmDepthMode")->get(mode);
            return mode;
        }

        float rootUniform(const char* name)
        {
            float value = -1.0f;
            osg::Uniform* uniform = _root->getStateSet() ? _root->getStateSet()->getUniform(name) : 0;
            if (uniform) uniform->get(value);
            return value;
        }

        TempDir _dir;
        osgViewer::Viewer _viewer;
        osg::ref_ptr<osg::Group> _root;
        osg::ref_ptr<ModelReading> _reading;
        osg::Projection* _overlay = 0;
        osg::BoundingBox _bounds;
        osg::ref_ptr<osgGA::EventQueue> _queue = new osgGA::EventQueue;
        UpdateClock _clock;
    };
}

TEST_F(ReadingControlsTest, StatusLineFollowsTheSequenceFrameByFrame)
{
    loadModel();
    ASSERT_TRUE(_reading.valid());
    // Ten steps a second; the model's steps are 10 s apart.
    const struct { double at; const char* line; } frames[] = {
        {0.0, "step 1 / 5   t = 00:00:00"},
        {0.15, "step 2 / 5   t = 00:00:10"},
        {0.25, "step 3 / 5   t = 00:00:20"},
        {0.35, "step 4 / 5   t = 00:00:30"},
        {0.45, "step 5 / 5   t = 00:00:40"},
        {0.55, "step 1 / 5   t = 00:00:00"},
    };
    for (const auto& frame : frames)
    {
        updateAt(frame.at);
        EXPECT_EQ(frame.line, statusLine()) << frame.at;
    }
    press(Key::KEY_Space);
    updateAt(0.7);
    EXPECT_EQ("step 1 / 5   t = 00:00:00   paused", statusLine());
    press(Key::KEY_Right);
    updateAt(0.8);
    EXPECT_EQ("step 2 / 5   t = 00:00:10   paused", statusLine());
    press('+');
    press(']');
    updateAt(0.9);
    EXPECT_EQ("step 2 / 5   t = 00:00:10   paused   speed 2x   heights x2", statusLine());
}

// An export shows every step paused by hand; its pictures show the run, not
// a pause.
TEST_F(ReadingControlsTest, AnExportShowsNoPause)
{
    loadModel();
    ASSERT_TRUE(_reading.valid());
    _reading->setExporting(true);
    _reading->showStep(2);
    updateAt(0.0);
    EXPECT_EQ("step 3 / 5   t = 00:00:20", statusLine());
    _reading->setExporting(false);
    updateAt(0.1);
    EXPECT_EQ("step 3 / 5   t = 00:00:20   paused", statusLine());
}

TEST_F(ReadingControlsTest, StepKeysPauseFirstAndStayWithinTheSteps)
{
    loadModel();
    updateAt(0.0);
    updateAt(0.15);
    updateAt(0.25);
    ASSERT_EQ(2, sequence()->getValue());
    ASSERT_EQ(osg::Sequence::START, sequence()->getMode());

    const struct { int key; int step; const char* what; } presses[] = {
        {Key::KEY_Right, 3, "right while running: pauses, then the next step"},
        {Key::KEY_Right, 4, "right: the last step"},
        {Key::KEY_Right, 4, "right at the last step stays there"},
        {Key::KEY_Left, 3, "left"},
        {Key::KEY_Home, 0, "home"},
        {Key::KEY_Left, 0, "left at the first step stays there"},
        {Key::KEY_End, 4, "end"},
        {Key::KEY_KP_Home, 0, "keypad home"},
        {Key::KEY_KP_Right, 1, "keypad right"},
        {Key::KEY_KP_End, 4, "keypad end"},
        {Key::KEY_KP_Left, 3, "keypad left"},
    };
    double now = 0.3;
    for (const auto& p : presses)
    {
        press(p.key);
        updateAt(now += 0.5);   // a paused sequence does not move on
        EXPECT_EQ(p.step, sequence()->getValue()) << p.what;
        EXPECT_EQ(osg::Sequence::PAUSE, sequence()->getMode()) << p.what;
    }

    // Space keeps its meaning: it resumes from the step shown (which the
    // library may leave at once for the next, the pause having been long).
    press(Key::KEY_Home);
    press(Key::KEY_Space);
    EXPECT_EQ(osg::Sequence::START, sequence()->getMode());
    updateAt(now += 0.01);
    EXPECT_LE(sequence()->getValue(), 1);
}

TEST_F(ReadingControlsTest, StepKeysWhileStoppedShowTheStep)
{
    loadModel();
    updateAt(0.0);
    sequence()->setMode(osg::Sequence::STOP);
    press(Key::KEY_End);
    updateAt(0.5);
    EXPECT_EQ(4, sequence()->getValue());
    EXPECT_EQ(osg::Sequence::PAUSE, sequence()->getMode());
}

TEST_F(ReadingControlsTest, ArrowsStayTheUfoManipulatorsWhileItIsSelected)
{
    loadModel();
    updateAt(0.0);
    osgGA::KeySwitchMatrixManipulator* manipulators =
        dynamic_cast<osgGA::KeySwitchMatrixManipulator*>(_viewer.getCameraManipulator());
    ASSERT_TRUE(manipulators != 0);
    manipulators->selectMatrixManipulator(4);
    press(Key::KEY_Right);
    press(Key::KEY_Left);
    EXPECT_EQ(osg::Sequence::START, sequence()->getMode());
    press(Key::KEY_End);
    EXPECT_EQ(osg::Sequence::PAUSE, sequence()->getMode());
    EXPECT_EQ(4, sequence()->getValue());
}

TEST_F(ReadingControlsTest, PlusAndMinusDoubleAndHalveTheSpeedWithinLimits)
{
    loadModel();
    const float base = sequence()->getSpeed();
    ASSERT_FLOAT_EQ(0.1f, base);
    const struct { int key; int times; double factor; } presses[] = {
        {'+', 1, 2.0}, {'+', 1, 4.0}, {'-', 3, 0.5}, {Key::KEY_KP_Add, 1, 1.0}, {Key::KEY_KP_Subtract, 1, 0.5},
        {'-', 20, 1.0 / 64.0}, {'+', 40, 64.0},
    };
    for (const auto& p : presses)
    {
        for (int i = 0; i < p.times; ++i) press(p.key);
        EXPECT_DOUBLE_EQ(p.factor, _reading->getSpeedFactor());
        EXPECT_FLOAT_EQ(static_cast<float>(base / p.factor), sequence()->getSpeed());
    }
    updateAt(0.0);
    EXPECT_EQ("step 1 / 5   t = 00:00:00   speed 64x", statusLine());

}

TEST_F(ReadingControlsTest, FasterPlaybackShowsMoreStepsInTheSameTime)
{
    // A step lasts 100 ms at 1x, 25 ms at 4x: frames 30 ms apart.
    loadModel();
    press('+');
    press('+');
    const int expected[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i)
    {
        updateAt(0.03 * i);
        EXPECT_EQ(expected[i], sequence()->getValue()) << i;
    }
}

TEST_F(ReadingControlsTest, AtTheModelsSpeedTheSameFramesShowOneStep)
{
    loadModel();
    for (int i = 0; i < 4; ++i)
    {
        updateAt(0.03 * i);
        EXPECT_EQ(0, sequence()->getValue()) << i;
    }
}

TEST_F(ReadingControlsTest, DepthKeysSwitchTheColoursAndTheLegend)
{
    loadModel();
    osg::Switch* legend = dynamic_cast<osg::Switch*>(overlayChild("depth legend"));
    ASSERT_TRUE(legend != 0);
    ASSERT_EQ(2u, legend->getNumChildren());
    updateAt(0.0);
    EXPECT_EQ(0, depthMode());
    EXPECT_FALSE(legend->getValue(0));
    EXPECT_FALSE(legend->getValue(1));

    // mode after the key, and which legend shows: none, the ramp's, the bands'.
    const struct { int key; int mode; } presses[] = {
        {'d', 1}, {'d', 0}, {'D', 1}, {'D', 2}, {'D', 0}, {'D', 1}, {'D', 2}, {'d', 0}, {'D', 1}, {'d', 0},
    };
    double now = 0.0;
    for (const auto& p : presses)
    {
        press(p.key);
        updateAt(now += 0.05);
        EXPECT_EQ(p.mode, depthMode());
        EXPECT_EQ(p.mode == 1, legend->getValue(0)) << p.mode;
        EXPECT_EQ(p.mode == 2, legend->getValue(1)) << p.mode;
    }
}

TEST_F(ReadingControlsTest, LegendLabelsTheModelsRangeAndTheBands)
{
    loadModel();
    // The water stands up to 1.2 m deep in the last step (1.5 m of rise).
    float range = 0.0f;
    sequence()->getStateSet()->getUniform("krmDepthRange")->get(range);
    EXPECT_FLOAT_EQ(2.0f, range);
    EXPECT_FLOAT_EQ(2.0f, _reading->getDepthRange());

    std::vector<std::string> labels;
    osg::Switch* legend = dynamic_cast<osg::Switch*>(overlayChild("depth legend"));
    ASSERT_TRUE(legend != 0);
    for (unsigned int which = 0; which < 2; ++which)
    {
        osg::Geode* geode = legend->getChild(which)->asGeode();
        ASSERT_TRUE(geode != 0);
        for (unsigned int i = 0; i < geode->getNumDrawables(); ++i)
        {
            osgText::Text* text = dynamic_cast<osgText::Text*>(geode->getDrawable(i));
            if (text) labels.push_back(text->getText().createUTF8EncodedString());
        }
    }
    const std::vector<std::string> expected = {"depth (m)", "0", "0.5", "1", "1.5", "2",
                                               "depth (m)", "0-0.5", "0.5-1", "1-2", "2-5", "> 5"};
    EXPECT_EQ(expected, labels);

    EXPECT_EQ(std::vector<std::string>({"0", "2.5", "5", "7.5", "10"}), getRampLabels(10.0f));
    EXPECT_EQ(std::vector<std::string>({"0", "0.025", "0.05", "0.075", "0.1"}), getRampLabels(0.1f));
    // A minimum deeper than the water (a streamed run's range not read yet)
    // labels the minimum, never a ramp that runs backwards.
    EXPECT_EQ(std::vector<std::string>({"1", "1.5", "2", "2.5", "3"}), getRampLabels(3.0f, 1.0f));
    EXPECT_EQ(std::vector<std::string>({"50", "50", "50", "50", "50"}), getRampLabels(2.0f, 50.0f));

    std::vector<osg::Vec3> colours = _reading->getDepthColours();
    ASSERT_EQ(8u, colours.size());
    EXPECT_EQ(colours.front(), getRampColour(colours, -1.0f));
    EXPECT_EQ(colours.back(), getRampColour(colours, 2.0f));
    osg::Vec3 between = getRampColour(colours, 1.0f / 14.0f);
    EXPECT_NEAR(0.5f * (colours[0] + colours[1]).x(), between.x(), 1e-6f);
}

TEST_F(ReadingControlsTest, BracketsStepTheVerticalScaleAndItsBounds)
{
    loadModel();
    osg::Drawable* bed = KRMScene::getBedGeode(_root.get())->getDrawable(0);
    ASSERT_FLOAT_EQ(0.0f, bed->getBoundingBox().zMin());
    ASSERT_FLOAT_EQ(1.5f, bed->getBoundingBox().zMax());
    EXPECT_FLOAT_EQ(1.0f, rootUniform("krmZScale"));
    EXPECT_FLOAT_EQ(0.0f, rootUniform("krmZBase"));

    const struct { int key; double factor; } presses[] = {
        {']', 2.0}, {']', 5.0}, {']', 10.0}, {']', 20.0}, {']', 20.0}, {'[', 10.0}, {'[', 5.0}, {'[', 2.0},
        {'[', 1.0}, {'[', 1.0},
    };
    for (const auto& p : presses)
    {
        press(p.key);
        EXPECT_DOUBLE_EQ(p.factor, _reading->getVerticalScale()->getFactor());
        EXPECT_FLOAT_EQ(static_cast<float>(p.factor), rootUniform("krmZScale"));
        // Every surface's bounds, and so the model's, scale with it.
        EXPECT_FLOAT_EQ(static_cast<float>(1.5 * p.factor), bed->getBoundingBox().zMax()) << p.factor;
        EXPECT_FLOAT_EQ(static_cast<float>(1.5 * p.factor), computeModelBounds(KRMScene::getBedGeode(_root.get())).zMax());
        EXPECT_FLOAT_EQ(0.0f, bed->getBoundingBox().zMin());
    }
}

// Steps built as they are shown keep the scaled bounds of the step they
// replace, so that culling and the view see the scaled model.
TEST_F(ReadingControlsTest, StreamedStepsTakeTheVerticalScalesBounds)
{
    osg::ref_ptr<osgDB::Options> before = osgDB::Registry::instance()->getOptions();
    osgDB::Registry::instance()->setOptions(new osgDB::Options("stream"));
    loadModel(5.0);
    osgDB::Registry::instance()->setOptions(before.get());
    ASSERT_TRUE(_reading.valid());
    osg::Group* steps = KRMScene::getSequence(_root.get());
    for (unsigned int t = 0; t < steps->getNumChildren(); ++t)
    {
        _reading->showStep(t);
        updateAt(0.1 * t);
        osg::Drawable* water = steps->getChild(t)->asGeode()->getDrawable(0);
        float stage = water->computeBoundingBox().zMax();
        ASSERT_GT(stage, 0.0f) << "step " << t << " was not built";
        EXPECT_FLOAT_EQ(5.0f * stage, water->getBoundingBox().zMax()) << "step " << t;
    }
}

TEST_F(ReadingControlsTest, CommandLineScaleIsInTheFirstViewsBounds)
{
    // Raised, so that the scale is about the lowest bed point, not 0.
    KRMModel model = risingWaterModel(5, 4, 2);
    for (float& z : model.z) z += 10.0f;
    for (std::vector<float>& row : model.stage)
        for (float& s : row) s += 10.0f;
    writeModelOrFail(_dir.path("raised.krm"), model);
    load({_dir.path("raised.krm")}, 5.0);
    EXPECT_FLOAT_EQ(10.0f, rootUniform("krmZBase"));
    EXPECT_FLOAT_EQ(5.0f, rootUniform("krmZScale"));
    EXPECT_FLOAT_EQ(10.0f, _bounds.zMin());
    EXPECT_FLOAT_EQ(10.0f + 5.0f * 1.5f, _bounds.zMax());
    EXPECT_FLOAT_EQ(4.0f, _bounds.xMax());
    updateAt(0.0);
    EXPECT_EQ("step 1 / 2   t = 0   heights x5", statusLine());
}

TEST_F(ReadingControlsTest, LightingKeyReachesTheSurfaceShader)
{
    loadModel();
    updateAt(0.0);
    osg::Uniform* lit = _root->getStateSet()->getUniform("krmLighting");
    ASSERT_TRUE(lit != 0);
    bool value = false;
    lit->get(value);
    EXPECT_TRUE(value);

    // The state-set manipulator's key: it puts a changed copy of the
    // camera's state set in its place.
    press('l');
    updateAt(0.1);
    lit->get(value);
    EXPECT_FALSE(value);
    EXPECT_FALSE(_viewer.getCamera()->getStateSet()->getMode(GL_LIGHTING) & osg::StateAttribute::ON);
    press('l');
    updateAt(0.2);
    lit->get(value);
    EXPECT_TRUE(value);
}

TEST_F(ReadingControlsTest, OverlayIsDrawnAfterTheSceneWithoutDepthTest)
{
    loadModel();
    const osg::StateSet* state = _overlay->getStateSet();
    ASSERT_TRUE(state != 0);
    EXPECT_EQ(OVERLAY_RENDER_BIN, state->getBinNumber());
    EXPECT_EQ("TraversalOrderBin", state->getBinName());
    EXPECT_EQ(osg::StateSet::OVERRIDE_RENDERBIN_DETAILS, state->getRenderBinMode());
    EXPECT_EQ(osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE | osg::StateAttribute::PROTECTED,
              state->getMode(GL_DEPTH_TEST));
    // The caption keeps its place: child 2, its text first in the frame.
    ASSERT_EQ(3u, _root->getNumChildren());
    EXPECT_EQ(_overlay, _root->getChild(2));
    osg::Geode* caption = overlayFrame()->getChild(0)->asGeode();
    ASSERT_TRUE(caption != 0);
    EXPECT_EQ("caption ", dynamic_cast<osgText::Text*>(caption->getDrawable(0))->getText().createUTF8EncodedString());
}

// The file's time units are UTF-8 and are drawn as such, as the loaded
// scene carries them; a Latin-1 byte is its own character.
TEST_F(ReadingControlsTest, StatusLineDrawsTheFilesUnitsAsUtf8)
{
    typedef std::vector<unsigned int> Characters;
    struct Case { const char* units; Characters shown; };
    const Case cases[] = {
        {"\xc2\xb5s", {'0', ' ', 0xB5, 's'}},
        {"m\xc2\xb3/s", {'0', ' ', 'm', 0xB3, '/', 's'}},
        {"\xe2\x84\x83", {'0', ' ', 0x2103}},
        {"\xb5s", {'0', ' ', 0xB5, 's'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.units);
        KRMLayout layout;
        layout.attributes["time"]["units"] = c.units;
        writeModelOrFail(_dir.path("units.krm"), risingWaterModel(3, 3, 2), layout);
        load({_dir.path("units.krm")});
        for (int frame = 0; frame < 2; ++frame)
        {
            updateAt(0.0);
            osg::Geode* geode = overlayChild("status line")->asGeode();
            const osgText::String& drawn = dynamic_cast<osgText::Text*>(geode->getDrawable(0))->getText();
            Characters tail(drawn.end() - std::min(drawn.size(), c.shown.size()), drawn.end());
            EXPECT_EQ(c.shown, tail) << "frame " << frame << ": " << drawn.createUTF8EncodedString();
        }
    }
}

TEST_F(ReadingControlsTest, SceneWithoutTimesHasNoStatusLineText)
{
    loadModel();
    sequence()->getUserDataContainer()->removeUserObject(
        sequence()->getUserDataContainer()->getUserObjectIndex("time"));
    updateAt(0.0);
    EXPECT_EQ("", statusLine());
}

TEST_F(ReadingControlsTest, SceneWithoutAModelGetsNoReadingTools)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(new osg::Geode);
    EXPECT_TRUE(prepareModelReading(root.get(), 5.0) == 0);
    EXPECT_TRUE(root->getStateSet() == 0);
}

TEST_F(ReadingControlsTest, SeveralFilesPauseStepAndColourTogether)
{
    size_t standard = _viewer.getEventHandlers().size();
    load({_dir.path("model.krm"), _dir.path("short.krm")});
    ASSERT_EQ(3u, _root->getNumChildren());   // two file roots and the overlay
    ASSERT_TRUE(sequence(0) != 0);
    ASSERT_TRUE(sequence(1) != 0);
    ASSERT_NE(sequence(0), sequence(1));

    // One space handler per file and the reading keys, ahead of the rest.
    int spaceHandlers = 0;
    for (auto& handler : _viewer.getEventHandlers())
        spaceHandlers += dynamic_cast<MyEventHandler*>(handler.get()) != 0;
    EXPECT_EQ(2, spaceHandlers);
    EXPECT_EQ(standard + 3, _viewer.getEventHandlers().size());

    updateAt(0.0);
    press(Key::KEY_Space);
    EXPECT_EQ(osg::Sequence::PAUSE, sequence(0)->getMode());
    EXPECT_EQ(osg::Sequence::PAUSE, sequence(1)->getMode());
    press(Key::KEY_Space);
    EXPECT_EQ(osg::Sequence::START, sequence(0)->getMode());
    EXPECT_EQ(osg::Sequence::START, sequence(1)->getMode());

    press(Key::KEY_Right);
    updateAt(0.5);
    EXPECT_EQ(1, sequence(0)->getValue());
    EXPECT_EQ(1, sequence(1)->getValue());
    press(Key::KEY_End);   // the first has 5 steps, the second 3
    updateAt(0.6);
    EXPECT_EQ(4, sequence(0)->getValue());
    EXPECT_EQ(2, sequence(1)->getValue());
    EXPECT_EQ("step 5 / 5   t = 00:00:40   paused", statusLine());

    press('D');
    press('D');
    EXPECT_EQ(2, depthMode(0));
    EXPECT_EQ(2, depthMode(1));
    press('+');
    EXPECT_FLOAT_EQ(0.05f, sequence(0)->getSpeed());
    EXPECT_FLOAT_EQ(0.05f, sequence(1)->getSpeed());
    press(']');
    EXPECT_FLOAT_EQ(2.0f * 1.5f, computeModelBounds(_root->getChild(0)).zMax());
    EXPECT_FLOAT_EQ(2.0f * 1.0f, computeModelBounds(_root->getChild(1)).zMax());

    // One depth range for both: the larger.
    float first = 0.0f, second = 0.0f;
    sequence(0)->getStateSet()->getUniform("krmDepthRange")->get(first);
    sequence(1)->getStateSet()->getUniform("krmDepthRange")->get(second);
    EXPECT_FLOAT_EQ(first, second);
    EXPECT_FLOAT_EQ(2.0f, first);
}

TEST(ReadingKeys, NoneIsTakenByTheStandardHandlersAndAllAreInTheUsage)
{
    osg::ref_ptr<osg::ApplicationUsage> standard = new osg::ApplicationUsage;
    osgViewer::Viewer viewer;
    addStandardHandlers(viewer, standard.get());
    viewer.getUsage(*standard);
    std::set<std::string> taken;
    for (const auto& binding : standard->getKeyboardMouseBindings())
    {
        // "Drive: Up" takes Up while that manipulator is selected.
        size_t colon = binding.first.find(": ");
        taken.insert(colon == std::string::npos ? binding.first : binding.first.substr(colon + 2));
    }
    ASSERT_TRUE(taken.count("Space"));   // the manipulators' home, which the space handler shadows

    osg::ref_ptr<osg::ApplicationUsage> ours = new osg::ApplicationUsage;
    addReadingKeyUsage(*ours);
    addCameraKeyUsage(*ours);
    std::set<std::string> keys;
    for (const auto& binding : ours->getKeyboardMouseBindings()) keys.insert(binding.first);
    const std::set<std::string> expected = {"Space", "Right", "Left", "Home", "End", "+", "-", "d", "D",
                                            "[", "]", "P", "p", "V"};
    EXPECT_EQ(expected, keys);
    keys.erase("Space");
    for (const std::string& key : keys) EXPECT_EQ(0u, taken.count(key)) << key;
}

// A model built as it is shown reads all its steps after the first frame:
// until then the ramp's legend says its range is provisional, and then it
// labels the full run's range, a peak between the sampled steps included.
TEST_F(ReadingControlsTest, TheLegendSaysWhileAStreamedRangeIsProvisional)
{
    loadPeakModelStreamed();
    ASSERT_TRUE(_reading.valid());

    osg::Switch* legend = dynamic_cast<osg::Switch*>(overlayChild("depth legend"));
    ASSERT_TRUE(legend != 0);
    osg::Geode* ramp = legend->getChild(0)->asGeode();
    ASSERT_TRUE(ramp != 0);
    auto texts = [ramp]() {
        std::vector<std::string> found;
        for (unsigned int i = 0; i < ramp->getNumDrawables(); ++i)
        {
            osgText::Text* text = dynamic_cast<osgText::Text*>(ramp->getDrawable(i));
            if (text) found.push_back(text->getText().createUTF8EncodedString());
        }
        return found;
    };

    EXPECT_TRUE(_reading->isDepthRangeProvisional());
    EXPECT_TRUE(_reading->isReadingDepthRange());
    EXPECT_EQ(std::vector<std::string>({"depth (m)\nprovisional 0%", "0", "0.1", "0.2", "0.3", "0.4"}), texts());
    press('d');
    double now = 0.0;
    for (int frame = 0; frame < 20000 && _reading->isDepthRangeProvisional(); ++frame)
    {
        updateAt(now += 0.01);
        std::vector<std::string> shown = texts();
        ASSERT_FALSE(shown.empty());
        if (_reading->isDepthRangeProvisional())
        {
            EXPECT_EQ(0u, shown[0].find("depth (m)\nprovisional ")) << shown[0];
        }
        usleep(500);
    }
    ASSERT_FALSE(_reading->isDepthRangeProvisional());
    EXPECT_FALSE(_reading->isReadingDepthRange());
    updateAt(now += 0.01);
    EXPECT_FLOAT_EQ(8.0f, _reading->getDepthRange());
    float range = 0.0f;
    sequence()->getStateSet()->getUniform("krmDepthRange")->get(range);
    EXPECT_FLOAT_EQ(8.0f, range);
    EXPECT_EQ(std::vector<std::string>({"depth (m)", "0", "2", "4", "6", "8"}), texts());
    EXPECT_TRUE(legend->getValue(0));

    // A reading that stopped short leaves the range provisional, and
    // nothing to wait for.
    sequence()->setUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, true);
    EXPECT_TRUE(_reading->isReadingDepthRange());
    sequence()->setUserValue(KRMScene::DEPTH_RANGE_STOPPED, true);
    EXPECT_TRUE(_reading->isDepthRangeProvisional());
    EXPECT_FALSE(_reading->isReadingDepthRange());

    EXPECT_EQ("depth (m)", getDepthLegendTitle(false, 0.3));
    EXPECT_EQ("depth (m)\nprovisional 42%", getDepthLegendTitle(true, 0.429));
    EXPECT_EQ("depth (m)\nprovisional 100%", getDepthLegendTitle(true, 7.0));
}

// M cycles the view: the animation, then the maximum depth, the arrival and
// the time wet, and back; the status line names the map and each has its
// legend: the depth ramp for the maximum (never flat), the time ramp
// labelled in the model's times, and the note on the stored steps.
TEST_F(ReadingControlsTest, TheMapKeyCyclesTheViewsWithTheirLegends)
{
    loadModel();
    ASSERT_TRUE(_reading.valid());
    osg::Switch* depth = dynamic_cast<osg::Switch*>(overlayChild("depth legend"));
    osg::Switch* maps = dynamic_cast<osg::Switch*>(overlayChild("map legend"));
    ASSERT_TRUE(depth != 0 && maps != 0);
    auto texts = [](osg::Node* node) {
        std::vector<std::string> found;
        osg::Geode* geode = node->asGeode();
        for (unsigned int i = 0; geode && i < geode->getNumDrawables(); ++i)
        {
            osgText::Text* text = dynamic_cast<osgText::Text*>(geode->getDrawable(i));
            if (text) found.push_back(text->getText().createUTF8EncodedString());
        }
        return found;
    };
    // The water reaches the last rows it floods at the last step, 40 s in;
    // it stays 40 s at the first rows, wet from the first step to the last
    // (which count half their interval each).
    const struct { const char* line; bool ramp; bool times; std::vector<std::string> labels; } views[] = {
        {"maximum depth of 5 steps", true, false, {}},
        {"arrival time of 5 steps", false, true, {"arrival time", "00:00:00", "00:00:10", "00:00:20", "00:00:30", "00:00:40"}},
        {"time wet of 5 steps", false, true, {"time wet", "00:00:00", "00:00:10", "00:00:20", "00:00:30", "00:00:40"}},
        {"step 1 / 5   t = 00:00:00   paused", false, false, {}},
    };
    updateAt(0.0);
    press(Key::KEY_Home);
    updateAt(0.05);
    EXPECT_EQ("step 1 / 5   t = 00:00:00   paused", statusLine());
    EXPECT_FALSE(depth->getValue(0) || maps->getValue(0) || maps->getValue(1));
    double now = 0.05;
    for (const auto& view : views)
    {
        SCOPED_TRACE(view.line);
        press('M');
        updateAt(now += 0.05);
        EXPECT_EQ(view.line, statusLine());
        EXPECT_EQ(view.ramp, depth->getValue(0));
        EXPECT_FALSE(depth->getValue(1));
        EXPECT_EQ(view.times, maps->getValue(0));
        EXPECT_EQ(view.ramp || view.times, maps->getValue(1)) << "the stored steps' note";
        if (view.times)
        {
            EXPECT_EQ(view.labels, texts(maps->getChild(0)));
        }
        if (view.ramp)
        {
            EXPECT_EQ("max depth (m)", texts(depth->getChild(0)).front());
        }
    }
    EXPECT_EQ("depth (m)", texts(depth->getChild(0)).front());
    EXPECT_EQ(std::vector<std::string>({std::string(STORED_STEPS_NOTE)}), texts(maps->getChild(1)));
    // The flat colour stays the animation's: the map drew with the ramp.
    EXPECT_EQ(0, depthMode());
}

// A streamed model's maps come when its pass over the steps ends: until
// then the view says so, with the share read. A fixed ramp range wins over
// the one the pass finds, and the legend is labelled from it at once.
TEST_F(ReadingControlsTest, AStreamedModelsMapIsNotReadyUntilItsPassEnds)
{
    loadPeakModelStreamed();
    ASSERT_TRUE(_reading.valid());
    DepthColourSettings settings;
    settings.depthRange = 0.7f;
    settings.minDepth = 0.1f;
    _reading->setDepthColourSettings(settings, _root->getOrCreateStateSet());
    osg::Switch* depth = dynamic_cast<osg::Switch*>(overlayChild("depth legend"));
    ASSERT_TRUE(depth != 0);

    press('M');
    updateAt(0.0);
    EXPECT_EQ(0u, statusLine().find("maximum depth: not ready yet, ")) << statusLine();
    EXPECT_NE(std::string::npos, statusLine().find("% of the steps read"));
    EXPECT_FALSE(depth->getValue(0)) << "no legend for a map not drawn";
    double now = 0.0;
    for (int frame = 0; frame < 20000 && statusLine().find("not ready") != std::string::npos; ++frame)
    {
        updateAt(now += 0.01);
        usleep(500);
    }
    EXPECT_EQ("maximum depth of 40 steps", statusLine());
    EXPECT_TRUE(depth->getValue(0));

    // The pass has set the model's own range; the fixed one overrides it.
    float own = 0.0f;
    sequence()->getStateSet()->getUniform("krmDepthRange")->get(own);
    EXPECT_FLOAT_EQ(8.0f, own);
    EXPECT_FLOAT_EQ(0.7f, _reading->getDepthRange());
    EXPECT_FALSE(_reading->isDepthRangeProvisional());
    EXPECT_FLOAT_EQ(0.7f, rootUniform("krmDepthRange"));
    EXPECT_TRUE(_root->getStateSet()->getUniformPair("krmDepthRange")->second & osg::StateAttribute::OVERRIDE);
    std::vector<std::string> labels;
    osg::Geode* ramp = depth->getChild(0)->asGeode();
    for (unsigned int i = 0; i < ramp->getNumDrawables(); ++i)
    {
        osgText::Text* text = dynamic_cast<osgText::Text*>(ramp->getDrawable(i));
        if (text) labels.push_back(text->getText().createUTF8EncodedString());
    }
    EXPECT_EQ(std::vector<std::string>({"max depth (m)", "0.1", "0.25", "0.4", "0.55", "0.7"}), labels);
    float minDepth = -1.0f;
    sequence()->getStateSet()->getUniform("krmMinDepth")->get(minDepth);
    EXPECT_FLOAT_EQ(0.1f, minDepth);
    EXPECT_EQ(std::vector<std::string>({"0.7-1", "1-2", "2-5", "> 5"}), getBandLabels({0.5f, 1.0f, 2.0f, 5.0f}, 0.7f));
}

// A run followed while another process writes it: playing waits at the
// newest step instead of looping back, plays on when steps are added, and
// the status line says it is live; the space bar still pauses.
TEST_F(ReadingControlsTest, AFollowedRunWaitsAtItsNewestStep)
{
    const std::string path = _dir.path("live.krm");
    Child writer;
    ASSERT_TRUE(writer.start({WRITE_MODEL_STEP_BY_STEP, path, "8", "--every", "0.6"}, {}, _dir.path("writer.out"),
                             _dir.path("writer.err")));
    for (int wait = 0; wait < 12000 && writer.isRunning(); ++wait)
    {
        KRMClassicLayout layout;
        if (layout.read(path) && layout.hasVariable("stage") && layout.getCompleteRows("stage") >= 2) break;
        usleep(5000);
    }
    load({path}, 1.0, KRMScene::FOLLOW_OPTION);
    ASSERT_TRUE(sequence());
    ASSERT_TRUE(_reading->isLive());

    double now = 0.0;
    int lowest = 0, highest = 0;
    bool wentBack = false, waited = false;
    const Clock::time_point deadline = after(120.0);
    Clock::time_point end = Clock::time_point::max();
    while (Clock::now() < end && Clock::now() < deadline)
    {
        updateAt(now += 1.0 / 60.0);
        const int value = sequence()->getValue();
        wentBack = wentBack || value < highest;
        highest = std::max(highest, value);
        lowest = std::min(lowest, value);
        if (_reading->isWaitingForSteps())
        {
            waited = true;
            EXPECT_EQ(static_cast<int>(sequence()->getNumChildren()) - 1, value);
            EXPECT_NE(std::string::npos, statusLine().find("live: " + std::to_string(sequence()->getNumChildren()) +
                                                           " steps, newest t = "))
                << statusLine();
            EXPECT_EQ(std::string::npos, statusLine().find("paused")) << statusLine();
        }
        if (end == Clock::time_point::max() && !writer.isRunning()) end = after(2.5);
        usleep(16000);
    }
    EXPECT_EQ(0, writer.waitFor(5.0));
    EXPECT_FALSE(wentBack) << "playing never loops back to the first step";
    EXPECT_TRUE(waited);
    ASSERT_EQ(8u, sequence()->getNumChildren());
    EXPECT_EQ(7, sequence()->getValue());
    EXPECT_TRUE(_reading->isWaitingForSteps());
    EXPECT_EQ(0u, statusLine().find("step 8 / 8   t = ")) << statusLine();
    EXPECT_NE(std::string::npos, statusLine().find("   live: 8 steps, newest t = ")) << statusLine();

    // The space bar pauses there; played again, it waits again; the keys
    // step over what has arrived.
    press(Key::KEY_Space);
    updateAt(now += 0.1);
    EXPECT_TRUE(_reading->isPaused());
    EXPECT_FALSE(_reading->isWaitingForSteps());
    press(Key::KEY_Left);
    updateAt(now += 0.1);
    EXPECT_EQ(6, sequence()->getValue());
    press(Key::KEY_Space);
    for (int frame = 0; frame < 30; ++frame) updateAt(now += 0.1);
    EXPECT_EQ(7, sequence()->getValue());
    EXPECT_TRUE(_reading->isWaitingForSteps());
}

namespace
{
    osg::Geode* findGeode(osg::Node* node, const std::string& name)
    {
        if (!node) return 0;
        if (node->asGeode() && node->getName() == name) return node->asGeode();
        osg::Group* group = node->asGroup();
        for (unsigned int i = 0; group && i < group->getNumChildren(); ++i)
            if (osg::Geode* found = findGeode(group->getChild(i), name)) return found;
        return 0;
    }

    std::string geodeText(osg::Geode* geode)
    {
        std::string text;
        for (unsigned int i = 0; geode && i < geode->getNumDrawables(); ++i)
            if (osgText::Text* line = dynamic_cast<osgText::Text*>(geode->getDrawable(i)))
                text += line->getText().createUTF8EncodedString() + "\n";
        return text;
    }
}

// A followed run's probes and time slider take in every step it gets: at
// the newest step the readout has that step's depth, as a probe of the
// finished file gives it, and the slider's end that step's time.
TEST_F(ReadingControlsTest, AFollowedRunsProbesAndSliderTakeInEveryStep)
{
    const std::string path = _dir.path("live.krm");
    Child writer;
    ASSERT_TRUE(writer.start({WRITE_MODEL_STEP_BY_STEP, path, "8", "--every", "0.6"}, {}, _dir.path("writer.out"),
                             _dir.path("writer.err")));
    for (int wait = 0; wait < 12000 && writer.isRunning(); ++wait)
    {
        KRMClassicLayout layout;
        if (layout.read(path) && layout.hasVariable("stage") && layout.getCompleteRows("stage") >= 2) break;
        usleep(5000);
    }
    load({path}, 1.0, KRMScene::FOLLOW_OPTION);
    ASSERT_TRUE(sequence());
    addTimeSlider(_viewer, _reading.get(), _overlay);
    // In the valley's low east, deep at the end.
    const double x = 431250.0 + 25.0 * 18 + 5.0, y = 5762500.0 + 25.0 * 5 + 5.0;
    std::string error;
    ASSERT_TRUE(addProbeControls(_viewer, _root.get(), _reading.get(), 0, _overlay, {osg::Vec2d(x, y)}, 0, &error)) << error;
    ProbePicker* picker = 0;
    for (osgGA::EventHandler* handler : _viewer.getEventHandlers())
        if (!picker) picker = dynamic_cast<ProbePicker*>(handler);
    ASSERT_TRUE(picker);
    ASSERT_LT(sequence()->getNumChildren(), 8u);

    osg::ref_ptr<osgGA::GUIEventAdapter> frame = new osgGA::GUIEventAdapter;
    frame->setEventType(osgGA::GUIEventAdapter::FRAME);
    double now = 0.0;
    const Clock::time_point deadline = after(120.0);
    Clock::time_point end = Clock::time_point::max();
    while (Clock::now() < end && Clock::now() < deadline)
    {
        picker->handle(*frame, _viewer);
        updateAt(now += 1.0 / 60.0);
        if (end == Clock::time_point::max() && !writer.isRunning()) end = after(2.5);
        usleep(16000);
    }
    EXPECT_EQ(0, writer.waitFor(5.0));
    ASSERT_EQ(8u, sequence()->getNumChildren());
    ASSERT_EQ(7, sequence()->getValue());
    for (int i = 0; i < 3; ++i)
    {
        picker->handle(*frame, _viewer);
        updateAt(now += 1.0 / 60.0);
    }

    QuietLoad full = loadQuietly(path, "full");
    ProbeSeries expected;
    ASSERT_TRUE(readProbeSeries(full.node->asGroup(), x, y, &expected, &error)) << error;
    ASSERT_EQ(8u, expected.getNumSteps());
    ASSERT_GT(expected.depth[7], 1.0);
    const std::string readout = geodeText(findGeode(overlayFrame(), "probe readout"));
    EXPECT_NE(std::string::npos, readout.find("depth " + formatFixed(expected.depth[7], 3) + " m")) << readout;

    osg::Node* slider = overlayChild("time slider");
    ASSERT_TRUE(slider && slider->asGroup() && slider->asGroup()->getNumChildren() == 3);
    const std::string last = geodeText(slider->asGroup()->getChild(2)->asGeode());
    EXPECT_EQ(formatModelTime(expected.times[7], expected.timeUnits) + "\n", last);
}
