// Writes model files in the KRM layout through the netCDF C API: the demo and
// benchmark generators stream large models with it, and the tests use its
// layout switches to write malformed ones.
#ifndef KRM_FILE_WRITER_H
#define KRM_FILE_WRITER_H 1

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

struct KRMLayout
{
    size_t nvolumes = 0;
    size_t nvertices = 3;
    size_t npoints = 0;
    size_t ntimesteps = 0;

    enum Format { CLASSIC, OFFSET64, CDF5, NETCDF4 };
    Format format = CLASSIC;

    // Models write the time dimension as the record dimension.
    bool unlimitedTime = true;

    // Names of dimensions or variables to leave out of the file.
    std::set<std::string> omit;

    // Variable name -> dimension names, replacing its usual shape. Names
    // that are not one of the four dimensions come from extraDimensions.
    std::map<std::string, std::vector<std::string> > shapes;
    std::map<std::string, size_t> extraDimensions;

    // Text attributes: variable name -> attribute name -> value; the empty
    // variable name holds the global attributes. Attributes of a variable
    // that the layout leaves out are dropped with it.
    std::map<std::string, std::map<std::string, std::string> > attributes;
};

class KRMFileWriter
{
public:
    KRMFileWriter();
    ~KRMFileWriter();

    bool create(const std::string& path, const KRMLayout& layout);

    // Whole variables; the count must match the variable's shape.
    bool putFloats(const std::string& name, const std::vector<float>& values);
    bool putInts(const std::string& name, const std::vector<int>& values);

    // One row of "stage": npoints values for time step t.
    bool putStageRow(size_t t, const float* values);

    bool close();

    const std::string& getError() const { return _error; }

protected:
    bool fail(const std::string& what, int status);
    int varId(const std::string& name, size_t expectedCount);
    std::vector<size_t> shapeOf(int varid);

    int _ncid;
    bool _open;
    KRMLayout _layout;
    std::map<std::string, size_t> _lengths;
    std::string _error;
};

// A whole model in memory, for the tests and small tools.
struct KRMModel
{
    std::vector<float> x, y, z;
    std::vector<int> volumes;
    std::vector<float> time;
    std::vector<std::vector<float> > stage;
};

// The corners of a grid of nx by ny points (point p = j * nx + i): two
// triangles per cell, counter-clockwise seen from above.
std::vector<int> gridVolumes(int nx, int ny);

// Writes the model; the sizes that the layout leaves at 0 are taken from the
// model itself (x for the points, stage for the time steps).
bool writeKRMModel(const std::string& path, const KRMModel& model, KRMLayout layout = KRMLayout(),
                   std::string* error = 0);

#endif
