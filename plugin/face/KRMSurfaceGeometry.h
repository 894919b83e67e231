#ifndef KRM_SURFACE_GEOMETRY_H
#define KRM_SURFACE_GEOMETRY_H 1

#include "KRMSceneLayout.h"

#include <osg/Array>
#include <osg/Geometry>
#include <osg/StateSet>
#include <osg/Vec4ub>

// A surface drawn from a shared point array through its triangle indices,
// with one normal per triangle (none: a compact scene's bed). The 3.6 geometry has no per-primitive
// normals, so the normals are a buffer texture that the surface shader looks
// up by primitive number: 12 bytes per point and 24 per triangle, where
// drawing every triangle from corners of its own would take 72 per triangle.
// A water surface also gets the bed heights that all steps share, for its
// depth (KRMDepthColouring.h).
osg::Geometry* createSurfaceGeometry(osg::Vec3Array* vertices, osg::UIntArray* indices, unsigned int numIndices,
                                     osg::Vec3Array* normals, const osg::Vec4ub& colour,
                                     osg::FloatArray* bedHeights = 0);

// The program and sampler that draw such surfaces, for the state set of a
// node above them (not the root: other subgraphs may hang there). Only a
// water surface is coloured by depth.
enum SurfaceKind { BED_SURFACE, WATER_SURFACE };
void addSurfaceShading(osg::StateSet* stateSet, SurfaceKind kind);

// The programs of a compact scene (KRMSceneLayout.h), for the bed geode's
// state set and the one its steps share: the colours above, the normals
// worked out from the surface as drawn, so that its surfaces carry none
// (createSurfaceGeometry without normals).
void addCompactShading(osg::StateSet* stateSet, SurfaceKind kind);

// The texture unit that holds a surface's normals.
const unsigned int SURFACE_NORMAL_UNIT = KRMScene::NORMAL_UNIT;

#endif
