#ifndef KRM_COMPACT_GEOMETRY_H
#define KRM_COMPACT_GEOMETRY_H 1

#include "KRMCompactMesh.h"
#include "KRMStageFrame.h"

#include <osg/Geometry>

// The mesh every step of a compact scene shares (KRMSceneLayout.h): the x
// and y of the bed's vertices, the water's program and the order its
// triangles are drawn in, from the bed's triangles (three indices each).
KRMCompactMesh* createCompactMesh(const osg::Vec3Array* bedVertices, const osg::UIntArray* bedIndices);

// The bed's triangles put in the compact mesh's order. The bed of a compact
// scene has no normals of its own (addCompactShading); the steps' frames
// keep reading the reader's, in file order.
void reorderBed(const KRMCompactMesh& compact, osg::UIntArray& bedIndices);

// The geometry of one compact step from its frame: the shared x and y as
// its vertices, the frame's stage and the shared bed heights as attributes,
// the frame's triangles. The index array is emptied into the primitive set.
// Made without the plug-in's lock, as the default step geometry is.
osg::Geometry* createCompactStepGeometry(KRMStageFrame& frame, osg::FloatArray* bedHeights);

#endif
