/*
 * Turns a loaded scene and a plain viewer into the working program, in steps that feed each other.
 * The ModelReading made over the models' sequences and the overlay made with the scene are handed
 * on to the maps, probes, time slider and picture lines, which hang their drawing in the overlay's
 * frame. So those two come first, and the camera manipulators and probes come before the first
 * view, which reads both. Handlers added later go to the front of the viewer's list, so the last
 * one added sees an event first, ahead of the standard ones.
 */
#include "ViewerStartUp.h"
#include "CaptionOverlay.h"
#include "LiveSteps.h"
#include "DepthLegend.h"
#include "HomeView.h"
#include "HydrographPanel.h"
#include "KeyHandlerHookup.h"
#include "LightingSwitch.h"
#include "ProbeMarkers.h"
#include "ProbeNumbers.h"
#include "ProbePicker.h"
#include "ReadingKeyHandler.h"
#include "ScaleBar.h"
#include "SceneReader.h"
#include "SideBySideViews.h"
#include "StatusLine.h"
#include "TimeSlider.h"
#include "TimeLock.h"
#include "TitleLines.h"
#include "VerticalScale.h"

#include <osgGA/DriveManipulator>
#include <osgGA/FlightManipulator>
#include <osgGA/KeySwitchMatrixManipulator>
#include <osgGA/StateSetManipulator>
#include <osgGA/TerrainManipulator>
#include <osgGA/TrackballManipulator>
#include <osgGA/UFOManipulator>
#include <osgDB/FileNameUtils>
#include <osgText/Font>
#include <osgViewer/ViewerEventHandlers>

#include <algorithm>
#include <iostream>

// The standard handlers go to the back of the list, where the controls added with push_front get
// each key before them. The manipulator set here is also the one setFirstView gives its home
// position to.
void addStandardHandlers(osgViewer::Viewer& viewer, osg::ApplicationUsage* usage)
{
    // The first manipulator added is the one in use at the start, so the trackball has to stay
    // first; keys 1 to 5 change to the others.
    osg::ref_ptr<osgGA::KeySwitchMatrixManipulator> manipulators = new osgGA::KeySwitchMatrixManipulator;
    manipulators->addMatrixManipulator('1', "Trackball", new osgGA::TrackballManipulator);
    manipulators->addMatrixManipulator('2', "Drive", new osgGA::DriveManipulator);
    manipulators->addMatrixManipulator('3', "Flight", new osgGA::FlightManipulator);
    manipulators->addMatrixManipulator('4', "Terrain", new osgGA::TerrainManipulator);
    manipulators->addMatrixManipulator('5', "UFO", new osgGA::UFOManipulator);
    viewer.setCameraManipulator(manipulators.get());

    // Works on the camera's state set, above the whole scene, so its switches reach everything
    // below that does not override them.
    viewer.addEventHandler(new osgGA::StateSetManipulator(viewer.getCamera()->getOrCreateStateSet()));
    // The light keeps its place in the scene instead of moving with the eye as a headlight does,
    // so shading on the bed does not change as the camera turns.
    viewer.setLightingMode(osg::View::SKY_LIGHT);
    viewer.addEventHandler(new osgViewer::StatsHandler);
    viewer.addEventHandler(new osgViewer::WindowSizeHandler);
    viewer.addEventHandler(new osgViewer::ThreadingHandler);
    viewer.addEventHandler(new osgViewer::HelpHandler(usage));
    viewer.addEventHandler(new osgViewer::RecordCameraPathHandler);
    viewer.addEventHandler(new osgViewer::LODScaleHandler);
    // c and C draw and remove sections, i shows the drape: the screenshots
    // take o and O.
    osg::ref_ptr<osgViewer::ScreenCaptureHandler> capture = new osgViewer::ScreenCaptureHandler;
    // Both keys have to be set, since c and C are this handler's defaults.
    capture->setKeyEventTakeScreenShot('o');
    capture->setKeyEventToggleContinuousCapture('O');
    viewer.addEventHandler(capture.get());
}

// Gives 0 when the scene holds no model. Otherwise the new reading goes out as a bare pointer with
// no reference kept here, so the caller has to take it over. timeNote is written only when the
// models need a time lock and keeps its old text otherwise, so the caller should start it empty.
ModelReading* prepareModelReading(osg::Group* loaded, double verticalScale, std::string* timeNote)
{
    std::vector<osg::Group*> roots = findModelRoots(loaded);
    if (roots.empty()) return 0;

    std::vector<osg::Sequence*> sequences;
    for (osg::Group* root : roots)
    {
        // The sequences follow the order of the roots, so one model number serves for both: the
        // probes look up a root and a following step with the same index.
        sequences.push_back(KRMScene::getSequence(root));
        // Its depth uniforms change between frames.
        sequences.back()->getOrCreateStateSet()->setDataVariance(osg::Object::DYNAMIC);
    }
    osg::StateSet* rootState = loaded->getOrCreateStateSet();
    // With drawing in its own thread, DYNAMIC makes the next update wait until this state set has
    // been drawn, so a change to it cannot meet a draw halfway.
    rootState->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<VerticalScale> scale = new VerticalScale(rootState, roots);
    scale->setFactor(verticalScale);

    // The scene keeps the lock through its callbacks.
    osg::ref_ptr<TimeLock> lock = new TimeLock(sequences);
    if (lock->isNeeded())
    {
        lock->install();
        if (timeNote) *timeNote = lock->getNote();
    }
    return new ModelReading(sequences, scale.get());
}

osg::BoundingBox setUpScene(osgViewer::Viewer& viewer, osg::Group* root, const std::string& caption,
                            osg::Projection** overlay)
{
    viewer.setSceneData(root);
    installKeyHandlers(viewer, root);
    // Measured before the overlay becomes a child of the root, so the picture's own coordinates
    // cannot widen the model's box.
    osg::BoundingBox modelBounds = computeModelBounds(root);
    osg::ref_ptr<osg::Projection> captionOverlay = createCaptionOverlay(caption);
    root->addChild(captionOverlay.get());
    // From here the root holds the overlay; the bare pointer is good only while it stays in the
    // scene.
    if (overlay) *overlay = captionOverlay.get();
    return modelBounds;
}

// The pointer given back is not the caller's to delete: the local reference ends on return, and
// the map view lives as long as something it was handed to holds one. Without an overlay the map
// keys and live steps still work, but there is no lighting switch, status line or legend.
MapView* addReadingControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading,
                            osg::Projection* overlay)
{
    osg::ref_ptr<MapView> maps = new MapView(findModelRoots(loaded), reading);
    viewer.getEventHandlers().push_front(new MapKeyHandler(maps.get()));
    // Around the models and before the status line, which says whether it waits.
    loaded->addUpdateCallback(createLiveSteps(reading));
    if (!overlay) return maps.get();
    overlay->addUpdateCallback(createLightingSwitch(viewer.getCamera(), loaded->getOrCreateStateSet()));

    osg::Group* frame = getCaptionOverlayFrame(overlay);
    if (!frame) return maps.get();
    osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
    frame->addChild(createStatusLine(font.get(), reading, maps.get()));
    frame->addChild(createDepthLegend(font.get(), reading, maps.get()));
    frame->addChild(createMapLegend(font.get(), maps.get()));
    return maps.get();
}

namespace
{
    // A probe's line for a map: the map's value there, once the model has
    // its maps (a streamed scene's when its pass over the steps has ended).
    std::string describeProbeOnMap(osg::Group* loaded, MapView* maps, const ProbeSeries& probe, unsigned int number,
                                   const std::string& run, const std::string& name)
    {
        const std::string line = nameProbe(number, probe.x, probe.y, run, name) + ": bed " + formatFixed(probe.bed, 3) + ", ";
        const std::vector<osg::Group*> roots = findModelRoots(loaded);
        double value = 0.0;
        // The order of the tests matters: the model number is checked before it indexes the roots,
        // and the maps are waited for before one is read. Whichever test fails, the line ends in
        // "no ... map" and value is not used.
        if (probe.model >= roots.size() || !waitForMaps(loaded, KRMScene::getSequence(roots[probe.model])) ||
            !maps->getMapValue(probe.model, probe.x, probe.y, &value))
            return line + "no " + MapView::getViewName(maps->getView()) + " map";
        return line + formatMapValue(maps->getView(), value, maps->getTimeUnits(probe.model),
                                     maps->getHazardSettings().scheme);
    }
}

// Wraps bare points as places with nothing but the point set, then leaves all the work to the
// overload below.
bool addProbeControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading, MapView* maps,
                      osg::Projection* overlay, const std::vector<osg::Vec2d>& points, unsigned int step,
                      std::string* error, osg::ref_ptr<ProbeSet>* created)
{
    std::vector<ProbePlace> places(points.size());
    for (size_t i = 0; i < points.size(); ++i) places[i].point = points[i];
    return addProbeControls(viewer, loaded, reading, maps, overlay, places, step, error, created);
}

// The probe set, picker, markers and panel are in place before the first point is added, and
// created is filled by then. When a point fails, the call gives false at once but takes nothing
// back: the points before it stay probed and their lines stay written.
bool addProbeControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading, MapView* maps,
                      osg::Projection* overlay, const std::vector<ProbePlace>& places, unsigned int step,
                      std::string* error, osg::ref_ptr<ProbeSet>* created)
{
    osg::ref_ptr<ProbeSet> probes = new ProbeSet(findModelRoots(loaded));
    if (created) *created = probes;
    viewer.getEventHandlers().push_front(new ProbePicker(probes.get(), reading, std::cout));
    loaded->addChild(createProbeMarkers(probes.get(), reading->getVerticalScale()));
    osg::Group* frame = getCaptionOverlayFrame(overlay);
    if (frame)
    {
        osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
        frame->addChild(createHydrographPanel(font.get(), probes.get(), reading, maps));
    }
    // The other models' steps as they will follow the first's: they have
    // not followed it yet.
    osg::ref_ptr<TimeLock> lock = probes->isNamingRuns() ? new TimeLock(reading->getSequences()) : 0;
    for (const ProbePlace& place : places)
    {
        const osg::Vec2d& point = place.point;
        // A place with a source that lies outside the models is reported and passed over; one
        // without a source goes on to add, where a failure ends the call.
        if (!place.source.empty() && !probes->isInsideSomeModel(point.x(), point.y()))
        {
            std::cout << describeLeftOut(place) << std::endl;
            continue;
        }
        if (!probes->add(point.x(), point.y(), error, place.name)) return false;
        // The number is counted after adding, so places left out use none up: with the second of
        // three left out, the others are 1 and 2. Numbers start at 1 and the set's indices at 0,
        // hence number - 1.
        const unsigned int number = probes->getNumProbes();
        for (unsigned int s = 0; s < probes->getNumSeries(number - 1); ++s)
        {
            const ProbeSeries& probe = probes->getSeries(number - 1, s);
            const std::string run = probes->isNamingRuns() ? probes->getRunName(probe.model) : std::string();
            // The first model shows the step asked for; another model shows the step it will have
            // once it follows the first. The lock is only asked here, never installed.
            const unsigned int shown = probe.model == 0 || !lock ? step : lock->getFollowingStep(probe.model, step);
            std::cout << (maps && maps->getView() != NO_MAP
                              ? describeProbeOnMap(loaded, maps, probe, number, run, place.name)
                              : describeProbe(probe, number, shown, run, place.name))
                      << std::endl;
        }
    }
    return true;
}

// Finds which part of the picture the hydrograph panel covers and passes it on with the home view.
// The panel is looked up in the viewer's scene, so the probes have to be added before this call.
// Without a panel, covered stays as constructed.
void setFirstView(osgViewer::Viewer& viewer, const osg::BoundingBox& modelBounds, const osg::Camera* camera)
{
    PictureArea covered;
    const osg::Viewport* viewport = camera ? camera->getViewport() : 0;
    // 1.25 is 1280 / 1024, the overlay's own shape, used when there is no camera or viewport or
    // its height is 0.
    const double aspect = viewport && viewport->height() > 0 ? viewport->width() / viewport->height() : 1.25;
    osg::BoundingBox cover;
    if (getHydrographCover(viewer.getSceneData(), aspect, &cover))
    {
        // From the overlay's 1280 by 1024 units to fractions of the picture: a cover from x 64 to
        // 576 and y 0 to 640 gives left 0.05, right 0.45, bottom 0 and top 0.625.
        covered.left = cover.xMin() / 1280.0, covered.right = cover.xMax() / 1280.0;
        covered.bottom = cover.yMin() / 1024.0, covered.top = cover.yMax() / 1024.0;
        // Side by side, the first view shows the picture at 1/n of its
        // size, about the middle of the view's.
        const unsigned int n = getSideBySideViews(camera);
        if (n > 1)
        {
            // Widths grow from the left edge, heights from the middle. With n = 2 the same cover
            // becomes left 0.1, right 0.9, bottom -0.5 and top 0.75.
            covered.left *= n, covered.right *= n;
            covered.bottom = (covered.bottom - 0.5) * n + 0.5, covered.top = (covered.top - 0.5) * n + 0.5;
        }
        // Scaling can push the area past the view's edges, as the bottom of -0.5 above, which
        // becomes 0 here.
        covered.left = std::max(0.0, covered.left), covered.bottom = std::max(0.0, covered.bottom);
        covered.right = std::min(1.0, covered.right), covered.top = std::min(1.0, covered.top);
    }
    setObliqueHome(viewer.getCameraManipulator(), modelBounds, camera, covered);
}

// The file names are shown only for two files or more.
void addPictureOverlay(osgViewer::Viewer& viewer, osg::Projection* overlay, const osg::BoundingBox& modelBounds,
                       const std::string& title, const std::vector<std::string>& files, bool scaleBar)
{
    osg::Group* frame = getCaptionOverlayFrame(overlay);
    if (!frame) return;
    osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
    if (!title.empty()) frame->addChild(createTitleLine(font.get(), title));
    if (files.size() > 1) frame->addChild(createFileNamesLine(font.get(), files));
    // The bar is made even when scaleBar is false, because the key handler below needs one to work
    // on.
    osg::ref_ptr<osg::Switch> bar = createScaleBar(font.get(), &viewer, modelBounds, scaleBar,
        getCoordinateUnits(findModelRoots(viewer.getSceneData() ? viewer.getSceneData()->asGroup() : 0)));
    frame->addChild(bar.get());
    viewer.getEventHandlers().push_front(new ScaleBarKeyHandler(bar.get()));
}

// Reaches only windows that exist at the time of the call. The program's name loses its folder,
// and stands alone when there are no file names.
void setWindowTitles(osgViewer::Viewer& viewer, const std::vector<std::string>& files, const std::string& app)
{
    const std::string names = getFileNamesText(files);
    const std::string title = (names.empty() ? "" : names + " - ") + osgDB::getSimpleFileName(app);
    osgViewer::Viewer::Windows windows;
    viewer.getWindows(windows);
    for (osgViewer::GraphicsWindow* window : windows) window->setWindowName(title);
}

// Without a frame neither the slider nor its handler is added, so no mouse event goes to a slider
// that is not drawn.
void addTimeSlider(osgViewer::Viewer& viewer, ModelReading* reading, osg::Projection* overlay)
{
    osg::Group* frame = getCaptionOverlayFrame(overlay);
    if (!frame) return;
    osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
    frame->addChild(createTimeSlider(font.get(), reading));
    viewer.getEventHandlers().push_front(new TimeSliderHandler(reading));
}
