/*
 * Answers callback runs that ask for bed, stage and depth through the stored steps, at given
 * points or along a cut line. A run parses its parameters into Points, takes the shared mutex,
 * opens the file and indexes its triangles if that is still to be done, then fills the answer
 * arrays point by point through readSeries. The times, the file with its index and the mutex sit
 * in Shared, which a probe and the section made from it have in common. Answers are gathered in a
 * list of their own and reach the caller when the whole run has succeeded; a failed run adds one
 * error object instead.
 */
#include "KRMPointProbe.h"
#include "KRMMemory.h"
#include "KRMProbeFile.h"
#include "KRMReader.h"
#include "KRMSceneLayout.h"
#include "KRMSectionCut.h"
#include "KRMTriangleLocator.h"

#include <osg/Array>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <sstream>

namespace
{
    // The answer arrays of bed, stage, depth and speed start out filled with this, so a point
    // outside the mesh keeps it without being written.
    const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

    // Answer arrays of the stage and the depth: two doubles per point and
    // step (three with the speed).
    const size_t ANSWER_BYTES_PER_VALUE = 2 * sizeof(double);

    // Returns false so that run can hand the result straight back; the message is appended after
    // whatever the caller's list already holds.
    bool fail(osg::Parameters& out, const std::string& message)
    {
        osg::ref_ptr<osg::StringValueObject> error = new osg::StringValueObject(KRMScene::PROBE_ERROR, message);
        out.push_back(error.get());
        return false;
    }

    // The caller must put the result in a ref_ptr at once, as release gives the array up without a
    // reference. Until then the local ref_ptr frees it if assign runs out of memory.
    osg::DoubleArray* namedArray(const char* name, size_t size, double value)
    {
        osg::ref_ptr<osg::DoubleArray> array = new osg::DoubleArray;
        array->assign(size, value);
        array->setName(name);
        return array.release();
    }
}

// The points asked for: one pair of scalars, or two arrays.
struct KRMPointProbe::Points
{
    // Set by the form of the input, not by its length: arrays holding one point still get arrays
    // back, while two scalars get value objects for inside and bed.
    bool many = false;
    bool speed = false;
    std::vector<double> x, y;

    // A line's vertices: two arrays of 2 or more.
    bool readLine(osg::Parameters& in, std::string& message)
    {
        // The size is tested before indexing, and a null parameter casts to null, so too few, null
        // and wrongly typed parameters all end in the same message.
        const osg::DoubleArray* ax = in.size() >= 2 ? dynamic_cast<const osg::DoubleArray*>(in[0].get()) : 0;
        const osg::DoubleArray* ay = in.size() >= 2 ? dynamic_cast<const osg::DoubleArray*>(in[1].get()) : 0;
        if (!ax || !ay)
        {
            message = "the section takes two parameters, x and y, each an osg::DoubleArray of the line's vertices";
            return false;
        }
        if (ax->size() != ay->size())
        {
            message = "the arrays of x and y differ in length";
            return false;
        }
        if (ax->size() < 2)
        {
            message = "a section needs a line of 2 or more points";
            return false;
        }
        many = true;
        x.assign(ax->begin(), ax->end());
        y.assign(ay->begin(), ay->end());
        return checkFinite(message);
    }

    // Empty arrays pass: the probe then answers with the times and otherwise empty arrays.
    bool read(osg::Parameters& in, std::string& message)
    {
        if (in.size() < 2 || !in[0].valid() || !in[1].valid())
        {
            message = "the probe takes two parameters, x and y";
            return false;
        }
        // A third, named for it, asks for the speed as well.
        speed = in.size() > 2 && in[2].valid() && in[2]->getName() == KRMScene::PROBE_SPEED;
        // An array is no value object, so this tells the two forms apart. One number with one
        // array falls through to the casts below and is refused there.
        osg::ValueObject* vx = in[0]->asValueObject();
        osg::ValueObject* vy = in[1]->asValueObject();
        if (vx && vy)
        {
            double px = 0.0, py = 0.0;
            if (!vx->getScalarValue(px) || !vy->getScalarValue(py))
            {
                message = "x and y must be numbers";
                return false;
            }
            x.assign(1, px);
            y.assign(1, py);
            return checkFinite(message);
        }
        const osg::DoubleArray* ax = dynamic_cast<const osg::DoubleArray*>(in[0].get());
        const osg::DoubleArray* ay = dynamic_cast<const osg::DoubleArray*>(in[1].get());
        if (!ax || !ay)
        {
            message = "x and y must be two numbers (value objects) or two osg::DoubleArray";
            return false;
        }
        if (ax->size() != ay->size())
        {
            message = "the arrays of x and y differ in length";
            return false;
        }
        many = true;
        x.assign(ax->begin(), ax->end());
        y.assign(ay->begin(), ay->end());
        return checkFinite(message);
    }

    // Relies on x and y being equally long, which both readers have checked by then. The message
    // counts from zero: a NaN in the second point is reported as point 1.
    bool checkFinite(std::string& message) const
    {
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            {
                std::ostringstream problem;
                problem << "point " << i << " is not a pair of finite numbers";
                message = problem.str();
                return false;
            }
        }
        return true;
    }
};

// What the first probe builds: the file with its mesh, the triangles' index.
struct KRMPointProbe::Model
{
    Model(const std::string& path, const std::shared_ptr<KRMFileWatch>& watch, bool growing, size_t npoints,
          size_t nvolumes, size_t steps):
        file(path, watch, npoints, nvolumes, steps, growing), indexed(false) {}

    KRMProbeFile file;
    KRMTriangleLocator locator;
    // Kept apart from the file's state because open is called on each run, while the index is
    // built once per model.
    bool indexed;
};

// Made with new, not make_shared: its type tag is a unique symbol, and the
// library could no longer be unloaded.
struct KRMPointProbe::Shared
{
    // Held from the end of parsing until run returns. setSteps waits for it, so the number of
    // steps cannot change between sizing the answer arrays and filling them.
    std::mutex mutex;
    std::vector<double> times;
    std::unique_ptr<Model> model;
};

// The stage columns read last: neighbouring crossings of a section share
// corners, which are read once.
struct KRMPointProbe::Columns
{
    static const size_t KEPT = 8;
    // The steps in KEPT * steps is the parameter, which hides the member of that name; the member
    // is not set yet when values is built. At 1000 steps the eight columns take 64,000 bytes.
    explicit Columns(size_t steps): values(KEPT * steps), points(KEPT, -1), steps(steps), next(0) {}

    // The column of the point, read when it is not kept; false when
    // netCDF fails.
    bool get(KRMProbeFile& file, int point, const double** column, std::string& message)
    {
        for (size_t k = 0; k < KEPT; ++k)
        {
            if (points[k] != point) continue;
            *column = values.data() + k * steps;
            return true;
        }
        const size_t k = next;
        next = (next + 1) % KEPT;
        // The place is marked empty before the read, so that a read that fails halfway does not
        // leave a damaged column under its former point's number.
        points[k] = -1;
        if (!file.readStageSeries(point, values.data() + k * steps, message)) return false;
        points[k] = point;
        *column = values.data() + k * steps;
        return true;
    }

    // The columns lie end to end, column k starting at k * steps. readSeries also borrows the
    // first place for a face's series.
    std::vector<double> values;
    std::vector<int> points;
    size_t steps;
    size_t next;
};

// Has no path and no times, so a run with valid input ends in the error from prepare. cloneType
// makes such objects.
KRMPointProbe::KRMPointProbe(Method method):
    _growing(false),
    _npoints(0),
    _nvolumes(0),
    _method(method),
    _shared(std::shared_ptr<Shared>(new Shared))
{
    setName(method == SECTION_METHOD ? KRMScene::SECTION : KRMScene::PROBE);
}

// The file is opened at the first run, not here, so the path goes through getAbsolutePath now. The
// times are copied, and the caller's array may go afterwards.
KRMPointProbe::KRMPointProbe(const std::string& path, const std::shared_ptr<KRMFileWatch>& watch, bool growing,
                             size_t npoints, size_t nvolumes, const double* times, size_t steps):
    _path(getAbsolutePath(path)),
    _watch(watch),
    _growing(growing),
    _npoints(npoints),
    _nvolumes(nvolumes),
    _method(PROBE_METHOD),
    _shared(std::shared_ptr<Shared>(new Shared))
{
    _shared->times.assign(times, times + steps);
    setName(KRMScene::PROBE);
}

// osg::Object and osg::Callback are virtual bases, so this class has to pass other to them itself;
// left out, they would be default-constructed and the name would be lost.
KRMPointProbe::KRMPointProbe(const KRMPointProbe& other, const osg::CopyOp& copyop):
    osg::Object(other, copyop),
    osg::Callback(other, copyop),
    osg::CallbackObject(other, copyop),
    _path(other._path),
    _watch(other._watch),
    _growing(other._growing),
    _npoints(other._npoints),
    _nvolumes(other._nvolumes),
    _layoutChoice(other._layoutChoice),
    _method(other._method),
    _shared(std::shared_ptr<Shared>(new Shared))
{
    // Another thread may be replacing the times through setSteps, so they are copied under the
    // other object's lock. The model stays behind.
    std::lock_guard<std::mutex> lock(other._shared->mutex);
    _shared->times = other._shared->times;
}

// The copy arrives with a Shared and a name of its own, and both are replaced. From then on
// setSteps on either object reaches both, and whichever runs first builds the model for the two.
osg::ref_ptr<KRMPointProbe> KRMPointProbe::getSection() const
{
    osg::ref_ptr<KRMPointProbe> section = new KRMPointProbe(*this);
    section->_method = SECTION_METHOD;
    section->_shared = _shared;
    section->setName(KRMScene::SECTION);
    return section;
}

void KRMPointProbe::setSteps(const double* times, size_t steps)
{
    std::lock_guard<std::mutex> lock(_shared->mutex);
    _shared->times.assign(times, times + steps);
    // Without a model there is nothing to tell: prepare takes the count from the times when it
    // builds one.
    if (_shared->model) _shared->model->file.setNumberOfSteps(steps);
}

KRMPointProbe::~KRMPointProbe()
{
}

// Needs the shared mutex held. After a failed open the model stays, and the next run calls open on
// it again.
bool KRMPointProbe::prepare(std::string& message) const
{
    if (_path.empty())
    {
        message = "the probe has no model file";
        return false;
    }
    std::unique_ptr<Model>& model = _shared->model;
    if (!model)
    {
        model.reset(new Model(_path, _watch, _growing, _npoints, _nvolumes, _shared->times.size()));
        model->file.setLayoutChoice(_layoutChoice);
    }
    if (!model->file.open(message)) return false;
    if (!model->indexed)
    {
        // The coordinates and corners are there once open has succeeded. The flag is set last, so
        // a build that throws is not taken for a finished index.
        model->locator.build(model->file.getX(), model->file.getY(), model->file.getCorners(),
                             model->file.getNumberOfTriangles());
        model->indexed = true;
    }
    return true;
}

// Fills one point's stage and depth, a value per step, from the level of its face or else from its
// triangle's corners. With corners it is the depth that is averaged, and the stage is the point's
// bed plus that depth, so the stage cannot fall below the bed.
bool KRMPointProbe::readSeries(const KRMTriangleLocator::Location& where, double pointBed, Columns& columns,
                               double* pointStage, double* pointDepth, std::string& message) const
{
    KRMProbeFile& file = _shared->model->file;
    const size_t steps = _shared->times.size();
    const double* z = file.getBed();

    // Water given on faces: the face's own level over the point's bed.
    bool onFace = false;
    if (!file.readFaceSeries(where.triangle, columns.values.data(), onFace, message)) return false;
    if (onFace)
    {
        // The face's column took the first kept place.
        std::fill(columns.points.begin(), columns.points.end(), -1);
        for (size_t t = 0; t < steps; ++t)
        {
            // Over a bed of 11.9, a level of 12.4 gives depth 0.5 and stage 12.4; a level of 11.5
            // gives depth 0 and the bed as stage; a missing level gives depth 0 and a stage that
            // is not a number.
            const double level = columns.values[t];
            pointDepth[t] = std::isnan(level) ? 0.0 : std::max(0.0, level - pointBed);
            pointStage[t] = std::isnan(level) ? NOT_A_NUMBER : pointBed + pointDepth[t];
        }
        return true;
    }

    // A corner of no weight (the point on the opposite edge) is not read.
    const double* corner[3] = {0, 0, 0};
    bool used[3] = {false, false, false};
    for (int i = 0; i < 3; ++i)
    {
        used[i] = where.weights[i] > 0.0;
        if (used[i] && !columns.get(file, where.corners[i], &corner[i], message)) return false;
    }
    for (size_t t = 0; t < steps; ++t)
    {
        // A corner without a stage, or with one at or below the bed, is dry.
        double sum = 0.0;
        // Tells dry from unknown: one corner with a stage, even below its bed, makes the point's
        // stage known. With no stage at any corner in use, the depth is 0 and the stage is not a
        // number.
        bool known = false;
        for (int i = 0; i < 3; ++i)
        {
            if (!used[i]) continue;
            const double value = corner[i][t];
            if (std::isnan(value)) continue;
            known = true;
            const double cornerBed = z[where.corners[i]];
            if (value > cornerBed) sum += where.weights[i] * (value - cornerBed);
        }
        // Weights 0.5, 0.3 and 0.2, beds 10, 11 and 12 and stages 11, 11.5 and 11 give corner
        // depths 1, 0.5 and dry, so the depth is 0.5 + 0.15 = 0.65. Over the point's bed of 10.7
        // the stage is 11.35. The dry corner's weight still counts, which makes the depth taper
        // off towards it.
        pointDepth[t] = sum;
        pointStage[t] = known ? pointBed + sum : NOT_A_NUMBER;
    }
    return true;
}

// Runs under the mutex after prepare has succeeded. Appends to out at the end, once the reads have
// succeeded and the file is found to be the same run still.
bool KRMPointProbe::answer(const Points& points, osg::Parameters& out, std::string& message) const
{
    KRMProbeFile& file = _shared->model->file;
    const size_t steps = _shared->times.size();
    const size_t count = points.x.size();
    const size_t bytesPerValue = points.speed ? ANSWER_BYTES_PER_VALUE * 3 / 2 : ANSWER_BYTES_PER_VALUE;
    // Dividing the memory avoids a product that could overflow, and the tests for zero come first
    // because steps is a divisor. With 8,000,000 bytes free, 16 bytes a value and 1000 steps, 500
    // points pass and 501 are refused.
    if (count > 0 && steps > 0 && count > getAvailableMemory() / bytesPerValue / steps)
    {
        std::ostringstream problem;
        problem << "not enough memory for the series of " << count << " points";
        message = problem.str();
        return false;
    }

    osg::ref_ptr<osg::UByteArray> inside = new osg::UByteArray;
    inside->assign(count, 0);
    inside->setName(KRMScene::PROBE_INSIDE);
    osg::ref_ptr<osg::DoubleArray> bed = namedArray(KRMScene::PROBE_BED, count, NOT_A_NUMBER);
    // The series lie point after point: step t of point p is at p * steps + t, so with 3 steps
    // point 2 takes places 6 to 8.
    osg::ref_ptr<osg::DoubleArray> stage = namedArray(KRMScene::PROBE_STAGE, count * steps, NOT_A_NUMBER);
    osg::ref_ptr<osg::DoubleArray> depth = namedArray(KRMScene::PROBE_DEPTH, count * steps, NOT_A_NUMBER);
    osg::ref_ptr<osg::DoubleArray> speed =
        namedArray(KRMScene::PROBE_SPEED, points.speed ? count * steps : 0, NOT_A_NUMBER);

    // One point at a time: neighbouring points seldom share corners.
    Columns columns(steps);
    const double* z = file.getBed();
    for (size_t p = 0; p < count; ++p)
    {
        KRMTriangleLocator::Location where;
        if (!_shared->model->locator.locate(points.x[p], points.y[p], where)) continue;
        (*inside)[p] = 1;
        double pointBed = 0.0;
        for (int i = 0; i < 3; ++i) pointBed += where.weights[i] * z[where.corners[i]];
        (*bed)[p] = pointBed;
        if (points.speed &&
            !file.readSpeedSeries(where.triangle, where.corners, where.weights, speed->asVector().data() + p * steps,
                                  message))
            return false;
        if (!readSeries(where, pointBed, columns, stage->asVector().data() + p * steps,
                        depth->asVector().data() + p * steps, message))
            return false;
    }

    // Read while the file was written over: another run's numbers.
    if (!file.isStillTheRun(message)) return false;

    // A copy, since setSteps may replace the shared times as soon as the lock is let go.
    osg::ref_ptr<osg::DoubleArray> times = new osg::DoubleArray(_shared->times.begin(), _shared->times.end());
    times->setName(KRMScene::TIMES);
    if (points.many)
    {
        out.push_back(inside.get());
        out.push_back(times.get());
        out.push_back(bed.get());
        out.push_back(stage.get());
        out.push_back(depth.get());
        if (points.speed) out.push_back(speed.get());
        return true;
    }

    // One point: no series outside the mesh.
    const bool in = (*inside)[0] != 0;
    // The scalar form holds exactly one point, so index 0 exists. Outside the mesh the times still
    // go out, and the bed is not a number.
    out.push_back(new osg::BoolValueObject(KRMScene::PROBE_INSIDE, in));
    out.push_back(times.get());
    out.push_back(new osg::DoubleValueObject(KRMScene::PROBE_BED, (*bed)[0]));
    if (!in)
    {
        // The arrays are emptied but still pushed, so the parameters after them keep their
        // positions.
        stage->clear();
        depth->clear();
        speed->clear();
    }
    out.push_back(stage.get());
    out.push_back(depth.get());
    if (points.speed) out.push_back(speed.get());
    return true;
}

// Works like answer, but its points come from cutSection, so the arrays are sized by the points of
// the cut and not by the line's vertices.
bool KRMPointProbe::answerSection(const Points& line, osg::Parameters& out, std::string& message) const
{
    KRMProbeFile& file = _shared->model->file;
    const size_t steps = _shared->times.size();
    std::vector<KRMSectionPoint> cut;
    cutSection(_shared->model->locator, line.x.data(), line.y.data(), line.x.size(), cut);
    const size_t count = cut.size();
    if (count > 0 && steps > 0 && count > getAvailableMemory() / ANSWER_BYTES_PER_VALUE / steps)
    {
        std::ostringstream problem;
        problem << "not enough memory for the series of the section's " << count << " points";
        message = problem.str();
        return false;
    }

    osg::ref_ptr<osg::DoubleArray> chainage = namedArray(KRMScene::SECTION_CHAINAGE, count, 0.0);
    osg::ref_ptr<osg::DoubleArray> x = namedArray(KRMScene::SECTION_X, count, 0.0);
    osg::ref_ptr<osg::DoubleArray> y = namedArray(KRMScene::SECTION_Y, count, 0.0);
    osg::ref_ptr<osg::UByteArray> inside = new osg::UByteArray;
    inside->assign(count, 0);
    inside->setName(KRMScene::PROBE_INSIDE);
    osg::ref_ptr<osg::UByteArray> gap = new osg::UByteArray;
    gap->assign(count, 0);
    gap->setName(KRMScene::SECTION_GAP);
    osg::ref_ptr<osg::UIntArray> corners = new osg::UIntArray;
    // Three corners and three weights a point, at 3 * p + i. A point outside keeps zeros in both,
    // and zero is also a valid corner number, so inside has to be looked at first.
    corners->assign(3 * count, 0u);
    corners->setName(KRMScene::SECTION_CORNERS);
    osg::ref_ptr<osg::DoubleArray> weights = namedArray(KRMScene::SECTION_WEIGHTS, 3 * count, 0.0);
    osg::ref_ptr<osg::DoubleArray> bed = namedArray(KRMScene::PROBE_BED, count, NOT_A_NUMBER);
    osg::ref_ptr<osg::DoubleArray> stage = namedArray(KRMScene::PROBE_STAGE, count * steps, NOT_A_NUMBER);
    osg::ref_ptr<osg::DoubleArray> depth = namedArray(KRMScene::PROBE_DEPTH, count * steps, NOT_A_NUMBER);

    // Along the line: each crossing needs the two corners of its edge,
    // which the next crossing mostly shares.
    Columns columns(steps);
    const double* z = file.getBed();
    for (size_t p = 0; p < count; ++p)
    {
        const KRMSectionPoint& point = cut[p];
        (*chainage)[p] = point.chainage;
        (*x)[p] = point.x;
        (*y)[p] = point.y;
        (*gap)[p] = point.gapAfter ? 1 : 0;
        // Position, chainage and gap are already written here, so a point outside the mesh still
        // has its place along the line.
        if (!point.inside) continue;
        (*inside)[p] = 1;
        double pointBed = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            (*corners)[3 * p + i] = static_cast<unsigned int>(point.where.corners[i]);
            (*weights)[3 * p + i] = point.where.weights[i];
            pointBed += point.where.weights[i] * z[point.where.corners[i]];
        }
        (*bed)[p] = pointBed;
        if (!readSeries(point.where, pointBed, columns, stage->asVector().data() + p * steps,
                        depth->asVector().data() + p * steps, message))
            return false;
    }
    if (!file.isStillTheRun(message)) return false;

    osg::ref_ptr<osg::DoubleArray> times = new osg::DoubleArray(_shared->times.begin(), _shared->times.end());
    times->setName(KRMScene::TIMES);
    out.push_back(chainage.get());
    out.push_back(x.get());
    out.push_back(y.get());
    out.push_back(inside.get());
    out.push_back(gap.get());
    out.push_back(corners.get());
    out.push_back(weights.get());
    out.push_back(times.get());
    out.push_back(bed.get());
    out.push_back(stage.get());
    out.push_back(depth.get());
    return true;
}

// Parameters are checked before the lock is taken, so malformed input is refused without waiting
// for another run to finish.
bool KRMPointProbe::run(osg::Object* /*object*/, osg::Parameters& inputParameters,
                        osg::Parameters& outputParameters) const
{
    std::string message;
    Points points;
    const bool section = _method == SECTION_METHOD;
    if (!(section ? points.readLine(inputParameters, message) : points.read(inputParameters, message)))
        return fail(outputParameters, message);

    std::lock_guard<std::mutex> lock(_shared->mutex);
    // The library's arrays and our vectors throw when memory runs out: the
    // caller gets an answer that says so.
    osg::Parameters answers;
    // Filled in place of the caller's list, so that a failure or an exception partway leaves no
    // half answer there.
    bool answered = false;
    try
    {
        // The order matters: both answer methods use the model and its index, which exist only
        // once prepare has returned true.
        answered = prepare(message) &&
                   (section ? answerSection(points, answers, message) : answer(points, answers, message));
    }
    catch (const std::bad_alloc&)
    {
        // Memory may have run out in the middle of building the index, so the whole model goes,
        // which also gives its memory back. The next run starts again from the file.
        _shared->model.reset();
        message = _path + (section ? ": not enough memory for the section" : ": not enough memory to probe the model");
    }
    if (!answered) return fail(outputParameters, message);
    outputParameters.insert(outputParameters.end(), answers.begin(), answers.end());
    return true;
}

void addPointProbe(osg::Sequence* sequence, const std::string& path, const KRMReader& reader, size_t nvolumes)
{
    const size_t steps = reader.getNumberOfStoredTimesteps();
    osg::ref_ptr<KRMPointProbe> probe =
        new KRMPointProbe(path, reader.getFileWatch(), reader.isFollowed(), reader.getNumberOfPoints(), nvolumes,
                          reader.getTimeValues(), steps);
    // Has to come before getSection, which copies the choice: the section may be the first to run,
    // and prepare then uses the section's own copy to set up the shared file.
    probe->setLayoutChoice(reader.getLayoutChoice());
    sequence->getOrCreateUserDataContainer()->addUserObject(probe.get());
    sequence->getOrCreateUserDataContainer()->addUserObject(probe->getSection().get());
}
