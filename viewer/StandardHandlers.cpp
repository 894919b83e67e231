/*
 * Gives the viewer a key-switched set of camera manipulators, a light fixed in the world, and the
 * stock OSG event handlers. It keeps no state of its own: the viewer holds references to what is
 * created here, so nothing has to be freed by the caller.
 */
#include "StandardHandlers.h"

#include <osgGA/DriveManipulator>
#include <osgGA/FlightManipulator>
#include <osgGA/KeySwitchMatrixManipulator>
#include <osgGA/StateSetManipulator>
#include <osgGA/TerrainManipulator>
#include <osgGA/TrackballManipulator>
#include <osgGA/UFOManipulator>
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

    // It changes the camera's state set, which the whole scene below inherits; getOrCreateStateSet
    // makes sure that there is one to change.
    viewer.addEventHandler(new osgGA::StateSetManipulator(viewer.getCamera()->getOrCreateStateSet()));
    viewer.setLightingMode(osg::View::SKY_LIGHT);
    viewer.addEventHandler(new osgViewer::StatsHandler);
    viewer.addEventHandler(new osgViewer::WindowSizeHandler);
    // Handlers see events in the order in which they are added.
    viewer.addEventHandler(new osgViewer::ThreadingHandler);
    viewer.addEventHandler(new osgViewer::HelpHandler(usage));
    viewer.addEventHandler(new osgViewer::RecordCameraPathHandler);
    viewer.addEventHandler(new osgViewer::LODScaleHandler);
    viewer.addEventHandler(new osgViewer::ScreenCaptureHandler);
}
