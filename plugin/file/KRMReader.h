#ifndef KRM_READER_H
#define KRM_READER_H 1

#include "KRMFileLayout.h"
#include "KRMFileWatch.h"
#include "KRMStageFrame.h"
#include "KRMValueCoding.h"

#include <osg/Array>
#include <osg/Vec3d>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Reads a KRM model file: the mesh and the bed at construction, one stage row
// per water-surface frame afterwards. The reader builds arrays, never nodes;
// it hands out plain pointers and leaves their ownership to whoever attaches
// them to a geometry. Its code: KRMReader.cpp (the model), KRMReaderChecks.cpp
// (what the file must hold), KRMReaderStages.cpp (the rows of the steps).
// Where the file keeps each part comes from its layout (KRMFileLayout),
// described once per open; the steps are read through it.
class KRMReader
{
public:
    // The sizes that decide the memory a load takes, as the file gives them:
    // the steps are those it holds, not those its header claims.
    struct Sizes
    {
        size_t points;
        size_t volumes;
        size_t steps;
        size_t waterFaces;   // the faces the water lies on, 0 for water on points
    };

    // Told the sizes once the dimensions are known and sound, before
    // anything is allocated for them: why a model of these sizes cannot
    // load, or empty. Where the caller decides how its scene holds the steps.
    class SizeCheck
    {
    public:
        virtual std::string checkSizes(const Sizes& sizes) = 0;

    protected:
        virtual ~SizeCheck() {}
    };

    // Without a size check, the scene of every step built at load must fit
    // in the memory available. With orient, every triangle that runs
    // clockwise seen from above is read as its counter-clockwise twin, for
    // the bed and every step (KRMWinding.h); without, they are counted and
    // a warning says so. follow: the file is still being written (a
    // classic-format one): it is opened shared, so that checkRecords sees
    // the records appended.
    KRMReader(const std::string& filename, SizeCheck* sizeCheck = 0, bool orient = false, bool follow = false);

    // The same with the file's layout already described (describeFileLayout),
    // so that its header is read once for the whole open.
    // Without bedNormals the bed has no normals (getBedslopeNormalArray
    // null), for a scene whose steps are never built.
    KRMReader(const std::string& filename, std::unique_ptr<KRMFileLayout> layout, SizeCheck* sizeCheck = 0,
              bool orient = false, bool follow = false, bool bedNormals = true);

    // What checkRecords found: the steps the file holds now, whole or being
    // written, and the times of steps first to steps - 1.
    struct Records
    {
        enum State { SAME, GREW, CUT, REPLACED, FAILED };
        State state;
        size_t steps;
        size_t first;
        std::vector<double> times;
        std::string message;   // for CUT, REPLACED and FAILED
    };

    // The file's watch, taken when it was opened: the one rule for whether
    // the path still names that file as it was (KRMFileWatch.h).
    const std::shared_ptr<KRMFileWatch>& getFileWatch() const { return _fileWatch; }
    bool isFollowed() const { return _follow; }
    // The variables the load chose by name (KRMFileLayout::getChoice).
    KRMLayoutChoice getLayoutChoice() const { return _layout ? _layout->getChoice() : KRMLayoutChoice(); }

    // Has netCDF read the header again (under the lock) and tells the
    // steps beyond known; the rows they hold become readable. Only for a
    // reader made with follow, on one thread at a time (KRMReaderFollow.cpp).
    void checkRecords(size_t known, Records& records);

    // Builds the water surface of one time step (see KRMReaderStages.cpp).
    virtual osg::Vec3Array* getStageVertexArray(unsigned int timestep);

    // The same frame into arrays of its own, with a caller's buffers: safe
    // on several threads at once, each with its own workspace, while the
    // reader lives. bedNormals is the bed's normal array. False when the
    // row could not be read and the frame is dry; the frame's message says
    // why, for the caller to report.
    bool buildStageFrame(unsigned int timestep, KRMFrameWorkspace& workspace,
                         const osg::Vec3Array& bedNormals, KRMStageFrame& frame) const;
    // The same in two: the row read by readStage into the workspace's row
    // (frame's message cleared first), then the frame built from it here
    // (row null: dry), so that a caller may let others read in between.
    bool buildStageFrameFromRow(const float* row, KRMFrameWorkspace& workspace, const osg::Vec3Array& bedNormals,
                                KRMStageFrame& frame) const;

    // The deepest water of one step, the largest stage above the bed, from
    // its stage row alone; 0 when it is dry or cannot be read (its message
    // is left to the step's frame).
    float getStepDepth(unsigned int timestep, KRMFrameWorkspace& workspace) const;

    // The decoded stage row of one step in the workspace's row, or null
    // when it cannot be read (message says why); safe as buildStageFrame is.
    const float* readStage(unsigned int timestep, KRMFrameWorkspace& workspace, std::string& message) const;

    // The same for a pass that decodes each value as it goes
    // (KRMRunMaps::addRows): where a value's one possible marker is a fill
    // value, the row as stored, with fill set to it (NaN when there is
    // none); a value equal to it or not finite is then missing, at the
    // point's bed. Else the decoded row, with fill NaN. A row whose every
    // value is missing is the caller's to tell (describeEmptyRow).
    const float* readStageUndecoded(unsigned int timestep, KRMFrameWorkspace& workspace, std::string& message,
                                    float& fill) const;
    // What a row whose every value is missing is reported with.
    std::string describeEmptyRow(unsigned int timestep) const;

    // From now on every frame is one of a compact scene over this mesh
    // (KRMCompactMesh.h); set before any frame is built.
    void setCompactMesh(KRMCompactMesh* compact) { _compact = compact; }

    // A workspace of this model's sizes for buildStageFrame; false when
    // memory runs out. Where the water lies on faces, buildStageFrame,
    // readStage and readStageUndecoded leave the faces' levels of the row in
    // its face row. rowsOnly: for readStage and readStageUndecoded alone,
    // without the buffer a frame's triangles need.
    bool allocateWorkspace(KRMFrameWorkspace& workspace, bool rowsOnly = false) const;

    // For a load that builds no frame: the reader's own copies of the
    // points' x and y and of the triangles go (the bed geometry has its
    // own); it still reads and decodes rows. A frame asked for afterwards
    // is empty, its message saying why.
    void releaseMesh();

    // The faces that have water of their own, 0 where it lies on nodes
    // (KRMFileLayout::getWaterFaces); for those, the bed under each face
    // and the face each mesh triangle (as the bed's indices give them at
    // load) was made from: new arrays, null without faces or memory.
    size_t getNumberOfWaterFaces() const { return _layout ? _layout->getWaterFaces() : 0; }
    osg::FloatArray* createFaceBedArray() const;
    osg::UIntArray* createTriangleFaceArray() const;

    virtual bool isValid() const { return _valid; }

    virtual osg::Vec3Array* getBedslopeVertexArray() { return _bedslopeVertices; }
    virtual osg::Vec3Array* getBedslopeNormalArray() { return _bedslopeNormals; }
    virtual osg::UIntArray* getBedslopeIndexArray() { return _bedslopeIndices; }
    // The mesh triangle that the bed, and every step, draws at each
    // position (KRMTriangleOrder.h); empty when they draw the mesh's order.
    const std::vector<uint32_t>& getDrawnTriangleOrder() const { return _drawnOrder; }

    virtual osg::Vec3Array* getStageNormalArray() { return _stageNormals; }
    virtual osg::UIntArray* getStageIndexArray() { return _stageIndices; }

    virtual float* getTime(unsigned int i) { return _ptime + i; }

    // The time of every step in double precision (getNumberOfStoredTimesteps()
    // values), and the time variable's "units" attribute (empty when it has
    // none or it is not text).
    const double* getTimeValues() const { return _ptimeValues; }
    const std::string& getTimeUnits() const { return _timeUnits; }

    // The file's coordinate system as well-known text, from a CF
    // grid_mapping variable; empty when it names none.
    const std::string& getCoordinateSystem() const { return _coordinateSystem; }
    // Its EPSG code, "EPSG:N", when the grid_mapping gives one; else empty.
    const std::string& getCoordinateCode() const { return _coordinateCode; }
    // The x variable's "units" attribute; empty when it has none.
    const std::string& getCoordinateUnits() const { return _coordinateUnits; }
    // Whether the file stores the part (TIME, BED or WATER) at a float's
    // precision or less.
    bool isStoredAsFloat(KRMFileLayout::Part part) const;

    virtual size_t getNumberOfPoints() const { return _npoints; }
    virtual size_t getNumberOfTimesteps() const { return _ntimesteps; }

    // The steps whose stage row begins inside the file and whose time lies
    // wholly in it: all of them but in a file cut short while it was being
    // written (or a header that claims more records than it holds). Only
    // these have a time (getTime, getTimeValues).
    size_t getNumberOfStoredTimesteps() const { return _storedStageRows; }

    // Subtracted from every x and y, so that projected coordinates keep
    // their precision in 32-bit vertices; z is always 0.
    const osg::Vec3d& getOrigin() const { return _origin; }

    virtual unsigned int getNumberOfBedslopeIndices() const;
    virtual unsigned int getNumberOfStageIndices() const;

    virtual ~KRMReader();

    // Reports and clears the statuses collected since the last check; true
    // when one of them was an error, in which case the file has been closed.
    bool checkNetcdfStatus();

protected:
    KRMReader(const KRMReader&) = delete;
    KRMReader& operator=(const KRMReader&) = delete;

    // Reads one stage row into row, _npoints values: decoded, with every
    // missing or infinite value at the point's bed. stored takes the raw
    // values of a stage that is not plain floats. False, with the message
    // set, when the row is not in the file or cannot be read; a row of
    // missing values only sets the message.
    // With leftFill, a row that needs the fill test alone is left as stored
    // (readStageUndecoded); a row of faces is always decoded.
    bool readStageRow(unsigned int timestep, float* row, double* stored, std::string& message,
                      float* faces = 0, float* leftFill = 0) const;
    bool allowsRow(unsigned int timestep, std::string& message) const;

    void readFile(SizeCheck* sizeCheck, bool orient);
    bool readModel(SizeCheck* sizeCheck);
    bool prepareOwnMesh();
    bool readCoordinates();
    bool readTimes();
    bool readCoordinate(int varid, const char* name, double* values);
    bool checkNamesFound(bool variables, const char* const* names, size_t count);
    std::string describeMissing(bool variables, const char* const* names, size_t count) const;
    bool checkDimensions();
    bool checkSizes(SizeCheck* sizeCheck);
    bool checkVariableShapes();
    bool allocateBuffers();
    bool checkCorners();
    void readLayout();
    bool checkComplete();
    void orientVolumes(bool turn);
    void buildBedslope();
    void refuse(const std::string& what);
    void closeFile();

    std::string* _filename;
    std::unique_ptr<KRMFileLayout> _layout;
    bool _valid;
    int _ncid;
    int _nvolumesid;
    int _nverticesid;
    int _npointsid;
    int _ntimestepsid;
    size_t _nvolumes;
    size_t _nvertices;
    size_t _npoints;
    size_t _ntimesteps;
    int _xid;
    int _yid;
    int _zid;
    int _volumesid;
    int _timeid;
    int _stageid;
    float* _px;
    float* _py;
    float* _pz;
    float* _ptime;
    int* _pvolumes;
    osg::Vec3Array* _bedslopeVertices;
    osg::Vec3Array* _bedslopeNormals;
    osg::Vec3Array* _stageVertices;
    osg::UIntArray* _bedslopeIndices;
    std::vector<uint32_t> _drawnOrder;
    osg::Vec3Array* _stageNormals;
    osg::UIntArray* _stageIndices;
    std::vector<int> _status;

    // True while _ncid names an open file, so that it is closed exactly once.
    bool _fileOpen;
    osg::ref_ptr<KRMCompactMesh> _compact;
    // The buffers of getStageVertexArray's frames, reused by every frame.
    KRMFrameWorkspace _workspace;
    // Stage rows that lie wholly in the file: netCDF reads the rest of a
    // classic file cut short as zeros, without an error.
    // Grows while the file is followed, read by every thread.
    std::atomic<size_t> _completeStageRows;
    size_t _storedStageRows;
    // Time values that lie wholly in the file.
    size_t _timeRows;
    // How stage values are stored.
    KRMValueCoding _stageCoding;
    osg::Vec3d _origin;
    double* _ptimeValues;
    std::string _timeUnits;
    std::string _coordinateSystem;
    std::string _coordinateCode;
    std::string _coordinateUnits;
    bool _timeFloat = false, _bedFloat = false, _stageFloat = false;
    // Whether the file is still the one opened when a row is read; shared
    // with the probe, which opens the file again later.
    std::shared_ptr<KRMFileWatch> _fileWatch;
    bool _follow;
    bool _withBedNormals;
};

#endif
