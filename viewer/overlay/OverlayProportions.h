// The overlay's frame is 1280 by 1024 units stretched over whatever viewport
// it is drawn into, so its units are square only at 5:4. Text and legends
// keep their own shape by being narrowed (or widened) about an anchor on the
// frame's x axis as they are drawn: their place in the frame, and their size
// against the window's height, stay as they are.
#ifndef KRM_OVERLAY_PROPORTIONS_H
#define KRM_OVERLAY_PROPORTIONS_H 1

#include <osg/Node>
#include <osg/Viewport>

// The factor on x that makes the frame's units square in the viewport:
// 1.25 * height / width; 1 without a viewport or for an empty one.
double getOverlayAspectCorrection(const osg::Viewport* viewport);

// The matrix that applies the factor about the anchor (frame units).
osg::Matrixd getProportionsMatrix(double factor, double anchorX);

// Draws the node's subgraph in its own proportions about anchorX, for the
// viewport of each camera that draws it (a cull callback: a resized window
// and an off-screen picture of any shape alike). Other traversals see the
// subgraph as it is.
void keepOwnProportions(osg::Node* node, double anchorX);

#endif
