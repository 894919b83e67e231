#ifndef KRM_COMPACT_MESH_H
#define KRM_COMPACT_MESH_H 1

#include <osg/Array>
#include <osg/PrimitiveSet>
#include <osg/Referenced>
#include <osg/StateSet>
#include <osg/ref_ptr>

// What every step of a compact scene shares (KRMSceneLayout.h): the x and
// y of every point, drawn as the vertex array of each step, every triangle
// in the drawing order (the bed's own primitive set), of which each step
// draws its runs, and the state set that holds the program drawing them at
// their stage. Made once per scene, before any step's frame.
struct KRMCompactMesh : public osg::Referenced
{
    osg::ref_ptr<osg::Vec2Array> points;
    osg::ref_ptr<osg::DrawElementsUInt> triangles;
    osg::ref_ptr<osg::StateSet> waterState;

protected:
    virtual ~KRMCompactMesh() {}
};

#endif
