// The model's surfaces are lit by their own shader, which the lighting mode
// does not reach: this passes the mode of the camera's state set (the one
// the lighting key toggles) on to the shader's krmLighting uniform, on the
// given state set above the models. The key's handler replaces the camera's
// state set by a copy when it toggles, so the mode is looked up afresh.
#ifndef KRM_LIGHTING_SWITCH_H
#define KRM_LIGHTING_SWITCH_H 1

#include <osg/Camera>
#include <osg/NodeCallback>

// An update callback for any node of the scene; the camera is only pointed
// at (the viewer holds it and the scene).
osg::NodeCallback* createLightingSwitch(osg::Camera* camera, osg::StateSet* uniformsHere);

#endif
