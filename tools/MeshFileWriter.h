// Writes mesh results of other models through the netCDF C API, from the
// public text of the UGRID 1.0 and CF 1.8 conventions: a 2-D mesh topology
// with its nodes, faces (triangles, quadrilaterals, polygons padded with a
// fill value), a bed, times and water on nodes or faces; and the ADCIRC
// layout (x, y, 1-based element, depth positive down, zeta). The tests and
// tools/makeMeshFixtures make their fixtures with it.
#ifndef KRM_MESH_FILE_WRITER_H
#define KRM_MESH_FILE_WRITER_H 1

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// One variable of a netCDF file: its type (netCDF's nc_type), dimensions,
// attributes and values (written in the variable's type).
struct MeshFileVariable
{
    std::string name;
    int type = 0;
    std::vector<std::string> dimensions;
    std::map<std::string, std::string> text;
    std::map<std::string, double> numbers;   // written in the variable's type
    std::vector<double> values;
};

// A whole file: dimensions in order (length 0: the unlimited one, its
// length taken from the values), variables in the order written.
struct MeshFile
{
    enum Format { CLASSIC, OFFSET64, CDF5, NETCDF4 };
    Format format = NETCDF4;
    std::vector<std::pair<std::string, size_t> > dimensions;
    std::vector<MeshFileVariable> variables;
    std::map<std::string, std::string> globals;

    MeshFileVariable* find(const std::string& name);
    void remove(const std::string& name);
};

bool writeMeshFile(const std::string& path, const MeshFile& file, std::string* error = 0);

// A small mesh to write: nodes, faces of 3 or more nodes counted from 0,
// the bed (height, up) at each node and each face, and per step the water
// level at each node and each face (a NaN: dry).
struct MeshRun
{
    std::vector<double> x, y, bedNodes, bedFaces;
    std::vector<std::vector<int> > faces;
    std::vector<double> times;
    std::vector<std::vector<double> > levelNodes, levelFaces;
    std::vector<std::vector<double> > velocityX, velocityY;   // per step, per face
};

// Six nodes, a quadrilateral and two triangles (docs/FILE-FORMAT.md), three
// steps an hour apart, one node and one face dry at the first.
MeshRun smallMeshRun();

// How a UGRID file of a run is written.
struct UgridChoice
{
    MeshFile::Format format = MeshFile::NETCDF4;
    int startIndex = 0;
    bool writeStartIndex = true;
    bool waterOnFaces = false;
    bool bedOnFaces = false;
    bool bedAsDepth = false;          // positive down, negated when read
    bool waterAsDepth = false;        // sea_floor_depth_below_sea_surface, no level
    bool reversedOrder = false;       // the variables written last to first
    bool directionLongName = false;   // a long_name with "direction" in it
    bool oneDimensionalMeshFirst = false;
    bool secondTwoDimensionalMesh = false;
    bool gridMapping = false;
    bool epsgCodeOnly = false;        // with gridMapping: an EPSG_code and no crs_wkt
    bool velocity = false;
    bool negativeFill = false;        // unused corners as -1, no _FillValue
    double dryFill = -999.0;
};

MeshFile ugridFile(const MeshRun& run, const UgridChoice& choice = UgridChoice());

// The ADCIRC layout of a run of triangles: with or without its mesh
// topology variable, zeta's _FillValue -99999 when dry.
MeshFile adcircFile(const MeshRun& run, bool meshTopology, MeshFile::Format format = MeshFile::NETCDF4);

// A run of triangles only: smallMeshRun with its quadrilateral split.
MeshRun smallTriangleRun();

// A grid of nx by ny nodes as quadrilaterals, over steps steps: the
// benchmark's and the fuzzer's meshes.
MeshRun gridMeshRun(int nx, int ny, int steps);

#endif
