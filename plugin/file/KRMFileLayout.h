#ifndef KRM_FILE_LAYOUT_H
#define KRM_FILE_LAYOUT_H 1

#include <cstddef>
#include <memory>
#include <string>

class KRMClassicLayout;

// Where a model file keeps its mesh, its bed, its times and its water, and
// what one read of its header says of them: made once per open, before
// netCDF opens the file. The rest of the plug-in reads a file's steps
// through this alone, and only this room names the file's variables.
// KRMKrmLayout is the layout of a .krm file; another layout of mesh results
// is one more implementation. Every netCDF call is made under the netCDF
// lock, taken here.
class KRMFileLayout
{
public:
    // The parts of a model file, each a variable of its own.
    enum Part { POINT_X, POINT_Y, BED, TRIANGLES, TIME, WATER };

    // A row count that the file's format cannot cut: every row its header
    // claims is there.
    static constexpr size_t ALL_ROWS = static_cast<size_t>(-1);

    virtual ~KRMFileLayout() {}

    // The variable that holds a part, for the reader's lookups and its
    // messages.
    virtual const char* getName(Part part) const = 0;

    // Whether records appended while the file is open can be seen: only a
    // classic-format file's can.
    virtual bool canBeFollowed() const = 0;

    // The steps whose water lies wholly in the file, those whose water has
    // begun in it, and the times wholly in it (ALL_ROWS when the format
    // cannot tell).
    virtual size_t getCompleteWaterRows() const = 0;
    virtual size_t getBegunWaterRows() const = 0;
    virtual size_t getCompleteTimes() const = 0;

    // A part of the mesh that the file ends inside, or empty.
    virtual std::string getCutMeshPart() const = 0;

    // The classic header as read, for the checks of a file changed under
    // the reader; null when the file is not classic.
    virtual const KRMClassicLayout* getClassicHeader() const = 0;

    // Reads through a file netCDF opened (ncid, the caller's, who closes
    // it), from the part's variable id (varid): the values of x, y or the
    // bed at every point, as stored (the caller decodes them); the corners
    // of every triangle, counted from 0; one step's water for the
    // given points, as floats (row) or as stored doubles (stored, when
    // row is null); one point's water through steps from the first, float
    // or double as above; count times from first. netCDF's status.
    virtual int readPointValues(int ncid, int varid, double* values) const = 0;
    virtual int readTriangles(int ncid, int varid, int* corners) const = 0;
    virtual int readWaterRow(int ncid, int varid, size_t step, size_t points, float* row, double* stored) const = 0;
    virtual int readWaterSeries(int ncid, int varid, size_t point, size_t steps, float* plain,
                                double* stored) const = 0;
    virtual int readTimes(int ncid, int varid, size_t first, size_t count, double* values) const = 0;
};

// The layout of the file at path, its header read once (KRMFileLayout.cpp,
// where the layouts are told apart).
std::unique_ptr<KRMFileLayout> describeFileLayout(const std::string& path);

#endif
