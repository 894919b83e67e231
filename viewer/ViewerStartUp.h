// The viewer's start-up, in the order the program runs it: the standard
// handlers, the vertical scale before the first view is fitted, the scene
// with its key handlers and caption overlay, then what the viewer offers for
// reading a run (the reading keys, the status line, the depth legend and the
// lighting switch).
#ifndef KRM_VIEWER_START_UP_H
#define KRM_VIEWER_START_UP_H 1

#include "MapView.h"
#include "ModelReading.h"
#include "ProbePlace.h"
#include "ProbeSet.h"

#include <osg/ApplicationUsage>
#include <osg/BoundingBox>
#include <osg/Group>
#include <osg/Projection>
#include <osgViewer/Viewer>

#include <osg/Vec2d>

#include <string>
#include <vector>

// Camera manipulators (trackball, drive, flight, terrain, UFO on keys 1 to
// 5), the state-set manipulator, a sky light, statistics, and the window-
// size, threading, help, camera-path, LOD-scale and screen-capture handlers:
// every user interaction besides the space bar and the reading keys. The help
// handler shows the given usage. Escape and closing the window end the run,
// as the viewer does by default.
void addStandardHandlers(osgViewer::Viewer& viewer, osg::ApplicationUsage* usage);

// Null when the loaded scene holds no model (then nothing changes). Else the
// models' heights are scaled by the factor from here on, by uniforms on the
// loaded root's state set (the camera's is replaced by the lighting key),
// and with several models whose times differ the others follow the first
// by model time (TimeLock.h); the time note, when asked for, is the line
// to tell when their times could only be compared as raw numbers.
ModelReading* prepareModelReading(osg::Group* loaded, double verticalScale, std::string* timeNote = 0);

// Makes the root the viewer's scene, installs the key handler when child 1
// is the animation node (for several files, on each file's root), and adds
// the caption overlay as the root's last child, after the handler so that it
// never takes child 1's place; gives it in overlay when asked. Gives the
// bounds of the model as loaded, without the overlay, for the home view.
osg::BoundingBox setUpScene(osgViewer::Viewer& viewer, osg::Group* root, const std::string& caption,
                            osg::Projection** overlay = 0);

// The key handler at the front of the viewer's handlers (the reading keys
// and the whole-run maps' view), and the status line and legends in the
// caption overlay's frame. Gives the map view (the handlers' and the
// overlay's).
MapView* addReadingControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading,
                            osg::Projection* overlay);

// The time slider in the caption overlay's frame and its mouse handler, for
// the window (pictures written have no pointer to take it).
void addTimeSlider(osgViewer::Viewer& viewer, ModelReading* reading, osg::Projection* overlay);
// The probes: the click and keys that place and remove them (their lines
// to standard output), the markers beside the models and the hydrograph in
// the caption overlay's frame; then the given points (file coordinates)
// placed, each printing its line for what is shown first: the step (from
// 0), or the whole-run map the maps show, made first. False, with the line
// to print, when one of them cannot be. created, if given, gets the set.
bool addProbeControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading, MapView* maps,
                      osg::Projection* overlay, const std::vector<osg::Vec2d>& points, unsigned int step,
                      std::string* error, osg::ref_ptr<ProbeSet>* created = 0);
// The same for named places: a receptor file's point outside every mesh
// is left out, with its line on standard output.
bool addProbeControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading, MapView* maps,
                      osg::Projection* overlay, const std::vector<ProbePlace>& places, unsigned int step,
                      std::string* error, osg::ref_ptr<ProbeSet>* created = 0);

// The first view of the models (HomeView's) for the camera's picture as it
// is shaped now: while there are probes, clear of the hydrograph and its
// readout (of the first view's part of them, side by side).
void setFirstView(osgViewer::Viewer& viewer, const osg::BoundingBox& modelBounds, const osg::Camera* camera);

// The title (unless empty), the files' names (when there are several) and
// the scale bar with the north arrow (shown from the start when asked) in
// the caption overlay's frame, with key n for the scale bar at the front of
// the viewer's handlers.
void addPictureOverlay(osgViewer::Viewer& viewer, osg::Projection* overlay, const osg::BoundingBox& modelBounds,
                       const std::string& title, const std::vector<std::string>& files, bool scaleBar);

// Names every window of the realized viewer after the files, as
// "dam.krm   levee.krm - KRMViewer" (the program's name as typed, without
// its folder).
void setWindowTitles(osgViewer::Viewer& viewer, const std::vector<std::string>& files, const std::string& app);

#endif
