// A pin on each probed point, in the probe's colour: a line up from the bed
// past the highest water there, a dot at its head, and its number and name
// beside the head. It follows the set and the vertical scale.
#ifndef KRM_PROBE_MARKERS_H
#define KRM_PROBE_MARKERS_H 1

#include "ProbeSet.h"
#include "VerticalScale.h"

#include <osg/Geode>

// A geode to hang beside the models (not under them: it is no ground): its
// drawables are every run's pin of every point, in order, then their labels
// (osgText::Text) in the same order.
osg::Geode* createProbeMarkers(ProbeSet* probes, VerticalScale* scale);

#endif
