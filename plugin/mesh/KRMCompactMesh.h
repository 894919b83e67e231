#ifndef KRM_COMPACT_MESH_H
#define KRM_COMPACT_MESH_H 1

#include <osg/Array>
#include <osg/Referenced>
#include <osg/StateSet>
#include <osg/ref_ptr>

// What every step of a compact scene shares (KRMSceneLayout.h): the x and
// y of every point, drawn as the vertex array of each step, and the state
// set that holds the program drawing them at their stage. Made once per
// scene, before any step's frame.
struct KRMCompactMesh : public osg::Referenced
{
    osg::ref_ptr<osg::Vec2Array> points;
    osg::ref_ptr<osg::StateSet> waterState;

protected:
    virtual ~KRMCompactMesh() {}
};

#endif
