#ifndef KRM_STEP_GEOMETRY_H
#define KRM_STEP_GEOMETRY_H 1

#include "KRMStageFrame.h"

#include <osg/Geometry>

// The geometry of one step's water surface from its frame, the same for a
// scene built at load and one built as it plays. The frame's index array is
// emptied into the geometry's primitive set; bedHeights is the array of bed
// heights that every step shares. Made without the plug-in's lock: making
// it calls no netCDF and writes no message of its own, and other models' row
// reads must not wait on it.
osg::Geometry* createStepGeometry(KRMStageFrame& frame, osg::FloatArray* bedHeights);

#endif
