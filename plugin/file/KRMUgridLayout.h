#ifndef KRM_UGRID_LAYOUT_H
#define KRM_UGRID_LAYOUT_H 1

#include "KRMClassicLayout.h"
#include "KRMFileLayout.h"
#include "KRMFreshVector.h"
#include "KRMValueCoding.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The layout of a 2-D mesh of faces in netCDF (docs/FILE-FORMAT.md): a UGRID
// mesh topology variable, or the ADCIRC layout with or without one. Its
// variables are found by what their attributes say (cf_role, mesh,
// location, standard_name, positive), never by their order or their
// long_name. Faces are split into triangles, and values on faces are made
// node values, once, in prepareMesh; the parts then hand out node values
// decoded, NaN where missing or dry. The header is read at construction
// (KRMUgridLayout.cpp); the mesh and the steps in KRMUgridMesh.cpp.
class KRMUgridLayout : public KRMFileLayout
{
public:
    // From the header of an open file; the caller holds the netCDF lock.
    // classic: the file's classic header as read, or null when it is not
    // classic; a classic file can be followed, and tells its rows.
    KRMUgridLayout(int ncid, const KRMLayoutChoice& choice, const KRMClassicLayout* classic = 0);
    virtual ~KRMUgridLayout();

    // Why the file cannot be read, or empty; said by prepareMesh.
    const std::string& getProblem() const { return _problem; }
    bool isWaterOnFaces() const { return _waterOnFaces; }
    bool isWaterDepth() const { return _waterIsDepth; }
    bool isBedOnFaces() const { return _bedOnFaces; }
    int getStartIndex() const { return _startIndex; }

    virtual const char* getName(Part part) const { return _names[part].c_str(); }
    virtual bool canBeFollowed() const { return _classic; }
    virtual size_t getCompleteWaterRows() const { return _completeWaterRows; }
    virtual size_t getBegunWaterRows() const { return _begunWaterRows; }
    virtual size_t getCompleteTimes() const { return _completeTimes; }
    virtual std::string getCutMeshPart() const { return _cutMeshPart; }
    virtual const KRMClassicLayout* getClassicHeader() const { return _classic ? &_header : 0; }

    virtual bool hasOwnMesh() const { return true; }
    virtual KRMLayoutChoice getChoice() const { return _choice; }
    virtual long getTriangleFace(size_t triangle) const;
    virtual int readFaceSeries(int ncid, size_t face, size_t steps, double* levels) const;
    virtual size_t getWaterFaces() const { return _waterOnFaces ? _faces : 0; }
    virtual void getFaceBed(float* bed) const;
    virtual int readWaterRowAndFaces(int ncid, int varid, size_t step, size_t points, float* row, double* stored,
                                     float* faces) const;
    virtual int readSpeedSeries(int ncid, size_t triangle, const int* corners, const double* weights, size_t steps,
                                double* speed) const;
    virtual std::string prepareMesh(int ncid, size_t& points, size_t& triangles, size_t& steps,
                                    std::vector<std::string>& notes) const;
    // Plain: the parts are handed out decoded; but those read from the
    // file as they are stored (handsOutStored: the points and an upward bed
    // of a mesh of triangles taken as it is, the water of nodes as plain
    // floats) have their own coding, and the reader decodes them in its one
    // pass over them, as a .krm file's.
    virtual int readCoding(int ncid, int varid, Part part, KRMValueCoding& coding) const;

    virtual int readPointValues(int ncid, int varid, double* values) const;
    virtual int readTriangles(int ncid, int varid, int* corners) const;
    virtual int readWaterRow(int ncid, int varid, size_t step, size_t points, float* row, double* stored) const;
    virtual int readWaterSeries(int ncid, int varid, size_t point, size_t steps, float* plain,
                                double* stored) const;
    virtual int readTimes(int ncid, int varid, size_t first, size_t count, double* values) const;

    // The water of the faces at one step, decoded (NaN: dry), as levels;
    // the probe and the maps take a face's own value from here.
    int readFaceLevels(int ncid, size_t step, std::vector<double>& levels) const;

protected:
    struct Variable;
    void describe(int ncid, const KRMLayoutChoice& choice);
    std::string findMesh(const std::vector<Variable>& variables, const Variable*& mesh);
    std::string findTopology(int ncid, const std::vector<Variable>& variables, const Variable* mesh);
    std::string findValues(const std::vector<Variable>& variables, const Variable* mesh,
                           const KRMLayoutChoice& choice);
    std::string listNames(const std::vector<Variable>& variables) const;

    // Node values from face values: the area-weighted mean of the faces
    // around each node that have one (not NaN), NaN where none has.
    void facesToNodes(const double* faces, double* nodes) const;
    // A row of plain float levels on faces, NaN where missing or dry.
    int readFaceRow(int ncid, size_t step, float* levels) const;
    int readWaterRowValues(int ncid, int varid, size_t step, size_t points, float* row, double* stored,
                           float* faces) const;
    int readWaterSeriesValues(int ncid, int varid, size_t point, size_t steps, float* plain, double* stored) const;
    int readRow(int ncid, int varid, size_t step, size_t count, double* values, const KRMValueCoding& coding) const;
    std::string splitFaces(const KRMFreshVector<int>& corners) const;
    struct FaceSplit;
    void splitFaceRange(const KRMFreshVector<int>& corners, size_t first, size_t last, FaceSplit& split) const;
    // Takes the corners as the triangles when they are (and then empties them).
    bool copyTriangles(KRMFreshVector<int>& corners) const;
    // The same for values on faces: the faces are then the triangles, one
    // each, and their weights and the faces around each node come from them.
    bool takeFaceTriangles(KRMFreshVector<int>& corners) const;
    bool takeTriangles(KRMFreshVector<int>& corners) const;
    void weighFaceTriangles() const;
    void listNodeFaces() const;
    // The node lists of a mesh of triangles, made on a thread of their
    // own while the loader reads on; every user of them waits first.
    void listNodeFacesBeside() const;
    void waitNodeFaces() const;
    // Each face's nodes from 0, _maxCorners a face, -1 for an unused corner.
    const int* getFaceNodes() const { return _facesAreTriangles ? _triangles.data() : _faceNodes.data(); }
    size_t getTriangleFaceCount() const { return _facesAreTriangles ? _faces : _triangleFaces.size(); }
    // The bed at the nodes and at the faces, from the one the file gives.
    void spreadBed(KRMFreshVector<double>& bed) const;

    void readRows();
    bool handsOutStored(Part part) const;
    bool isPlainNodeWater() const { return !_waterOnFaces && !_waterIsDepth && _waterCoding.isPlainFloat(); }

    KRMLayoutChoice _choice;
    KRMClassicLayout _header;
    bool _classic;
    size_t _completeWaterRows;
    size_t _begunWaterRows;
    size_t _completeTimes;
    std::string _cutMeshPart;
    std::string _names[6];
    // The velocity, when the file gives it: x and y components, or the
    // speed alone (_speedName), on nodes or on faces.
    std::string _velocityNames[2];
    std::string _speedName;
    bool _velocityOnFaces;
    std::string _problem;
    mutable std::vector<std::string> _notes;
    std::string _faceDimension;
    bool _facesFirst;
    bool _waterOnFaces;
    bool _waterIsDepth;
    bool _bedOnFaces;
    double _bedSign;
    int _startIndex;
    bool _hasCornerFill;
    int _cornerFill;
    size_t _nodes;
    size_t _faces;
    size_t _maxCorners;
    size_t _steps;

    // Made once by prepareMesh, on the loader's thread, before any step is
    // read; read by every thread after.
    mutable KRMFreshVector<int> _triangles;
    mutable std::vector<int> _faceNodes;
    mutable std::vector<size_t> _triangleFaces;   // from 0, -1 for an unused corner
    mutable KRMFreshVector<double> _x, _y;
    // A mesh of triangles taken as it is keeps neither its points nor, but
    // for a depth, its bed: readPointValues reads them from the file.
    mutable bool _pointsInFile = false;
    // Faces of three nodes each, every one used: the faces are the
    // triangles, in their order, and neither _faceNodes nor _triangleFaces
    // is made.
    mutable bool _facesAreTriangles = false;
    mutable bool _bedInFile = false;
    mutable KRMFreshVector<double> _bedNodes;
    mutable KRMFreshVector<double> _bedFaces;
    // The faces around each node (their count fits: the corners do), and
    // each face's weight in its nodes' means: its area, or a little for
    // a face of none.
    mutable KRMFreshVector<uint32_t> _nodeFaceStart;
    mutable KRMFreshVector<uint32_t> _nodeFaces;
    mutable KRMFreshVector<double> _faceWeights;
    mutable std::thread _nodeFaceLister;
    mutable KRMFreshVector<uint32_t> _nodeFaceNext;   // the lister's next place of each node
    mutable std::mutex _nodeFaceListerMutex;
    mutable std::atomic<bool> _nodeFacesListing{false};
    mutable KRMValueCoding _xCoding, _yCoding, _bedCoding, _waterCoding;
    mutable int _xid, _yid, _bedid, _waterid;
    mutable int _velocityIds[2], _speedid;
    mutable KRMValueCoding _velocityCodings[2], _speedCoding;
    int readColumn(int ncid, int varid, const KRMValueCoding& coding, size_t index, size_t steps,
                   std::vector<double>& values) const;
};

#endif
