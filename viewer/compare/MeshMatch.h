// Whether two model scenes share a mesh: the same points across, in the
// file's coordinates (the scene's x and y plus the root's origin, compared
// exactly), and the same triangles, corner for corner, as the bed draws
// them. The bed's heights may differ (a scheme that raises a wall or a
// road): those points are found apart. What the difference of two runs
// needs; the meshes read through the scene reader (BedMesh).
#ifndef KRM_MESH_MATCH_H
#define KRM_MESH_MATCH_H 1

#include "SceneReader.h"

#include <osg/Array>
#include <osg/Group>
#include <osg/Node>
#include <osg/Vec3d>

#include <string>
#include <vector>

// What differs between the meshes, in words ("the point count (9 and 10)",
// "the coordinates of 2 of 9 points, first point 4 (...)", "the triangles
// ..."), joined by "; "; empty when they are the same. The bed heights do
// not count.
std::string describeMeshDifference(const BedMesh& first, const BedMesh& second);

// Whether the models (their roots, in file order, and their files' names)
// are two on one mesh, as a difference of runs needs; else the line that
// says why not: how many there are, or what differs between the meshes.
bool isOneMeshPair(const std::vector<osg::Group*>& roots, const std::vector<std::string>& names,
                   std::string* refusal);

// On meshes that are the same across: the points whose bed height differs
// (changed, one flag per point), their count, and the least and the most
// change of run 2 minus run 1 (set only when there is one).
size_t findBedChanges(const BedMesh& first, const BedMesh& second, std::vector<bool>* changed, double* lowest,
                      double* highest);

// The start-up line's words for the two runs' bed changes ("the bed differs
// at 661 of 334167 points (run 2 minus run 1 from -0.5 to +2); they are
// marked"); empty where the bed is the same.
std::string describeBedChanges(osg::Group* first, osg::Group* second);

#endif
