// The whole-run maps a model scene carries (KRMSceneLayout.h) and the mesh
// they belong to, read from the scene as any program can, without the
// plug-in.
#ifndef KRM_SCENE_MAPS_H
#define KRM_SCENE_MAPS_H 1

#include <osg/Array>
#include <osg/Node>
#include <osg/Sequence>

#include <vector>

// The map array of the name on the sequence; null while it is absent.
osg::Array* findMapArray(osg::Sequence* sequence, const char* name);

// Whether the sequence has its maps; progress, if given, the share of the
// pass that makes them (1 once they are there, 0 when it says nothing).
bool hasMaps(osg::Sequence* sequence, double* progress = 0);

// Update traversals of the root, as a viewer's frames, until the sequence
// has its maps; false when it has none coming (no progress value, or one
// of 1 without them: a scene that had no memory for them), or its pass
// has stopped.
bool waitForMaps(osg::Node* root, osg::Sequence* sequence);

// The mesh's points and triangles, from the bed the scene draws; false when
// the root has no such bed or an index is out of its points.
bool readMesh(osg::Node* root, osg::ref_ptr<osg::Vec3Array>* vertices, std::vector<unsigned int>* indices);

// The map's values as doubles, one per point; false unless it has count.
bool readMapValues(osg::Sequence* sequence, const char* name, size_t count, std::vector<double>* values);

#endif
