// The viewer's standard set of handlers: every user interaction besides the
// space bar, and the ways to end the run.
#ifndef KRM_STANDARD_HANDLERS_H
#define KRM_STANDARD_HANDLERS_H 1

#include <osg/ApplicationUsage>
#include <osgViewer/Viewer>

// Camera manipulators (trackball, drive, flight, terrain, UFO on keys 1 to
// 5), the state-set manipulator, a sky light, statistics, and the window-
// size, threading, help, camera-path, LOD-scale and screen-capture handlers.
// The help handler shows the given usage. Escape and closing the window end
// the run, as the viewer does by default.
void addStandardHandlers(osgViewer::Viewer& viewer, osg::ApplicationUsage* usage);

#endif
