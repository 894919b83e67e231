#ifndef KRM_COMPACT_GEOMETRY_H
#define KRM_COMPACT_GEOMETRY_H 1

#include "KRMCompactMesh.h"
#include "KRMStageFrame.h"

#include <osg/Geometry>

// The mesh every step of a compact scene shares (KRMSceneLayout.h): the x
// and y of the bed's vertices and the water's program. The steps draw their
// triangles in the bed's order, as the default scene's do.
KRMCompactMesh* createCompactMesh(const osg::Vec3Array* bedVertices);

// The geometry of one compact step from its frame: the shared x and y as
// its vertices, the frame's stage and the shared bed heights as attributes,
// the frame's triangles. The index array is emptied into the primitive set.
// Made without the plug-in's lock, as the default step geometry is.
osg::Geometry* createCompactStepGeometry(KRMStageFrame& frame, osg::FloatArray* bedHeights);

#endif
