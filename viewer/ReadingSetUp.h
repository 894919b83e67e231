// Sets up what the viewer offers for reading a run, around the scene set-up:
// the vertical scale before the first view is fitted, then the reading keys,
// the status line, the depth legend and the lighting switch.
#ifndef KRM_READING_SET_UP_H
#define KRM_READING_SET_UP_H 1

#include "ModelReading.h"

#include <osg/Group>
#include <osg/Projection>
#include <osgViewer/Viewer>

// Null when the loaded scene holds no model (then nothing changes). Else the
// models' heights are scaled by the factor from here on, by uniforms on the
// loaded root's state set (the camera's is replaced by the lighting key).
ModelReading* prepareModelReading(osg::Group* loaded, double verticalScale);

// The key handler at the front of the viewer's handlers, and the status line
// and legend in the overlay's frame (the caption overlay's transform).
void addReadingControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading,
                        osg::Projection* overlay);

#endif
