#ifndef KRM_COMPACT_GEOMETRY_H
#define KRM_COMPACT_GEOMETRY_H 1

#include "KRMCompactMesh.h"
#include "KRMStageFrame.h"

#include <osg/Geometry>

// The mesh every step of a compact scene shares (KRMSceneLayout.h): the x
// and y of the bed's vertices and the water's program. The steps draw their
// triangles in the bed's order, as the default scene's do.
KRMCompactMesh* createCompactMesh(const osg::Vec3Array* bedVertices);

// The bed's triangles become the ones the steps draw runs of: the bed
// geometry's one osg::DrawElementsUInt, every triangle in the drawing
// order (none, and no step draws a triangle, when it holds no such set).
void shareBedTriangles(KRMCompactMesh& compact, osg::Geometry& bed);

// The geometry of one compact step from its frame: the shared x and y as
// its vertices, the frame's stage and the shared bed heights as attributes,
// the frame's runs of the shared triangles as its one primitive set
// (KRMTriangleRuns). Made without the plug-in's lock, as the default step
// geometry is.
osg::Geometry* createCompactStepGeometry(KRMStageFrame& frame, osg::FloatArray* bedHeights);

#endif
