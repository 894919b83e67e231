// The whole-run maps of one model as surfaces the plug-in's water program
// draws: the water at its highest (every point at its highest stage, the
// triangles that ever held water as a step's do), coloured by its depth, or
// by the time it arrived or stayed, each value linear in its triangle as the
// GeoTIFF's cells have it (MapRaster.h).
#ifndef KRM_MAP_SURFACE_H
#define KRM_MAP_SURFACE_H 1

#include <osg/Group>
#include <osg/Sequence>
#include <osg/Switch>
#include <osg/Vec3>

#include "HazardRating.h"

#include <vector>

struct MapSurfaces
{
    // The maps' geodes in their switch, each with its own state set saying
    // how it is coloured, drawn under the sequence's.
    // The hazard map's, made when it is first shown, comes last.
    enum Child { MAX_DEPTH_CHILD = 0, ARRIVAL_CHILD = 1, DURATION_CHILD = 2, HAZARD_CHILD = 3 };
    // The times the arrival and duration ramps run over: the earliest and
    // latest arrival, and 0 to the longest time wet, of the points ever wet.
    double firstArrival = 0.0, lastArrival = 0.0, longestDuration = 0.0;
};

// The colours of the time maps' ramp, early or short to late or long.
std::vector<osg::Vec3> getTimeMapColours();

// The hazard classes' colours, the lowest first.
std::vector<osg::Vec3> getHazardColours(HazardScheme scheme);

// The hazard map as a surface of the triangles that ever held water, each in
// the colour of the class at its centre (the value there linear between its
// corners: their mean), from the values HazardMap made (one per point, NaN
// where never wet); null when the scene has no bed or maps that fit it.
osg::Geode* createHazardSurface(osg::Group* modelRoot, osg::Sequence* sequence, const std::vector<double>& hazard,
                                HazardScheme scheme);

// From the model's bed and the maps on its sequence, into the switch;
// false, with nothing added, when the scene has no bed or maps that fit it.
bool createMapSurfaces(osg::Group* modelRoot, osg::Sequence* sequence, osg::Switch* maps, MapSurfaces* surfaces);

#endif
