#ifndef KRM_FILE_LAYOUT_H
#define KRM_FILE_LAYOUT_H 1

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// What a load asks of the layout: the variables chosen by name (the load
// options level= and bed=) over those the layout would find.
struct KRMLayoutChoice
{
    std::string level;
    std::string bed;
};

class KRMClassicLayout;
class KRMValueCoding;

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

    // Whether the layout finds the mesh's sizes and checks its variables
    // itself (prepareMesh), rather than by a .krm file's dimensions and
    // shapes. A layout of faces is: its triangles are made, not stored.
    virtual bool hasOwnMesh() const { return false; }

    // For a layout with its own mesh, through a file netCDF opened (the
    // caller's, who holds no lock): reads what the steps need once (the
    // faces split into triangles, the bed at the nodes, what a face's value
    // gives each node) and gives the sizes. Why the file cannot be read, in
    // one line, or empty; notes takes the lines worth saying on the way.
    virtual std::string prepareMesh(int ncid, size_t& points, size_t& triangles, size_t& steps,
                                    std::vector<std::string>& notes) const;

    // How the stored values of a part read through this layout are decoded
    // by the caller: by the variable's own attributes (KRMValueCoding::read)
    // for a .krm file; a layout that hands out values decoded, NaN where
    // missing, leaves the coding plain.
    virtual int readCoding(int ncid, int varid, Part part, KRMValueCoding& coding) const;

    // The variables the load chose by name, for whoever describes the file
    // again (the probe).
    virtual KRMLayoutChoice getChoice() const;

    // Where the water is given on faces: the face a triangle (as
    // readTriangles gives them) was made from, else -1; and that face's
    // water level through steps from the first, decoded, NaN where dry.
    // The probe takes a point's water from its face (netCDF's status).
    virtual long getTriangleFace(size_t triangle) const;
    virtual int readFaceSeries(int ncid, size_t face, size_t steps, double* levels) const;

    // The faces that have water of their own (0 where it lies on nodes),
    // the bed under each (its own, or the mean of its nodes'; NaN for a
    // face left out of the mesh), and one step's water as readWaterRow
    // reads it with, in faces (when not null), every face's level as a
    // float, NaN where dry: the one read gives both, for the faces' maps.
    virtual size_t getWaterFaces() const { return 0; }
    virtual void getFaceBed(float* bed) const;
    virtual int readWaterRowAndFaces(int ncid, int varid, size_t step, size_t points, float* row, double* stored,
                                     float* faces) const;

    // The water's speed through steps from the first at a point of a
    // triangle (its corners and their weights), from the file's velocity:
    // NaN where it gives none, as a .krm file never does (netCDF's status).
    virtual int readSpeedSeries(int ncid, size_t triangle, const int* corners, const double* weights, size_t steps,
                                double* speed) const;
};

// The layout of the file at path, its header read once (KRMFileLayout.cpp,
// where the layouts are told apart): a .krm file is always the KRM layout;
// another file is too when it has the KRM dimensions, else a UGRID or
// ADCIRC mesh (KRMUgridLayout).
std::unique_ptr<KRMFileLayout> describeFileLayout(const std::string& path,
                                                  const KRMLayoutChoice& choice = KRMLayoutChoice());

#endif
