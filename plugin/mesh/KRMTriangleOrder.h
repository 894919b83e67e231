#ifndef KRM_TRIANGLE_ORDER_H
#define KRM_TRIANGLE_ORDER_H 1

#include <cstddef>
#include <cstdint>
#include <vector>

// The order in which a surface's triangles are drawn so that a triangle's
// corners are mostly among the last few vertices transformed: a software
// renderer transforms a grid's points about twice each in file order, and
// about 0.6 times per triangle in this one. Only the drawing order changes:
// order[p] is the mesh triangle drawn at position p, so that whatever needs
// the mesh's own numbering (the probe, face values) maps a drawn triangle
// back through it. The corners are three per triangle, each below npoints.
// Split over up to threads threads, in pieces of the mesh in its own order.
// Empty, the mesh's order kept, for a surface of fewer than 4096 triangles
// (it draws in no time its order could change) and when memory runs out.
void computeTriangleOrder(const unsigned int* corners, size_t ntriangles, size_t npoints, unsigned int threads,
                          std::vector<uint32_t>& order);

// The vertices a FIFO cache of cacheSize vertices would transform drawing
// the triangles in the order given (order[p] the mesh triangle drawn at p;
// an empty order is the mesh's), per triangle: about 1 for a grid in row
// order, at least 0.5 for any order of a large grid.
double getVerticesPerTriangle(const unsigned int* corners, size_t ntriangles, size_t npoints,
                              const std::vector<uint32_t>& order, unsigned int cacheSize = 16);

#endif
