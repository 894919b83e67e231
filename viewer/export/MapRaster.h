// A map of a model scene on a grid of square cells over the mesh's bounding
// box, from the mesh the scene draws (the bed's vertices and triangles) and
// a map's values on the sequence: the viewer reads both from the scene as
// any program can, without the plug-in.
#ifndef KRM_MAP_RASTER_H
#define KRM_MAP_RASTER_H 1

#include "MapSample.h"

#include <osg/Array>
#include <osg/Vec3d>

#include <cstddef>
#include <string>
#include <vector>

struct MapRaster
{
    size_t columns = 0, rows = 0;
    // The upper left corner of the grid in the file's coordinates (the
    // scene's plus its origin), and the side of a cell.
    double left = 0.0, top = 0.0, cell = 0.0;
    // Row after row from the top, column after column from the left.
    std::vector<float> values;
};

// The cells a grid of the given side has over the box, each way at least
// one; false, with the reason, when the cell is not above 0 or the grid
// would have more than maxCells cells.
bool sizeMapRaster(double width, double height, double cell, size_t maxCells, size_t* columns, size_t* rows,
                   std::string* error);

// The grid of --grid-origin: its upper left corner on whole multiples of
// the cell (left at or left of the box's, top at or above it) and enough
// cells to cover the box (file coordinates), each way at least one; false,
// with the reason, as sizeMapRaster.
bool snapMapGrid(double xmin, double ymin, double xmax, double ymax, double cell, size_t maxCells, double* left,
                 double* top, size_t* columns, size_t* rows, std::string* error);

// Rasterises the map on a grid whose upper left corner is at left, top
// (file coordinates), as rasteriseMap does from the box's corner.
void rasteriseMapOnGrid(const osg::Vec3Array& vertices, const MeshIndices& indices,
                        const MapValues& values, const std::vector<bool>& wet, MapValueKind kind,
                        const osg::Vec3d& origin, double left, double top, double cell, size_t columns, size_t rows,
                        float nodata, MapRaster* raster);

// Rasterises the map: each cell whose centre lies in a triangle (on its edge
// included; the first triangle wins) takes the value linear in it, from the
// values at its corners. Cells outside the mesh, and those whose triangle
// has no corner ever wet (wet[i] false), take nodata. vertices are in the
// scene's coordinates; values and wet one per vertex; indices three per
// triangle, each a vertex.
void rasteriseMap(const osg::Vec3Array& vertices, const MeshIndices& indices,
                  const MapValues& values, const std::vector<bool>& wet, MapValueKind kind,
                  const osg::Vec3d& origin, double cell, size_t columns, size_t rows, float nodata,
                  MapRaster* raster);

// The same of a map of faces: a cell whose centre lies in a triangle takes
// the value of the triangle's face (triangleFaces, one per triangle of
// indices), never one between faces; nodata where that face was never wet
// (wet[face] false) and outside the mesh. values and wet one per face.
// With onGrid the grid's upper left corner is at left, top (file
// coordinates); else at the mesh box's, as rasteriseMap's.
void rasteriseFaceMap(const osg::Vec3Array& vertices, const MeshIndices& indices,
                      const std::vector<unsigned int>& triangleFaces, const MapValues& values,
                      const std::vector<bool>& wet, const osg::Vec3d& origin, bool onGrid, double left, double top,
                      double cell, size_t columns, size_t rows, float nodata, MapRaster* raster);

#endif
