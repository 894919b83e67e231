#ifndef KRM_SEQUENCE_TIMES_H
#define KRM_SEQUENCE_TIMES_H 1

#include <osg/Sequence>

#include <string>
#include <cstddef>

// Puts the model time of every step on the sequence, for any program that
// shows the scene: an osg::DoubleArray named "time" in its user data
// container, one value per step, and the string user value "time_units"
// when the units are known.
void addSequenceTimes(osg::Sequence* sequence, const double* times, size_t numTimes, const std::string& units);

#endif
