// Whether two model scenes share a mesh: the same points, in the file's
// coordinates (the scene's plus the root's origin, compared exactly), and the
// same triangles, corner for corner, as the bed draws them. What the
// difference of two runs needs; read from the scene as any program can.
#ifndef KRM_MESH_MATCH_H
#define KRM_MESH_MATCH_H 1

#include <osg/Array>
#include <osg/Group>
#include <osg/Node>
#include <osg/Vec3d>

#include <string>
#include <vector>

struct BedMesh
{
    osg::ref_ptr<osg::Vec3Array> vertices;   // the scene's coordinates
    std::vector<unsigned int> indices;       // three per triangle
    osg::Vec3d origin;
};

// The bed's points and triangles of the model scene at root; false when it
// is not laid out as a model scene or an index is past the points.
bool readBedMesh(osg::Node* root, BedMesh* mesh);

// What differs between the meshes, in words ("the point count (9 and 10)",
// "the coordinates of 2 of 9 points, first point 4 (...)", "the triangles
// ..."), joined by "; "; empty when they are the same.
std::string describeMeshDifference(const BedMesh& first, const BedMesh& second);

// Whether the models (their roots, in file order, and their files' names)
// are two on one mesh, as a difference of runs needs; else the line that
// says why not: how many there are, or what differs between the meshes.
bool isOneMeshPair(const std::vector<osg::Group*>& roots, const std::vector<std::string>& names,
                   std::string* refusal);

#endif
