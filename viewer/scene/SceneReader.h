// The viewer's one reader of the model scenes the plug-in gives, as any
// program reads them through the scene contract (KRMSceneLayout.h), without
// linking the plug-in: the model roots, the origin, the step times, the
// series at a point, the bed's mesh, the whole-run maps and the wait for
// them. The viewer's
// rooms take the scene apart here and nowhere else.
#ifndef KRM_SCENE_READER_H
#define KRM_SCENE_READER_H 1

#include "SceneArrays.h"

#include <osg/Array>
#include <osg/Group>
#include <osg/Node>
#include <osg/Sequence>
#include <osg/Vec2d>
#include <osg/Vec3d>

#include <string>
#include <vector>

// The model roots in what the loader gives: the root itself when it has a
// model sequence, else those of its children that have one (the loader puts
// several files' roots in a group of its own), in file order.
std::vector<osg::Group*> findModelRoots(osg::Group* loaded);

// The root's origin: what is added to the scene's x and y for the file's.
osg::Vec3d getModelOrigin(osg::Group* modelRoot);

// The sequence's step times (KRMScene::TIMES), one per step it has times
// for; null when it carries none (or for no sequence).
const osg::DoubleArray* getStepTimes(const osg::Sequence* sequence);

// The units of those times; empty when the scene does not say.
std::string getTimeUnits(const osg::Sequence* sequence);

struct ProbeSeries
{
    // In the file's coordinates.
    double x = 0.0, y = 0.0;
    bool inside = false;
    double bed = 0.0;
    // One value per step: the model times, the stage (NaN where missing)
    // and the depth (0 there, never negative).
    std::vector<double> times, stage, depth;
    // The water's speed per step, in metres a second, NaN where the file
    // gives none; empty when the scene's probe does not answer it.
    std::vector<double> speed;
    std::string timeUnits;
    // Which of the loaded models answered, in file order.
    unsigned int model = 0;

    unsigned int getNumSteps() const { return static_cast<unsigned int>(depth.size()); }
    // Whether any step has a speed: the file has velocity there.
    bool hasSpeed() const;
};

// Asks the model, through its named probe method, for the series at the
// point (file coordinates), with the speed when asked (it costs a read of
// the velocity). False with the reason when the scene cannot answer; true
// otherwise, series->inside telling whether the point is in the mesh (else
// no series).
bool readProbeSeries(osg::Group* modelRoot, double x, double y, ProbeSeries* series, std::string* error,
                     bool withSpeed = false);

// The series at many points at once (file coordinates), through the same
// probe: for each point whether it lies in the mesh, and its depth (never
// negative) and, when asked, its speed (NaN where the file gives none) at
// every step, point after point (point p's step t at p * steps + t). False
// with the reason when the scene cannot answer.
struct ProbeField
{
    size_t steps = 0;
    std::vector<unsigned char> inside;
    std::vector<double> depth, speed;
};
bool readProbeField(osg::Group* modelRoot, const std::vector<double>& x, const std::vector<double>& y,
                    bool withSpeed, ProbeField* field, std::string* error);

// How many points to ask for at once: their series of every step held
// together stay within a few tens of megabytes.
size_t getProbeFieldGroup(const osg::Sequence* sequence);
// The water along a line, as the scene's named section method cuts it: a
// point per vertex and per crossing of a mesh edge, in order along it.
struct SectionSeries
{
    // Per point, in the file's coordinates: chainage, x, y; in the mesh or
    // not; the stretch to the next point outside the mesh (a gap); the bed
    // (NaN outside); the three corners and weights of its triangle.
    std::vector<double> chainage, x, y, bed;
    std::vector<bool> inside, gapAfter;
    std::vector<unsigned int> corners;
    std::vector<double> weights;
    // The model times, and point p's step t at p * steps + t: the stage
    // (NaN where missing) and the depth (0 there, never negative).
    std::vector<double> times, stage, depth;
    std::string timeUnits;

    size_t getNumPoints() const { return chainage.size(); }
    size_t getNumSteps() const { return times.size(); }
    // Whether any point lies in the mesh.
    bool touchesMesh() const;
};

// Asks the model, through its named section method, for the water along the
// line (file coordinates, 2 or more vertices); false with the reason when
// the scene cannot answer.
bool readSectionSeries(osg::Group* modelRoot, const std::vector<osg::Vec2d>& line, SectionSeries* series,
                       std::string* error);

struct BedMesh
{
    osg::ref_ptr<osg::Vec3Array> vertices;   // the scene's coordinates
    std::vector<unsigned int> indices;       // three per triangle
    osg::Vec3d origin;
};

// Where to probe for the values at the mesh's points (file coordinates):
// each a thousandth of the way from the point to the middle of a triangle
// it is a corner of, so that a point on the mesh's edge, whose coordinates
// the scene holds as floats, is found inside; a point of no triangle as it
// is.
void getProbePointsAtVertices(const BedMesh& mesh, std::vector<double>* x, std::vector<double>* y);

// The mesh's points and triangles, from the bed the scene draws; false when
// the root has no such bed or an index is out of its points.
bool readMesh(osg::Node* root, osg::ref_ptr<osg::Vec3Array>* vertices, std::vector<unsigned int>* indices);

// The same read in place: the bed's own index array viewed, not copied,
// when its triangles are one array of them (as the plug-in makes them);
// else copied as readMesh does.
bool viewMesh(osg::Node* root, osg::ref_ptr<osg::Vec3Array>* vertices, MeshIndices* indices);

// The bed's points and triangles of the model scene at root, with its
// origin; false when it is not laid out as a model scene or an index is
// past the points.
bool readBedMesh(osg::Node* root, BedMesh* mesh);

// Whether a step's geode holds its surface: a step of a streamed scene not
// built holds none, or a geometry without vertices.
bool isStepBuilt(osg::Node* step);

// Whether the sequence's steps are laid out compact (KRMSceneLayout.h).
bool isCompactScene(const osg::Sequence* sequence);

// The points of the model's mesh, those of the bed it draws; 0 without one.
size_t getMeshPointCount(osg::Node* modelRoot);

// The height of every point of a built step's surface, in the order of the
// bed's vertices (the water at its stage, a dry point at its bed), from the
// vertices of a default step or the stage of a compact one; false for a
// step not built, or one of another number of points.
bool readStepHeights(osg::Node* step, size_t npoints, std::vector<float>* heights);

// The water of the step shown, for a ray to meet: the sequence when its
// steps' vertices are the surface, else a geode of the shown step's surface
// made for the purpose; null when no step is shown.
osg::ref_ptr<osg::Node> getPickableWater(osg::Sequence* sequence);

// The map array of the name on the sequence; null while it is absent.
osg::Array* findMapArray(osg::Sequence* sequence, const char* name);

// Whether the sequence has its maps; progress, if given, the share of the
// pass that makes them (1 once they are there, 0 when it says nothing).
bool hasMaps(osg::Sequence* sequence, double* progress = 0);

// Update traversals of the root, as a viewer's frames, until the sequence
// has its maps; false when it has none coming (no progress value, or one
// of 1 without them: a scene that had no memory for them), or its pass
// has stopped.
bool waitForMaps(osg::Node* root, osg::Sequence* sequence);

// The map's values as doubles, one per point; false unless it has count.
bool readMapValues(osg::Sequence* sequence, const char* name, size_t count, std::vector<double>* values);

// The same viewed in place on the sequence, as doubles.
bool viewMapValues(osg::Sequence* sequence, const char* name, size_t count, MapValues* values);

// Where a model's water lies on faces: the mesh's triangles in the order
// the plug-in made them (three points each; the bed's drawable may hold
// them in another order), the face of each, and the count of faces (that
// of the faces' maps).
struct MeshFaces
{
    std::vector<unsigned int> triangles;
    std::vector<unsigned int> faces;
    size_t count = 0;
};

// The sequence's triangles and their faces (KRMScene::MESH_TRIANGLES and
// TRIANGLE_FACES), the count from its faces' arrival map; false when the
// scene has none of them (values on nodes, or no maps yet), or they do not
// fit points points and the map's faces.
bool readMeshFaces(osg::Sequence* sequence, size_t points, MeshFaces* faces);

#endif
