// What a loaded scene holds in its arrays: vertex, normal and colour arrays,
// index data of the primitive sets and the data behind buffer textures.
// Every array is counted once, however many geometries share it.
#ifndef KRM_BENCH_SCENE_BYTES_H
#define KRM_BENCH_SCENE_BYTES_H 1

#include <osg/Node>

#include <cstddef>
#include <vector>

struct SurfaceBytes
{
    size_t bytes = 0;
    size_t points = 0;      // entries of the vertex arrays
    size_t triangles = 0;
    size_t draws = 0;       // the draw calls of the primitive sets (runs, for a compact step)
};

struct SceneBytes
{
    size_t total = 0;                 // the whole scene
    SurfaceBytes bed;                 // child 0
    std::vector<SurfaceBytes> steps;  // the children of child 1, in order, each without
                                      // the arrays that steps share
    size_t sharedBySteps = 0;         // those arrays, once
};

// Bytes of every array below the node.
SurfaceBytes countSurfaceBytes(osg::Node& node);

// The scene as the model plug-in lays it out: the bed, then one child of
// the animation node per step, and what the steps share. A scene of another layout gives its total
// only.
SceneBytes describeScene(osg::Node& root);

#endif
