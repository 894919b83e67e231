/*
 * Reads what a loaded scene holds: its model roots, its series at points and along lines, its
 * mesh, its steps' heights and its maps. Series come from named callbacks on a model's sequence,
 * which answer with a list of untyped objects, so the count, types and lengths are checked before
 * the values are copied out. Maps are arrays in the sequence's user data; waitForMaps runs update
 * traversals until they appear, and the map readers then look them up by name. The mesh comes from
 * the bed's geode, copied by readMesh or, where its form allows, viewed in place by viewMesh.
 */
#include "SceneReader.h"
#include "KRMSceneLayout.h"

#include <osg/FrameStamp>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgUtil/UpdateVisitor>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace
{
    // A streamed scene's pass that stops moving for this long has failed.
    const double MAPS_STALL_SECONDS = 60.0;

    // Fails on a null array, another type or another length, leaving values alone, so a caller can
    // try one type after another.
    template<class A>
    bool copyValues(osg::Array* array, size_t count, std::vector<double>* values)
    {
        A* typed = dynamic_cast<A*>(array);
        if (!typed || typed->size() != count) return false;
        values->assign(typed->begin(), typed->end());
        return true;
    }

    // Null for a list that is too short as well as for another type, so callers have one thing to
    // test.
    const osg::DoubleArray* doubles(const osg::Parameters& out, size_t i)
    {
        return i < out.size() ? dynamic_cast<const osg::DoubleArray*>(out[i].get()) : 0;
    }
}

std::vector<osg::Group*> findModelRoots(osg::Group* loaded)
{
    std::vector<osg::Group*> roots;
    // A loaded model root is the whole answer; its children are then not searched.
    if (KRMScene::getSequence(loaded))
    {
        roots.push_back(loaded);
        return roots;
    }
    // Only direct children are looked at. One that is no group comes through as null, and null as
    // loaded gives an empty list.
    for (unsigned int i = 0; loaded && i < loaded->getNumChildren(); ++i)
    {
        osg::Group* fileRoot = loaded->getChild(i)->asGroup();
        if (KRMScene::getSequence(fileRoot)) roots.push_back(fileRoot);
    }
    return roots;
}

osg::Vec3d getModelOrigin(osg::Group* modelRoot)
{
    // Starts at zero, which is also the answer for a root without an origin.
    osg::Vec3d origin;
    if (modelRoot) modelRoot->getUserValue(KRMScene::ORIGIN, origin);
    return origin;
}

const osg::DoubleArray* getStepTimes(const osg::Sequence* sequence)
{
    const osg::UserDataContainer* data = sequence ? sequence->getUserDataContainer() : 0;
    return data ? dynamic_cast<const osg::DoubleArray*>(data->getUserObject(KRMScene::TIMES)) : 0;
}

std::string getTimeUnits(const osg::Sequence* sequence)
{
    std::string units;
    if (sequence) sequence->getUserValue(KRMScene::TIME_UNITS, units);
    return units;
}

// False both for a series without speeds and for one whose speeds are all NaN or infinite.
bool ProbeSeries::hasSpeed() const
{
    for (double s : speed)
        if (std::isfinite(s)) return true;
    return false;
}

// The series is emptied first, so after a failure it holds at most the point and the time units.
// The error is written only on failure. A point outside the mesh is no failure: the call returns
// true with inside false and no values, so callers must look at inside too.
bool readProbeSeries(osg::Group* modelRoot, double x, double y, ProbeSeries* series, std::string* error,
                     bool withSpeed)
{
    *series = ProbeSeries();
    series->x = x;
    series->y = y;
    osg::Sequence* sequence = KRMScene::getSequence(modelRoot);
    if (!sequence)
    {
        *error = "the scene holds no model";
        return false;
    }
    osg::Parameters in, out;
    in.push_back(new osg::DoubleValueObject("x", x));
    in.push_back(new osg::DoubleValueObject("y", y));
    if (withSpeed) in.push_back(new osg::BoolValueObject(KRMScene::PROBE_SPEED, true));
    if (!osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out))
    {
        // A callback that refuses may give its reason as text in the first output; without one a
        // general message is used.
        const osg::StringValueObject* reason =
            out.empty() ? 0 : dynamic_cast<const osg::StringValueObject*>(out[0].get());
        *error = reason ? reason->getValue() : "the scene cannot be probed (it was not read from a model file)";
        return false;
    }
    // Five answers, and a sixth, the speed, from a probe that knows it.
    const bool answers = out.size() == 5 || out.size() == 6;
    // For any other number of answers these two stay null, and the check below turns the answer
    // down.
    const osg::BoolValueObject* inside = answers ? dynamic_cast<const osg::BoolValueObject*>(out[0].get()) : 0;
    const osg::DoubleValueObject* bed = answers ? dynamic_cast<const osg::DoubleValueObject*>(out[2].get()) : 0;
    const osg::DoubleArray* times = doubles(out, 1);
    const osg::DoubleArray* stage = doubles(out, 3);
    const osg::DoubleArray* depth = doubles(out, 4);
    // Null where the answer has five parts, which means the speed is not known.
    const osg::DoubleArray* speed = doubles(out, 5);
    // A sixth part that is not an array of doubles is an error, not a missing speed.
    if (!inside || !bed || !times || !stage || !depth || (out.size() == 6 && !speed))
    {
        *error = "the scene's probe gave an answer of another form";
        return false;
    }
    series->timeUnits = getTimeUnits(sequence);
    series->inside = inside->getValue();
    // Left before the lengths are compared, since no series is used for a point outside.
    if (!series->inside) return true;
    if (stage->size() != times->size() || depth->size() != times->size() ||
        (speed && speed->size() != times->size()))
    {
        *error = "the scene's probe gave series of different lengths";
        return false;
    }
    series->bed = bed->getValue();
    series->times.assign(times->begin(), times->end());
    series->stage.assign(stage->begin(), stage->end());
    series->depth.assign(depth->begin(), depth->end());
    if (speed) series->speed.assign(speed->begin(), speed->end());
    // The contract says so; a reader of ours never shows less than nothing.
    for (double& d : series->depth)
        if (!(d > 0.0)) d = 0.0;
    return true;
}

// Asks for many points in one call. Depths and speeds come back as one flat array with a value for
// each point at each step, so 3 points over 100 steps need 300 values.
bool readProbeField(osg::Group* modelRoot, const std::vector<double>& x, const std::vector<double>& y,
                    bool withSpeed, ProbeField* field, std::string* error)
{
    *field = ProbeField();
    osg::Sequence* sequence = KRMScene::getSequence(modelRoot);
    if (!sequence || x.size() != y.size())
    {
        *error = sequence ? "the points' coordinates do not pair up" : "the scene holds no model";
        return false;
    }
    osg::Parameters in, out;
    // Arrays in place of the two single numbers, under the same callback name, ask for a field.
    in.push_back(new osg::DoubleArray(x.begin(), x.end()));
    in.push_back(new osg::DoubleArray(y.begin(), y.end()));
    if (withSpeed) in.push_back(new osg::BoolValueObject(KRMScene::PROBE_SPEED, true));
    if (!osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out))
    {
        const osg::StringValueObject* reason =
            out.empty() ? 0 : dynamic_cast<const osg::StringValueObject*>(out[0].get());
        *error = reason ? reason->getValue() : "the scene cannot be probed (it was not read from a model file)";
        return false;
    }
    const osg::UByteArray* inside = out.size() >= 5 ? dynamic_cast<const osg::UByteArray*>(out[0].get()) : 0;
    const osg::DoubleArray* times = doubles(out, 1);
    const osg::DoubleArray* depth = doubles(out, 4);
    // A speed that was not asked for is ignored even if the answer has one.
    const osg::DoubleArray* speed = withSpeed ? doubles(out, 5) : 0;
    const size_t count = x.size();
    // Without times this is 0; the check below then fails on the missing array.
    const size_t steps = times ? times->size() : 0;
    if (!inside || !times || !depth || inside->size() != count || depth->size() != count * steps ||
        (speed && speed->size() != count * steps))
    {
        *error = "the scene's probe gave an answer of another form";
        return false;
    }
    field->steps = steps;
    field->inside.assign(inside->begin(), inside->end());
    field->depth.assign(depth->begin(), depth->end());
    // Written as a negation so that NaN becomes 0 along with negative depths.
    for (double& d : field->depth)
        if (!(d > 0.0)) d = 0.0;
    // Speeds that were asked for but not given become NaN, so the array has its full length either
    // way.
    if (speed) field->speed.assign(speed->begin(), speed->end());
    else if (withSpeed) field->speed.assign(count * steps, std::nan(""));
    return true;
}

// The number of points to ask for in one call, so that an answer's arrays stay near two million
// values each.
size_t getProbeFieldGroup(const osg::Sequence* sequence)
{
    const size_t MAX_POINTS = 2048, MAX_VALUES = size_t(1) << 21;
    const osg::DoubleArray* times = getStepTimes(sequence);
    // A scene without times counts as one step, which also keeps the division below from dividing
    // by 0.
    const size_t steps = times && !times->empty() ? times->size() : 1;
    // Up to 1024 steps the limit of 2048 points holds; 4096 steps allow 512. With more steps than
    // MAX_VALUES the division gives 0, hence the least of 1.
    return std::max<size_t>(1, std::min(MAX_POINTS, MAX_VALUES / steps));
}

// Gives one point per vertex, in the vertices' order and in the model's full coordinates. Each is
// drawn slightly into a triangle that uses the vertex, because a point exactly on a corner or on
// the mesh's edge could be found outside by rounding.
void getProbePointsAtVertices(const BedMesh& mesh, std::vector<double>* x, std::vector<double>* y)
{
    const osg::Vec3Array& vertices = *mesh.vertices;
    x->resize(vertices.size());
    y->resize(vertices.size());
    std::vector<bool> placed(vertices.size(), false);
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
    {
        const unsigned int* k = &mesh.indices[t];
        // Summed in doubles, as the small shift below could be lost in the vertices' floats.
        const osg::Vec3d middle = (osg::Vec3d(vertices[k[0]]) + osg::Vec3d(vertices[k[1]]) + osg::Vec3d(vertices[k[2]])) / 3.0;
        for (int c = 0; c < 3; ++c)
        {
            // The first triangle that uses a vertex decides which way its point is shifted.
            if (placed[k[c]]) continue;
            placed[k[c]] = true;
            // A thousandth of the way to the middle: a vertex at (0, 0) with the middle at (10, 5)
            // gives (0.01, 0.005).
            const osg::Vec3d point = osg::Vec3d(vertices[k[c]]) + (middle - osg::Vec3d(vertices[k[c]])) * 1e-3;
            (*x)[k[c]] = mesh.origin.x() + point.x();
            (*y)[k[c]] = mesh.origin.y() + point.y();
        }
    }
    // Vertices that no triangle uses keep their own place, so no entry is left unset.
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        if (placed[i]) continue;
        (*x)[i] = mesh.origin.x() + vertices[i].x();
        (*y)[i] = mesh.origin.y() + vertices[i].y();
    }
}

bool SectionSeries::touchesMesh() const
{
    for (bool in : inside)
        if (in) return true;
    return false;
}

// Cuts the model along a line through the sequence's section callback, which must answer with
// eleven arrays in a fixed order. The series is emptied first and filled only once types and
// lengths have passed, so a failure leaves it empty.
bool readSectionSeries(osg::Group* modelRoot, const std::vector<osg::Vec2d>& line, SectionSeries* series,
                       std::string* error)
{
    *series = SectionSeries();
    osg::Sequence* sequence = KRMScene::getSequence(modelRoot);
    if (!sequence)
    {
        *error = "the scene holds no model";
        return false;
    }
    osg::ref_ptr<osg::DoubleArray> xs = new osg::DoubleArray, ys = new osg::DoubleArray;
    for (const osg::Vec2d& point : line)
    {
        xs->push_back(point.x());
        ys->push_back(point.y());
    }
    osg::Parameters in, out;
    in.push_back(xs.get());
    in.push_back(ys.get());
    if (!osg::runNamedCallbackObjects(sequence, KRMScene::SECTION, in, out))
    {
        const osg::StringValueObject* reason =
            out.size() == 1 ? dynamic_cast<const osg::StringValueObject*>(out[0].get()) : 0;
        *error = reason ? reason->getValue() : "the scene cannot cut a section (it was not read from a model file)";
        return false;
    }
    const osg::DoubleArray* chainage = doubles(out, 0);
    const osg::DoubleArray* x = doubles(out, 1);
    const osg::DoubleArray* y = doubles(out, 2);
    const osg::UByteArray* inside = out.size() > 3 ? dynamic_cast<const osg::UByteArray*>(out[3].get()) : 0;
    const osg::UByteArray* gap = out.size() > 4 ? dynamic_cast<const osg::UByteArray*>(out[4].get()) : 0;
    const osg::UIntArray* corners = out.size() > 5 ? dynamic_cast<const osg::UIntArray*>(out[5].get()) : 0;
    const osg::DoubleArray* weights = doubles(out, 6);
    const osg::DoubleArray* times = doubles(out, 7);
    const osg::DoubleArray* bed = doubles(out, 8);
    const osg::DoubleArray* stage = doubles(out, 9);
    const osg::DoubleArray* depth = doubles(out, 10);
    // The count is checked as well as the pointers, so a longer answer is turned down too.
    if (out.size() != 11 || !chainage || !x || !y || !inside || !gap || !corners || !weights || !times || !bed ||
        !stage || !depth)
    {
        *error = "the scene's section gave an answer of another form";
        return false;
    }
    const size_t n = chainage->size(), steps = times->size();
    // Each of the n points has three corners and three weights, and a stage and a depth at each
    // step: 4 points over 10 steps need 12 corners, 12 weights, 40 stages and 40 depths.
    if (x->size() != n || y->size() != n || inside->size() != n || gap->size() != n || bed->size() != n ||
        corners->size() != 3 * n || weights->size() != 3 * n || stage->size() != n * steps ||
        depth->size() != n * steps)
    {
        *error = "the scene's section gave arrays of different lengths";
        return false;
    }
    series->chainage.assign(chainage->begin(), chainage->end());
    series->x.assign(x->begin(), x->end());
    series->y.assign(y->begin(), y->end());
    series->bed.assign(bed->begin(), bed->end());
    for (size_t p = 0; p < n; ++p)
    {
        // The flags come as bytes; any value but 0 is true.
        series->inside.push_back((*inside)[p] != 0);
        series->gapAfter.push_back((*gap)[p] != 0);
    }
    series->corners.assign(corners->begin(), corners->end());
    series->weights.assign(weights->begin(), weights->end());
    series->times.assign(times->begin(), times->end());
    series->stage.assign(stage->begin(), stage->end());
    series->depth.assign(depth->begin(), depth->end());
    // NaN fails the comparison too and becomes 0.
    for (double& d : series->depth)
        if (!(d > 0.0)) d = 0.0;
    series->timeUnits = getTimeUnits(sequence);
    return true;
}

namespace
{
    // Only a step's first drawable is looked at. Null for a step that is no geode, has no drawable
    // or has one that is no geometry.
    osg::Geometry* getStepGeometry(osg::Node* step)
    {
        osg::Geode* geode = step ? step->asGeode() : 0;
        return geode && geode->getNumDrawables() ? geode->getDrawable(0)->asGeometry() : 0;
    }

    // A compact step's stage, when it has one of its vertices' number.
    const osg::FloatArray* getCompactStage(const osg::Geometry* geometry)
    {
        // Two-dimensional vertices are what tells a compact step: the heights are then in a vertex
        // attribute of their own.
        const osg::Vec2Array* points = geometry ? dynamic_cast<const osg::Vec2Array*>(geometry->getVertexArray()) : 0;
        const osg::FloatArray* stage = points ? dynamic_cast<const osg::FloatArray*>(
                                                    geometry->getVertexAttribArray(KRMScene::STAGE_ATTRIBUTE))
                                              : 0;
        return stage && stage->size() == points->size() ? stage : 0;
    }
}

bool isStepBuilt(osg::Node* step)
{
    osg::Geode* geode = step ? step->asGeode() : 0;
    if (!geode || geode->getNumDrawables() == 0) return false;
    osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
    // A geometry without vertices is a step still to be filled. A drawable of another kind counts
    // as built once it is there.
    return !geometry || geometry->getVertexArray();
}

bool isCompactScene(const osg::Sequence* sequence)
{
    bool compact = false;
    // The value must be both present and true, so a scene without it is not compact.
    return sequence && sequence->getUserValue(KRMScene::COMPACT, compact) && compact;
}

size_t getMeshPointCount(osg::Node* modelRoot)
{
    osg::Geode* bed = KRMScene::getBedGeode(modelRoot);
    osg::Geometry* geometry = bed && bed->getNumDrawables() ? bed->getDrawable(0)->asGeometry() : 0;
    const osg::Array* vertices = geometry ? geometry->getVertexArray() : 0;
    // Counts elements whatever the array's type; 0 where there is no bed geometry.
    return vertices ? vertices->getNumElements() : 0;
}

// Takes the heights from the stage attribute of a compact step, or from the z of an ordinary
// step's vertices. Where the number of points differs from npoints it returns false and leaves
// heights alone.
bool readStepHeights(osg::Node* step, size_t npoints, std::vector<float>* heights)
{
    osg::Geometry* geometry = getStepGeometry(step);
    if (const osg::FloatArray* stage = getCompactStage(geometry))
    {
        if (stage->size() != npoints) return false;
        heights->assign(stage->begin(), stage->end());
        return true;
    }
    const osg::Vec3Array* surface = geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : 0;
    if (!surface || surface->size() != npoints) return false;
    heights->resize(npoints);
    for (size_t i = 0; i < npoints; ++i) (*heights)[i] = (*surface)[i].z();
    return true;
}

// An ordinary scene gives the sequence itself. A compact one has no heights in its vertices to
// intersect, so a separate surface is built for the step now shown. That surface is a snapshot
// outside the scene: after a change of step it has to be asked for again.
osg::ref_ptr<osg::Node> getPickableWater(osg::Sequence* sequence)
{
    if (!sequence) return 0;
    if (!isCompactScene(sequence)) return sequence;
    const int value = sequence->getValue();
    // The value is below 0 before a step is shown, and there is then no water to pick.
    if (value < 0 || static_cast<unsigned int>(value) >= sequence->getNumChildren()) return 0;
    osg::Geometry* geometry = getStepGeometry(sequence->getChild(static_cast<unsigned int>(value)));
    const osg::FloatArray* stage = getCompactStage(geometry);
    // A stage is returned only where the vertices are a Vec2Array, which is what allows the static
    // cast below.
    if (!stage) return 0;
    // The points at their stage, over the step's own triangles.
    const osg::Vec2Array& points = *static_cast<const osg::Vec2Array*>(geometry->getVertexArray());
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(points.size());
    for (size_t i = 0; i < points.size(); ++i) (*vertices)[i].set(points[i].x(), points[i].y(), (*stage)[i]);
    osg::ref_ptr<osg::Geometry> surface = new osg::Geometry;
    surface->setVertexArray(vertices.get());
    // The primitive sets are shared with the step, not copied, so they must not be changed through
    // this surface.
    for (unsigned int p = 0; p < geometry->getNumPrimitiveSets(); ++p)
        surface->addPrimitiveSet(geometry->getPrimitiveSet(p));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(surface.get());
    return geode;
}

// Null when there is no user data, no object of that name or one that is no array. The sequence
// itself must not be null.
osg::Array* findMapArray(osg::Sequence* sequence, const char* name)
{
    osg::UserDataContainer* container = sequence->getUserDataContainer();
    return container ? dynamic_cast<osg::Array*>(container->getUserObject(name)) : 0;
}

bool hasMaps(osg::Sequence* sequence, double* progress)
{
    // The arrival map stands for the whole set: the maps count as there once it is.
    const bool there = findMapArray(sequence, KRMScene::ARRIVAL_TIME) != 0;
    if (progress)
    {
        *progress = 0.0;
        // Where neither the maps nor a progress value is there, the progress stays 0.
        if (there) *progress = 1.0;
        else sequence->getUserValue(KRMScene::MAPS_PROGRESS, *progress);
    }
    return there;
}

// Blocks until the arrival map is there, running the update traversals itself. Returns false when
// the scene has no progress value, when the pass has ended without maps, or when the progress has
// stood still for MAPS_STALL_SECONDS.
bool waitForMaps(osg::Node* root, osg::Sequence* sequence)
{
    osg::ref_ptr<osgUtil::UpdateVisitor> update = new osgUtil::UpdateVisitor;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    update->setFrameStamp(stamp.get());
    // By default a sequence passes a visitor on to its active child alone; this reaches the others
    // as well.
    update->setTraversalMode(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);
    // Starts below any real progress, so that a first reading of 0 counts as a move.
    double progress = -1.0, time = 0.0;
    auto moved = std::chrono::steady_clock::now();
    for (unsigned int frame = 0; !findMapArray(sequence, KRMScene::ARRIVAL_TIME); ++frame)
    {
        double now = -1.0;
        if (!sequence->getUserValue(KRMScene::MAPS_PROGRESS, now)) return false;
        // Done, a traversal ago, without them: there are none to come.
        if (now >= 1.0 && frame > 0) return false;
        // Any change starts the wait afresh, so a slow pass may take far longer in all than the
        // stall limit.
        if (now != progress)
        {
            progress = now;
            moved = std::chrono::steady_clock::now();
        }
        else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - moved).count() > MAPS_STALL_SECONDS)
        {
            return false;
        }
        stamp->setFrameNumber(frame);
        stamp->setReferenceTime(time);
        stamp->setSimulationTime(time);
        // The scene's clock advances by a fixed amount per traversal, independent of the real time
        // that the stall check measures.
        time += 0.01;
        update->reset();
        root->accept(*update);
        // Without a pause the loop would keep a processor fully busy while it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Adds the corners to what indices already holds, so callers wanting the mesh alone must pass it
// empty. On false the vertices may be set and the corners partly added; neither should then be
// used.
bool readMesh(osg::Node* root, osg::ref_ptr<osg::Vec3Array>* vertices, std::vector<unsigned int>* indices)
{
    osg::Geode* bed = KRMScene::getBedGeode(root);
    osg::Geometry* geometry = bed && bed->getNumDrawables() ? bed->getDrawable(0)->asGeometry() : 0;
    *vertices = geometry ? dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray()) : 0;
    if (!vertices->valid()) return false;
    // Sized once: a vector grown by doubling holds its old and new copies
    // at once, half as much again as the mesh's indices.
    size_t count = indices->size();
    for (unsigned int p = 0; p < geometry->getNumPrimitiveSets(); ++p)
        if (geometry->getPrimitiveSet(p)->getMode() == GL_TRIANGLES) count += geometry->getPrimitiveSet(p)->getNumIndices();
    indices->reserve(count);
    for (unsigned int p = 0; p < geometry->getNumPrimitiveSets(); ++p)
    {
        const osg::PrimitiveSet* set = geometry->getPrimitiveSet(p);
        // The same test as in the count above, so that the space reserved matches what is added.
        if (set->getMode() != GL_TRIANGLES) continue;
        for (unsigned int i = 0; i < set->getNumIndices(); ++i)
        {
            unsigned int index = set->index(i);
            // Checked here so that users of the corners can look up vertices without a check of
            // their own.
            if (index >= (*vertices)->size()) return false;
            indices->push_back(index);
        }
    }
    return true;
}

// Views the corners in place when the bed has exactly one set of triangles and it stores unsigned
// ints; any other form is copied into the view by readMesh.
bool viewMesh(osg::Node* root, osg::ref_ptr<osg::Vec3Array>* vertices, MeshIndices* indices)
{
    osg::Geode* bed = KRMScene::getBedGeode(root);
    osg::Geometry* geometry = bed && bed->getNumDrawables() ? bed->getDrawable(0)->asGeometry() : 0;
    *vertices = geometry ? dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray()) : 0;
    if (!vertices->valid()) return false;
    const osg::DrawElementsUInt* only = 0;
    unsigned int sets = 0;
    for (unsigned int p = 0; p < geometry->getNumPrimitiveSets(); ++p)
    {
        const osg::PrimitiveSet* set = geometry->getPrimitiveSet(p);
        if (set->getMode() != GL_TRIANGLES) continue;
        ++sets;
        // Null for a set that stores its corners otherwise, such as 16-bit indices. With several
        // sets just the last is kept, which does no harm as they are copied anyway.
        only = dynamic_cast<const osg::DrawElementsUInt*>(set);
    }
    if (sets != 1 || !only)
    {
        std::vector<unsigned int> copied;
        // A bed without triangles comes this way too and gives an empty list and true.
        if (!readMesh(root, vertices, &copied)) return false;
        indices->take(std::move(copied));
        return true;
    }
    const size_t npoints = (*vertices)->size();
    // All corners are checked before the view is set, so a bad one leaves indices as it was.
    for (unsigned int index : *only)
        if (index >= npoints) return false;
    // front must not be called on an empty set, hence the null. The set itself is the holder that
    // keeps the corners alive.
    indices->view(only, only->empty() ? 0 : &only->front(), only->size());
    return true;
}

bool readBedMesh(osg::Node* root, BedMesh* mesh)
{
    // readMesh adds to the list, so a mesh used before has to be emptied. The origin goes back to
    // zero for a scene that has none.
    mesh->indices.clear();
    mesh->origin = osg::Vec3d();
    if (!readMesh(root, &mesh->vertices, &mesh->indices)) return false;
    root->getUserValue(KRMScene::ORIGIN, mesh->origin);
    return true;
}

// Copies a map stored as floats or as doubles. A missing map, another type or a length other than
// count gives false with values left alone.
bool readMapValues(osg::Sequence* sequence, const char* name, size_t count, std::vector<double>* values)
{
    osg::Array* array = findMapArray(sequence, name);
    return copyValues<osg::FloatArray>(array, count, values) || copyValues<osg::DoubleArray>(array, count, values);
}

// Copies nothing; the view holds a reference, so the array outlives its removal from the sequence.
bool viewMapValues(osg::Sequence* sequence, const char* name, size_t count, MapValues* values)
{
    return values->view(findMapArray(sequence, name), count);
}

// Links the triangles to the faces they were cut from: three corners and one face number per
// triangle, with the number of faces taken from the face arrival map. A quadrilateral and a
// triangle give 9 corners, the face numbers 0, 0, 1 and a count of 2.
bool readMeshFaces(osg::Sequence* sequence, size_t points, MeshFaces* faces)
{
    osg::UIntArray* triangles = dynamic_cast<osg::UIntArray*>(findMapArray(sequence, KRMScene::MESH_TRIANGLES));
    osg::UIntArray* ofTriangles = dynamic_cast<osg::UIntArray*>(findMapArray(sequence, KRMScene::TRIANGLE_FACES));
    osg::Array* arrival = findMapArray(sequence, KRMScene::FACE_ARRIVAL_TIME);
    if (!triangles || !ofTriangles || !arrival || triangles->size() != 3 * ofTriangles->size()) return false;
    const size_t count = arrival->getNumElements();
    for (unsigned int corner : *triangles)
        if (corner >= points) return false;
    for (unsigned int face : *ofTriangles)
        if (face >= count) return false;
    // Reached only after both ranges have been checked, so a failure leaves faces unchanged.
    faces->triangles.assign(triangles->begin(), triangles->end());
    faces->faces.assign(ofTriangles->begin(), ofTriangles->end());
    faces->count = count;
    return true;
}
