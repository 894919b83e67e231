// The colours of the difference of two runs: a diverging ramp symmetric about
// 0, blue where run 2 is shallower, white where they agree, red where it is
// deeper (the red-blue ramp that reads for every common colour blindness),
// and two colours off that ramp for a point wet in one run only.
#ifndef KRM_DIFFERENCE_COLOURS_H
#define KRM_DIFFERENCE_COLOURS_H 1

#include <osg/Vec4>

#include <string>

// What a point is in the two runs at a step.
enum DifferenceClass { DRY_IN_BOTH, WET_IN_BOTH, WET_ONLY_IN_FIRST, WET_ONLY_IN_SECOND };

// Run 2 only: newly flooded, bluish green; run 1 only: no longer flooded,
// yellow; dry in both: the bed's colour.
const osg::Vec4 NEWLY_FLOODED_COLOUR(0.0f, 0.62f, 0.45f, 1.0f);
const osg::Vec4 NO_LONGER_FLOODED_COLOUR(0.94f, 0.89f, 0.26f, 1.0f);
const osg::Vec4 DRY_IN_BOTH_COLOUR(0.6f, 0.5f, 0.35f, 1.0f);
// The marks on the points whose bed differs between the runs: magenta, off
// the ramp and the classes.
const osg::Vec4 BED_CHANGED_COLOUR(0.85f, 0.0f, 0.85f, 1.0f);

// The ramp's colour of a depth difference over the range (above 0): -range
// and below dark blue, 0 white, range and above dark red.
osg::Vec4 getDifferenceRampColour(double difference, double range);

// The legend's range for the largest absolute difference: rounded up to one
// significant digit of 1, 2 or 5 (0.26 gives 0.5, 1.3 gives 2), at least 0.01.
double getDifferenceRange(double largest);

#endif
