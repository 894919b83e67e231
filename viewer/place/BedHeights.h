// The bed's height at a point, from the triangles the scene draws it with:
// where the buildings stand. A grid of buckets over the mesh finds the
// triangle under a point without looking at every one.
#ifndef KRM_BED_HEIGHTS_H
#define KRM_BED_HEIGHTS_H 1

#include "SceneReader.h"

#include <vector>

class BedHeights
{
public:
    // False when the root holds no bed laid out as a model's.
    bool read(osg::Node* modelRoot);

    // The height at the point of the scene's x and y; false outside the
    // mesh.
    bool getHeight(double x, double y, double* z) const;

private:
    BedMesh _mesh;
    double _x0 = 0.0, _y0 = 0.0, _cell = 1.0;
    int _columns = 0, _rows = 0;
    std::vector<std::vector<unsigned int> > _buckets;   // the triangles over each cell
};

#endif
