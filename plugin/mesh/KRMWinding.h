#ifndef KRM_WINDING_H
#define KRM_WINDING_H 1

#include <cstddef>

// Which way round a mesh's corners go. A triangle whose corners run
// clockwise seen from above has a normal that points down, so the frames
// take it as steep on both bed and water and never draw it as water.

// The triangles that run clockwise seen from above: those whose normal, as
// the bed's is computed (TriangleNormal.h), points down. Triangles with no
// area seen from above (corners on a line, or a wall) are not among them.
// With turn, each of them becomes its counter-clockwise twin: its last two
// corners swap, so that a mesh written the other way round by that swap
// reads exactly as the one written counter-clockwise. Every corner must lie
// inside the npoints of x, y and z.
size_t orientTriangles(const float* x, const float* y, const float* z, int* corners, size_t ntriangles, bool turn);

#endif
