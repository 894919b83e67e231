// The update callback that has a followed run wait at its newest step
// (ModelReading::followLiveSteps), for the node above the models.
#ifndef KRM_LIVE_STEPS_H
#define KRM_LIVE_STEPS_H 1

#include "ModelReading.h"

#include <osg/Callback>

osg::Callback* createLiveSteps(ModelReading* reading);

#endif
