#ifndef KRM_KRM_LAYOUT_H
#define KRM_KRM_LAYOUT_H 1

#include "KRMClassicLayout.h"
#include "KRMFileLayout.h"

// The layout of a .krm file (docs/FILE-FORMAT.md): the dimensions
// number_of_points, number_of_volumes, number_of_vertices and
// number_of_timesteps; x, y and the bed z per point, the corners of each
// triangle in volumes, time per step and the water surface in
// stage[time][points].
class KRMKrmLayout : public KRMFileLayout
{
public:
    // The dimensions, in the order the reader looks them up.
    static const char* const DIMENSIONS[4];

    // Reads the header of the file at path once; a file that is not
    // classic, or a header that cannot be followed, is described as whole.
    explicit KRMKrmLayout(const std::string& path);

    virtual const char* getName(Part part) const;
    virtual bool canBeFollowed() const { return _classic; }
    virtual size_t getCompleteWaterRows() const { return _completeWaterRows; }
    virtual size_t getBegunWaterRows() const { return _begunWaterRows; }
    virtual size_t getCompleteTimes() const { return _completeTimes; }
    virtual std::string getCutMeshPart() const { return _cutMeshPart; }
    virtual const KRMClassicLayout* getClassicHeader() const { return _classic ? &_header : 0; }

    virtual int readPointValues(int ncid, int varid, double* values) const;
    virtual int readTriangles(int ncid, int varid, int* corners) const;
    virtual int readWaterRow(int ncid, int varid, size_t step, size_t points, float* row, double* stored) const;
    virtual int readWaterSeries(int ncid, int varid, size_t point, size_t steps, float* plain,
                                double* stored) const;
    virtual int readTimes(int ncid, int varid, size_t first, size_t count, double* values) const;

protected:
    KRMClassicLayout _header;
    bool _classic;
    size_t _completeWaterRows;
    size_t _begunWaterRows;
    size_t _completeTimes;
    std::string _cutMeshPart;
};

#endif
