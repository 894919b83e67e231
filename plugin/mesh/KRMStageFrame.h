#ifndef KRM_STAGE_FRAME_H
#define KRM_STAGE_FRAME_H 1

#include "KRMCompactMesh.h"

#include <osg/Array>
#include <osg/ref_ptr>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The arrays of one step's water surface, as a step geometry takes them:
// vertices, triangles and normals, or, for a compact scene, the stage of
// every point, the runs of the shared triangles that are drawn (pairs: the
// first index and the count of indices, in the bed's drawing order) and the
// mesh all steps share (compact).
struct KRMStageFrame
{
    osg::ref_ptr<osg::Vec3Array> vertices;
    osg::ref_ptr<osg::UIntArray> indices;
    osg::ref_ptr<osg::Vec3Array> normals;
    osg::ref_ptr<osg::FloatArray> stage;
    osg::ref_ptr<osg::UIntArray> runs;
    osg::ref_ptr<KRMCompactMesh> compact;
    // The deepest water of the step (stage above bed), 0 when it is dry.
    float deepest = 0.0f;
    // Why the frame is dry or has no stage value, or empty. Frames are
    // built on any thread, but the library's notification stream is one for
    // all, so the message is written by whoever takes the frame.
    std::string message;
};

// The largest stage above the bed over npoints points, 0 when all are dry.
float getDeepestWater(const float* stage, const float* bed, size_t npoints);

// The same of a row as stored (KRMReader::readStageUndecoded: a value equal
// to fill or not finite is missing, at the bed), and its missing values.
float getDeepestStoredWater(const float* stored, const float* bed, size_t npoints, float fill, size_t& missing);

// Writes the frame's message, if it has one, as a warning.
void reportFrameMessage(const KRMStageFrame& frame);

// The mesh a frame is built over: every point's x, y and bed height, and
// the three corners of every volume. A frame's triangles come in the order
// the bed draws them (KRMTriangleOrder.h): order[p] is the volume drawn at
// p, null for the mesh's own order; the bed's normals are in that order.
// With compact, frames of a compact scene.
struct KRMFrameMesh
{
    const float* x;
    const float* y;
    const float* bed;
    const int* corners;
    size_t npoints;
    size_t nvolumes;
    const uint32_t* order = nullptr;
    KRMCompactMesh* compact = nullptr;
};

// The frame of one decoded stage row (npoints values): every point at its
// stage, and the triangles that hold water and are not steep on both water
// and bed. A null stage gives a dry frame: the points at the bed and no
// triangles. keep takes a decision per drawn position; the message is left
// as it is. A compact frame keeps the same triangles as runs of the drawn
// order, with the stage in place of the vertices and no normals.
void buildFrameArrays(const KRMFrameMesh& mesh, const float* stage, const osg::Vec3Array& bedNormals,
                      unsigned char* keep, KRMStageFrame& frame);

// What building a frame writes besides the frame: a stage row, the raw
// values of a stage that is not plain floats, and the per-volume decisions.
// Reused from frame to frame; each thread that builds frames has its own.
class KRMFrameWorkspace
{
public:
    KRMFrameWorkspace() {}

    // False when memory runs out; stored is needed for packed stages only,
    // faces for a file whose water lies on its faces (their count).
    bool allocate(size_t npoints, size_t nvolumes, bool stored, size_t faces = 0);

    float* getRow() { return _row.get(); }
    // The faces' levels of the row read last; null without faces.
    float* getFaceRow() { return _faceRow.get(); }
    double* getStored() { return _stored.get(); }
    unsigned char* getKeep() { return _keep.get(); }

private:
    KRMFrameWorkspace(const KRMFrameWorkspace&) = delete;
    KRMFrameWorkspace& operator=(const KRMFrameWorkspace&) = delete;

    std::unique_ptr<float[]> _row;
    std::unique_ptr<double[]> _stored;
    std::unique_ptr<unsigned char[]> _keep;
    std::unique_ptr<float[]> _faceRow;
};

#endif
