#include "KRMPointProbe.h"
#include "KRMMemory.h"
#include "KRMProbeFile.h"
#include "KRMReader.h"
#include "KRMSceneLayout.h"
#include "KRMTriangleLocator.h"

#include <osg/Array>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <cmath>
#include <limits>
#include <new>
#include <sstream>

namespace
{
    const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

    // Answer arrays of the stage and the depth: two doubles per point and
    // step (three with the speed).
    const size_t ANSWER_BYTES_PER_VALUE = 2 * sizeof(double);

    bool fail(osg::Parameters& out, const std::string& message)
    {
        osg::ref_ptr<osg::StringValueObject> error = new osg::StringValueObject(KRMScene::PROBE_ERROR, message);
        out.push_back(error.get());
        return false;
    }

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
    bool many = false;
    bool speed = false;
    std::vector<double> x, y;

    bool read(osg::Parameters& in, std::string& message)
    {
        if (in.size() < 2 || !in[0].valid() || !in[1].valid())
        {
            message = "the probe takes two parameters, x and y";
            return false;
        }
        // A third, named for it, asks for the speed as well.
        speed = in.size() > 2 && in[2].valid() && in[2]->getName() == KRMScene::PROBE_SPEED;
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
    bool indexed;
};

KRMPointProbe::KRMPointProbe():
    _growing(false),
    _npoints(0),
    _nvolumes(0)
{
    setName(KRMScene::PROBE);
}

KRMPointProbe::KRMPointProbe(const std::string& path, const std::shared_ptr<KRMFileWatch>& watch, bool growing,
                             size_t npoints, size_t nvolumes, const double* times, size_t steps):
    _path(getAbsolutePath(path)),
    _watch(watch),
    _growing(growing),
    _npoints(npoints),
    _nvolumes(nvolumes),
    _times(times, times + steps)
{
    setName(KRMScene::PROBE);
}

KRMPointProbe::KRMPointProbe(const KRMPointProbe& other, const osg::CopyOp& copyop):
    osg::Object(other, copyop),
    osg::Callback(other, copyop),
    osg::CallbackObject(other, copyop),
    _path(other._path),
    _watch(other._watch),
    _growing(other._growing),
    _npoints(other._npoints),
    _nvolumes(other._nvolumes),
    _layoutChoice(other._layoutChoice)
{
    std::lock_guard<std::mutex> lock(other._mutex);
    _times = other._times;
}

void KRMPointProbe::setSteps(const double* times, size_t steps)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _times.assign(times, times + steps);
    if (_model) _model->file.setNumberOfSteps(steps);
}

KRMPointProbe::~KRMPointProbe()
{
}

bool KRMPointProbe::prepare(std::string& message) const
{
    if (_path.empty())
    {
        message = "the probe has no model file";
        return false;
    }
    if (!_model)
    {
        _model.reset(new Model(_path, _watch, _growing, _npoints, _nvolumes, _times.size()));
        _model->file.setLayoutChoice(_layoutChoice);
    }
    if (!_model->file.open(message)) return false;
    if (!_model->indexed)
    {
        _model->locator.build(_model->file.getX(), _model->file.getY(), _model->file.getCorners(),
                              _model->file.getNumberOfTriangles());
        _model->indexed = true;
    }
    return true;
}

bool KRMPointProbe::answer(const Points& points, osg::Parameters& out, std::string& message) const
{
    KRMProbeFile& file = _model->file;
    const size_t steps = _times.size();
    const size_t count = points.x.size();
    const size_t bytesPerValue = points.speed ? ANSWER_BYTES_PER_VALUE * 3 / 2 : ANSWER_BYTES_PER_VALUE;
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
    osg::ref_ptr<osg::DoubleArray> stage = namedArray(KRMScene::PROBE_STAGE, count * steps, NOT_A_NUMBER);
    osg::ref_ptr<osg::DoubleArray> depth = namedArray(KRMScene::PROBE_DEPTH, count * steps, NOT_A_NUMBER);
    osg::ref_ptr<osg::DoubleArray> speed =
        namedArray(KRMScene::PROBE_SPEED, points.speed ? count * steps : 0, NOT_A_NUMBER);

    // One point at a time, its corners' columns read afresh: neighbouring
    // points seldom share them, and memory stays three columns.
    std::vector<double> columns(3 * steps);
    const double* z = file.getBed();
    for (size_t p = 0; p < count; ++p)
    {
        KRMTriangleLocator::Location where;
        if (!_model->locator.locate(points.x[p], points.y[p], where)) continue;
        (*inside)[p] = 1;
        double pointBed = 0.0;
        for (int i = 0; i < 3; ++i) pointBed += where.weights[i] * z[where.corners[i]];
        (*bed)[p] = pointBed;
        if (points.speed &&
            !file.readSpeedSeries(where.triangle, where.corners, where.weights, speed->asVector().data() + p * steps,
                                  message))
            return false;

        // Water given on faces: the face's own level over the point's bed.
        bool onFace = false;
        double* pointStage = stage->asVector().data() + p * steps;
        double* pointDepth = depth->asVector().data() + p * steps;
        if (!file.readFaceSeries(where.triangle, columns.data(), onFace, message)) return false;
        if (onFace)
        {
            for (size_t t = 0; t < steps; ++t)
            {
                const double level = columns[t];
                pointDepth[t] = std::isnan(level) ? 0.0 : std::max(0.0, level - pointBed);
                pointStage[t] = std::isnan(level) ? NOT_A_NUMBER : pointBed + pointDepth[t];
            }
            continue;
        }

        // A corner of no weight (the point on the opposite edge) is not read.
        for (int i = 0; i < 3; ++i)
        {
            if (where.weights[i] > 0.0 && !file.readStageSeries(where.corners[i], columns.data() + i * steps, message))
                return false;
        }
        for (size_t t = 0; t < steps; ++t)
        {
            // A corner without a stage, or with one at or below the bed, is dry.
            double sum = 0.0;
            bool known = false;
            for (int i = 0; i < 3; ++i)
            {
                if (!(where.weights[i] > 0.0)) continue;
                const double value = columns[i * steps + t];
                if (std::isnan(value)) continue;
                known = true;
                const double cornerBed = z[where.corners[i]];
                if (value > cornerBed) sum += where.weights[i] * (value - cornerBed);
            }
            pointDepth[t] = sum;
            pointStage[t] = known ? pointBed + sum : NOT_A_NUMBER;
        }
    }

    // Read while the file was written over: another run's numbers.
    if (!file.isStillTheRun(message)) return false;

    osg::ref_ptr<osg::DoubleArray> times = new osg::DoubleArray(_times.begin(), _times.end());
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
    out.push_back(new osg::BoolValueObject(KRMScene::PROBE_INSIDE, in));
    out.push_back(times.get());
    out.push_back(new osg::DoubleValueObject(KRMScene::PROBE_BED, (*bed)[0]));
    if (!in)
    {
        stage->clear();
        depth->clear();
        speed->clear();
    }
    out.push_back(stage.get());
    out.push_back(depth.get());
    if (points.speed) out.push_back(speed.get());
    return true;
}

bool KRMPointProbe::run(osg::Object* /*object*/, osg::Parameters& inputParameters,
                        osg::Parameters& outputParameters) const
{
    std::string message;
    Points points;
    if (!points.read(inputParameters, message)) return fail(outputParameters, message);

    std::lock_guard<std::mutex> lock(_mutex);
    // The library's arrays and our vectors throw when memory runs out: the
    // caller gets an answer that says so.
    osg::Parameters answers;
    bool answered = false;
    try
    {
        answered = prepare(message) && answer(points, answers, message);
    }
    catch (const std::bad_alloc&)
    {
        _model.reset();
        message = _path + ": not enough memory to probe the model";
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
    probe->setLayoutChoice(reader.getLayoutChoice());
    sequence->getOrCreateUserDataContainer()->addUserObject(probe.get());
}
