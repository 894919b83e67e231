// The legend of the water's depth colours: a colour bar with its labelled
// depths near the right edge of the overlay, shown while the water is
// coloured by depth (the ramp or the bands, each its own bar), and the time
// maps' bar, labelled in the model's times, while one of them is shown.
#ifndef KRM_DEPTH_LEGEND_H
#define KRM_DEPTH_LEGEND_H 1

#include "MapView.h"
#include "ModelReading.h"

#include <osg/Switch>
#include <osg/Vec4>
#include <osgText/Font>
#include <osgText/Text>

#include <string>
#include <vector>

// A legend's label: black text of the size (the labels' 18, in the
// overlay's 1280 by 1024 frame) at the position.
osgText::Text* createLegendLabel(osgText::Font* font, const std::string& label, const osg::Vec3& position,
                                 osgText::Text::AlignmentType alignment, float size = 18.0f);

// The ramp colour at f (0 shallow, 1 deep), as the surface shader mixes it.
osg::Vec3 getRampColour(const std::vector<osg::Vec3>& colours, float f);

// The ramp's labels: five evenly spaced depths from the least drawn (0
// unless the engineer says) to the range.
std::vector<std::string> getRampLabels(float range, float minDepth = 0.0f);

// The ramp's title: "depth (m)" ("max depth (m)" for the map), and while
// the range is provisional (taken from a sample of the steps) a line
// "provisional 42%" above it, with the share of the steps read so far.
std::string getDepthLegendTitle(bool provisional, double progress, bool maximum = false);

// The bands' labels: "0-0.5", ..., "2-5", "> 5"; from the least depth
// drawn, when above 0, without the bands below it ("0.7-1", ...).
std::vector<std::string> getBandLabels(const std::vector<float>& bands, float minDepth = 0.0f);

// The time map's labels: five evenly spaced times from low to high, as the
// status line writes times; a duration without its reference date.
std::vector<std::string> getTimeLabels(double low, double high, const std::string& units, bool duration);

// A point's value on the map shown, as a probe's line and readout give it:
// "maximum depth 1.918 m", "arrival time 00:30:00" ("arrival time never"
// where no water came), "time wet 00:30:00", the times as the legend
// writes them; a hazard class by its name in the scheme, "hazard moderate
// (class 2)" or "hazard H3".
std::string formatMapValue(MapView::View view, double value, const std::string& units,
                           HazardScheme scheme = HAZARD_UK);

// What a map's legend says under its bar.
extern const char* const STORED_STEPS_NOTE;

// The two legends' node names, in the overlay's frame.
extern const char* const DEPTH_LEGEND_NAME;
extern const char* const MAP_LEGEND_NAME;

// Child 0 the ramp's legend, child 1 the bands'; an update callback shows
// the one of the depth mode the view draws with (from the map view, when
// given), none for flat water, and relabels the ramp when a model's range
// changes.
osg::Switch* createDepthLegend(osgText::Font* font, ModelReading* reading, MapView* maps = 0);

// Child 0 the time maps' legend, shown with one of them, child 1 the note
// under every map's legend (STORED_STEPS_NOTE), children 2 and 3 the hazard
// map's classes (the rating's, H1 to H6), their title saying when the file
// had no velocity.
osg::Switch* createMapLegend(osgText::Font* font, MapView* maps);

#endif
