// The fixture of the reading tools' tests (ReadingControlsTest.cpp,
// ReadingMapsTest.cpp, FollowedRunTest.cpp): a model read through the real
// registry and set up as the viewer sets it up, keys through the viewer's
// handlers as real osgGA events, update traversals of the real scene.
#ifndef KRM_TEST_READING_CONTROLS_TEST_H
#define KRM_TEST_READING_CONTROLS_TEST_H 1

#include "CameraKeyHandler.h"
#include "CaptionOverlay.h"
#include "KRMClassicLayout.h"
#include "UpdateClock.h"
#include "DepthLegend.h"
#include "HomeView.h"
#include "KeyHandlerHookup.h"
#include "ExportLoading.h"
#include "KRMSceneLayout.h"
#include "ModelTime.h"
#include "MyEventHandler.h"
#include "ProbeNumbers.h"
#include "ProbePicker.h"
#include "SceneReader.h"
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

typedef osgGA::GUIEventAdapter Key;

// Not in an anonymous namespace: its tests are in three files, and one
// fixture is one class.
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
    // of step 1, which no sample of 16 steps spread over 40 reads. More
    // points and steps give a pass that cannot end before the first frame.
    void writePeakModel(int nx = 5, int ny = 4, int steps = 40)
    {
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
    void loadPeakModelStreamed(int nx = 5, int ny = 4, int steps = 40)
    {
        writePeakModel(nx, ny, steps);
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

#endif
