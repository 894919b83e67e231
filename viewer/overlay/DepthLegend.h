// The legend of the water's depth colours: a colour bar with its labelled
// depths near the right edge of the overlay, shown while the water is
// coloured by depth (the ramp or the bands, each its own bar).
#ifndef KRM_DEPTH_LEGEND_H
#define KRM_DEPTH_LEGEND_H 1

#include "ModelReading.h"

#include <osg/Switch>
#include <osg/Vec4>
#include <osgText/Font>

#include <string>
#include <vector>

// The ramp colour at f (0 shallow, 1 deep), as the surface shader mixes it.
osg::Vec3 getRampColour(const std::vector<osg::Vec3>& colours, float f);

// The ramp's labels: five evenly spaced depths from 0 to the range.
std::vector<std::string> getRampLabels(float range);

// The ramp's title: "depth (m)", and while the range is provisional (taken
// from a sample of the steps) a line "provisional 42%" above it, with the
// share of the steps read so far.
std::string getDepthLegendTitle(bool provisional, double progress);

// The bands' labels: "0-0.5", ..., "2-5", "> 5".
std::vector<std::string> getBandLabels(const std::vector<float>& bands);

// Child 0 the ramp's legend, child 1 the bands'; an update callback shows
// the one of the depth mode, none for flat water, and relabels the ramp
// when a model's range changes.
osg::Switch* createDepthLegend(osgText::Font* font, ModelReading* reading);

#endif
