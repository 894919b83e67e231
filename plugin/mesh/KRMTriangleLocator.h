#ifndef KRM_TRIANGLE_LOCATOR_H
#define KRM_TRIANGLE_LOCATOR_H 1

#include <cstddef>
#include <cstdint>
#include <vector>

// Finds the mesh triangle that holds a point, and the point's barycentric
// weights in it, through a uniform grid of cells over the mesh: each cell
// lists the triangles whose bounding box meets it. Everything in double
// precision, in the coordinates the points are given in. The coordinates
// and corners are the caller's and must outlive the locator.
class KRMTriangleLocator
{
public:
    KRMTriangleLocator();

    // Indexes the triangles (three corner indices each, every one below
    // the number of points). Allocates through std::vector: the caller
    // catches std::bad_alloc.
    void build(const double* x, const double* y, const int* corners, size_t ntriangles);

    struct Location
    {
        size_t triangle;
        int corners[3];
        double weights[3];   // each in [0, 1], summing to 1
    };

    // False when no triangle holds the point (outside the mesh, in a hole,
    // or not a finite point). A point on an edge or a corner shared by
    // several triangles gets the one it lies deepest inside.
    bool locate(double px, double py, Location& location) const;

    size_t getNumberOfCells() const { return _nx * _ny; }

    // Every triangle listed in a cell the segment from (x0, y0) to (x1, y1)
    // passes through or touches (and their neighbours, against rounding at
    // the cells' edges), each once, in increasing order: a superset of the
    // triangles the segment meets. Empty when the segment misses the mesh's
    // bounds.
    void findTriangles(double x0, double y0, double x1, double y1, std::vector<uint32_t>& triangles) const;

    // The corners of the triangle, three indices into the points.
    const int* getCorners(size_t triangle) const { return _corners + 3 * triangle; }
    const double* getX() const { return _x; }
    const double* getY() const { return _y; }

protected:
    size_t cellX(double x) const;
    size_t cellY(double y) const;
    bool weigh(size_t triangle, double px, double py, double* weights) const;

    const double* _x;
    const double* _y;
    const int* _corners;
    size_t _ntriangles;
    double _xmin, _ymin, _xmax, _ymax;
    double _cellWidth, _cellHeight;
    size_t _nx, _ny;
    // Cell c lists _cellTriangles[_cellStart[c]] to _cellTriangles[_cellStart[c + 1] - 1].
    std::vector<size_t> _cellStart;
    std::vector<uint32_t> _cellTriangles;
};

#endif
