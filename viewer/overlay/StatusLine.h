// The overlay line above the caption: the step shown, its model time, and
// what differs from plain playback (paused, speed, vertical exaggeration).
#ifndef KRM_STATUS_LINE_H
#define KRM_STATUS_LINE_H 1

#include "MapView.h"
#include "ModelReading.h"

#include <osg/Geode>
#include <osgText/Font>

#include <string>

// "step 37 / 100   t = 00:15:00   paused   speed 2x   heights x5", for the
// first model; empty when it carries no step times (osg::DoubleArray "time"
// in the sequence's user data, units in its "time_units" user value).
std::string getStatusText(const ModelReading& reading);

// With several models, a line for each: its file name (the base name of its
// root's), step and time, "base.krm   step 4 / 10   t = 00:30:00"; the
// first four, then "+N more". Empty for one model.
std::string getFileLinesText(const ModelReading& reading);

// While a map is shown: "maximum depth of 100 steps   heights x5", or
// "arrival time: not ready yet, 42% of the steps read" while it is made.
std::string getStatusText(const ModelReading& reading, MapView* maps);

// A geode with the line as its first text, 30 units above the caption, and
// the file lines as its second, above it; both set anew in every update
// traversal after the sequences have moved on.
osg::Geode* createStatusLine(osgText::Font* font, ModelReading* reading, MapView* maps = 0);

#endif
