#include "ViewerStartUp.h"
#include "CaptionOverlay.h"
#include "DepthLegend.h"
#include "HomeView.h"
#include "KeyHandlerHookup.h"
#include "LightingSwitch.h"
#include "ReadingKeyHandler.h"
#include "StatusLine.h"
#include "TimeSlider.h"
#include "VerticalScale.h"

#include <osgGA/DriveManipulator>
#include <osgGA/FlightManipulator>
#include <osgGA/KeySwitchMatrixManipulator>
#include <osgGA/StateSetManipulator>
#include <osgGA/TerrainManipulator>
#include <osgGA/TrackballManipulator>
#include <osgGA/UFOManipulator>
#include <osgText/Font>
#include <osgViewer/ViewerEventHandlers>

void addStandardHandlers(osgViewer::Viewer& viewer, osg::ApplicationUsage* usage)
{
    osg::ref_ptr<osgGA::KeySwitchMatrixManipulator> manipulators = new osgGA::KeySwitchMatrixManipulator;
    manipulators->addMatrixManipulator('1', "Trackball", new osgGA::TrackballManipulator);
    manipulators->addMatrixManipulator('2', "Drive", new osgGA::DriveManipulator);
    manipulators->addMatrixManipulator('3', "Flight", new osgGA::FlightManipulator);
    manipulators->addMatrixManipulator('4', "Terrain", new osgGA::TerrainManipulator);
    manipulators->addMatrixManipulator('5', "UFO", new osgGA::UFOManipulator);
    viewer.setCameraManipulator(manipulators.get());

    viewer.addEventHandler(new osgGA::StateSetManipulator(viewer.getCamera()->getOrCreateStateSet()));
    viewer.setLightingMode(osg::View::SKY_LIGHT);
    viewer.addEventHandler(new osgViewer::StatsHandler);
    viewer.addEventHandler(new osgViewer::WindowSizeHandler);
    viewer.addEventHandler(new osgViewer::ThreadingHandler);
    viewer.addEventHandler(new osgViewer::HelpHandler(usage));
    viewer.addEventHandler(new osgViewer::RecordCameraPathHandler);
    viewer.addEventHandler(new osgViewer::LODScaleHandler);
    viewer.addEventHandler(new osgViewer::ScreenCaptureHandler);
}

ModelReading* prepareModelReading(osg::Group* loaded, double verticalScale)
{
    std::vector<osg::Group*> roots = findModelRoots(loaded);
    if (roots.empty()) return 0;

    std::vector<osg::Sequence*> sequences;
    for (osg::Group* root : roots)
    {
        sequences.push_back(KRMScene::getSequence(root));
        // Its depth uniforms change between frames.
        sequences.back()->getOrCreateStateSet()->setDataVariance(osg::Object::DYNAMIC);
    }
    osg::StateSet* rootState = loaded->getOrCreateStateSet();
    rootState->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<VerticalScale> scale = new VerticalScale(rootState, roots);
    scale->setFactor(verticalScale);
    return new ModelReading(sequences, scale.get());
}

osg::BoundingBox setUpScene(osgViewer::Viewer& viewer, osg::Group* root, const std::string& caption,
                            osg::Projection** overlay)
{
    viewer.setSceneData(root);
    installKeyHandlers(viewer, root);
    osg::BoundingBox modelBounds = computeModelBounds(root);
    osg::ref_ptr<osg::Projection> captionOverlay = createCaptionOverlay(caption);
    root->addChild(captionOverlay.get());
    if (overlay) *overlay = captionOverlay.get();
    return modelBounds;
}

void addReadingControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading,
                        osg::Projection* overlay)
{
    viewer.getEventHandlers().push_front(new ReadingKeyHandler(reading));
    if (!overlay) return;
    overlay->addUpdateCallback(createLightingSwitch(viewer.getCamera(), loaded->getOrCreateStateSet()));

    osg::Group* frame = getCaptionOverlayFrame(overlay);
    if (!frame) return;
    osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
    frame->addChild(createStatusLine(font.get(), reading));
    frame->addChild(createDepthLegend(font.get(), reading));
}

void addTimeSlider(osgViewer::Viewer& viewer, ModelReading* reading, osg::Projection* overlay)
{
    osg::Group* frame = getCaptionOverlayFrame(overlay);
    if (!frame) return;
    osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
    frame->addChild(createTimeSlider(font.get(), reading));
    viewer.getEventHandlers().push_front(new TimeSliderHandler(reading));
}
