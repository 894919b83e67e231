#ifndef KRM_SECTION_CUT_H
#define KRM_SECTION_CUT_H 1

#include "KRMTriangleLocator.h"

#include <cstddef>
#include <vector>

// One point of a section: a vertex of its line, or where the line crosses
// an edge of the mesh (or passes through a corner). Between two neighbouring
// points the line stays in one triangle or outside the mesh, so that values
// linear along the edges are exact at the points and linear between them.
struct KRMSectionPoint
{
    double x = 0.0, y = 0.0;
    // Distance along the line from its first vertex, in the coordinates' units.
    double chainage = 0.0;
    // In a triangle (on its edge or corner counts); where then holds the
    // triangle, its corners and the point's weights in it, a weight of 0 on
    // a corner the point does not depend on.
    bool inside = false;
    KRMTriangleLocator::Location where;
    // The stretch from this point to the next lies outside the mesh.
    bool gapAfter = false;
};

// Cuts the polyline (count vertices, in the locator's coordinates) with the
// located mesh: its vertices and every crossing of a triangle's edge, in
// order along the line. A vertex that repeats the one before adds nothing.
// Allocates through std::vector: the caller catches std::bad_alloc.
void cutSection(const KRMTriangleLocator& locator, const double* lineX, const double* lineY, size_t count,
                std::vector<KRMSectionPoint>& points);

#endif
