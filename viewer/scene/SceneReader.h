// The viewer's one reader of the model scenes the plug-in gives, as any
// program reads them through the scene contract (KRMSceneLayout.h), without
// linking the plug-in: the model roots, the origin, the step times, the
// series at a point, the bed's mesh, the whole-run maps and the wait for
// them. The viewer's
// rooms take the scene apart here and nowhere else.
#ifndef KRM_SCENE_READER_H
#define KRM_SCENE_READER_H 1

#include <osg/Array>
#include <osg/Group>
#include <osg/Node>
#include <osg/Sequence>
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

struct BedMesh
{
    osg::ref_ptr<osg::Vec3Array> vertices;   // the scene's coordinates
    std::vector<unsigned int> indices;       // three per triangle
    osg::Vec3d origin;
};

// The mesh's points and triangles, from the bed the scene draws; false when
// the root has no such bed or an index is out of its points.
bool readMesh(osg::Node* root, osg::ref_ptr<osg::Vec3Array>* vertices, std::vector<unsigned int>* indices);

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

#endif
