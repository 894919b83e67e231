// The hazard map of a model: at every point of the mesh the worst hazard
// over the run (HazardRating), from the depth and the water's speed at each
// step, which the scene's probe reads at the points a group at a time; the
// speed is 0 where the file has no velocity. Kept on the sequence as the
// map array HAZARD_ARRAY, made at the first call, so that the window, its
// readout and the GeoTIFF read it as they read the plug-in's maps.
#ifndef KRM_HAZARD_MAP_H
#define KRM_HAZARD_MAP_H 1

#include "HazardRating.h"

#include <osg/Group>

#include <string>

// The viewer's array on the sequence (osg::DoubleArray, one value per mesh
// point): getHazardValue's worst over the steps at which the point is wet,
// NaN where it never is. Its bool user value HAZARD_VELOCITY says whether
// the file gave the water's speed.
const char* const HAZARD_ARRAY = "hazard";
const char* const HAZARD_VELOCITY = "hazard_velocity";

struct HazardSettings
{
    HazardScheme scheme = HAZARD_UK;
    DebrisFactor debris;
};

// The debris=WORD of an option string (the plug-in's -O words); the default
// when it has none. False with one sentence when the word is not one.
bool readDebrisOption(const std::string& optionString, DebrisFactor* debris, std::string* error);

// The worst getHazardValue over the steps at which the depth is at least
// the wet threshold, from the depth and the speed of each (speed null or
// NaN at a step: still water); NaN where the point is never wet. The map's
// rule at a point, which the receptors' summary applies to their series.
double getWorstHazardValue(const HazardSettings& settings, const double* depth, const double* speed, size_t steps,
                           double wetThreshold);

// Makes the model's hazard map, unless it has one; velocity, when given,
// whether the file had the speed. False with the reason when the scene
// cannot be probed.
bool makeHazardMap(osg::Group* modelRoot, const HazardSettings& settings, bool* velocity, std::string* error);

// The values of the hazard map made, one per point; false when there is
// none.
bool readHazardMap(osg::Group* modelRoot, std::vector<double>* values, bool* velocity);

#endif
