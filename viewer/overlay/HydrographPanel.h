// The probes in the overlay: the hydrograph (the depth, or the stage with
// the bed, against model time for every probed point, one colour each, a
// line per run that holds it in that run's style, a cursor at the time
// shown) and beneath it the readout of each point in each run at the step
// shown, or its value on the whole-run map while one is shown. Both keep their proportions at any window shape and follow the
// probe set and the steps; nothing shows while there is no probe.
#ifndef KRM_HYDROGRAPH_PANEL_H
#define KRM_HYDROGRAPH_PANEL_H 1

#include "MapView.h"
#include "ModelReading.h"
#include "ProbeSet.h"

#include <osg/BoundingBox>
#include <osg/Group>
#include <osgText/Font>

#include <string>
#include <vector>

// For the caption overlay's frame (getCaptionOverlayFrame); maps, if given,
// say which map is shown.
osg::Node* createHydrographPanel(osgText::Font* font, ProbeSet* probes, ModelReading* reading, MapView* maps = 0);

// What the hydrograph and its readout cover of a picture of that shape
// (width over height), in the caption overlay's 1280 by 1024 units (from
// the lower left), as the panel is laid out for the probes now: false when
// the scene has no panel or no probe.
bool getHydrographCover(osg::Node* scene, double aspectRatio, osg::BoundingBox* cover);

// The lowest edge of the hydrograph and its readout for the probes now, in
// the units of its frame (an AspectFrame of getHydrographFrameWidth(), the
// panel's top at PANEL_TOP_UNDER_NOTHING): false while there is no probe.
// A piece hung below it in a frame alike keeps clear of it.
bool getHydrographBottom(const ProbeSet& probes, float* bottom);
double getHydrographFrameWidth();

// Tick values from low to high at a round spacing, about count of them.
std::vector<double> getAxisTicks(double low, double high, int count, double* spacing);

// The time axis' unit: a time in seconds or minutes over a long run is
// shown in a larger unit; *factor divides the stored values. The label is
// "time (units)", "time" without units.
std::string getTimeAxisLabel(const std::string& units, double span, double* factor);

#endif
