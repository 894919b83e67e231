#include "KRMStepStreamer.h"
#include "KRMDepthColouring.h"
#include "KRMNotify.h"
#include "KRMSceneLayout.h"
#include "KRMStepGeometry.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/UserDataContainer>
#include <osg/Uniform>
#include <osg/ValueObject>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sstream>
#include <system_error>

namespace
{
    // A sequence that changes by at most this many steps from one update to
    // the next is playing (faster than it is drawn); more is a jump.
    const int MAX_STRIDE = 8;

    bool contains(const std::vector<unsigned int>& steps, unsigned int t)
    {
        return std::find(steps.begin(), steps.end(), t) != steps.end();
    }
}

KRMStepStreamer::KRMStepStreamer(std::unique_ptr<KRMReader> reader, osg::Vec3Array* bedNormals,
                                 osg::FloatArray* bedHeights, unsigned int steps, unsigned int workers,
                                 double wetThreshold):
    _reader(std::move(reader)),
    _bedNormals(bedNormals),
    _bedHeights(bedHeights),
    _emptyGeometry(new osg::Geometry),
    _ahead(std::max(2u, workers + 1)),
    _state(steps, IDLE),
    _stopping(false),
    _stepsBuiltAhead(0),
    _building(0),
    _passDeepest(0.0f),
    _lastValue(-1),
    _direction(1),
    _stride(1),
    _stepsShown(0),
    _stepsBuiltLate(0),
    _mapsPublished(false),
    _passStarted(false),
    _rangeFinal(false),
    _passProgress(-1.0),
    _mapsProgress(0.0),
    _passRows(0),
    _passEnd(0),
    _following(false),
    _newestWhole(false),
    _newestStep(0),
    _stepsAdded(0),
    _addDelaySum(0.0),
    _addDelayMost(0.0)
{
    _maps.reset(new (std::nothrow) KRMRunMaps(_bedHeights->asVector().data(), _bedHeights->size(),
                                              _reader->getTimeValues(), steps, wetThreshold));
    if (_maps && !_maps->allocate())
    {
        _maps.reset();
        krmNotify(osg::WARN, "[KRM Loader]  not enough memory for the whole run's maps: the scene has none");
    }
    _emptyGeometry->setUseDisplayList(false);
    // The update traversal's frames may fail to allocate: it then goes without.
    _reader->allocateWorkspace(_workspace);
    startWorkers(workers);
}

KRMStepStreamer::~KRMStepStreamer()
{
    // Its looks read through the reader.
    _follow.reset();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _idle.notify_all();
    for (std::thread& worker : _workers) worker.join();
    // Before the reader goes: the pass ends after the row it is reading.
    _pass.reset();
    std::ostringstream summary;
    summary << "[KRM Loader]  streamed steps: " << _stepsShown << " shown, " << _stepsBuiltLate
            << " built while due, " << _stepsBuiltAhead << " built ahead";
    krmNotify(osg::INFO, summary.str());
    if (_stepsAdded > 0)
    {
        std::ostringstream added;
        added << "[KRM Loader]  followed steps: " << _stepsAdded << " added, "
              << 1000.0 * _addDelaySum / _stepsAdded << " ms after the look that found them on average, "
              << 1000.0 * _addDelayMost << " ms at most";
        krmNotify(osg::INFO, added.str());
    }
}

void KRMStepStreamer::startWorkers(unsigned int workers)
{
    // Reserved first: a vector that failed to grow would drop running threads.
    _workers.reserve(workers);
    for (unsigned int i = 0; i < workers; ++i)
    {
        try
        {
            _workers.emplace_back(&KRMStepStreamer::work, this);
        }
        catch (const std::system_error&)
        {
            break;   // the steps are then built as they are due
        }
    }
}

void KRMStepStreamer::work()
{
    KRMFrameWorkspace workspace;
    if (!_reader->allocateWorkspace(workspace)) return;
    std::unique_lock<std::mutex> lock(_mutex);
    while (true)
    {
        _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
        if (_stopping) return;
        unsigned int t = _queue.front();
        _queue.pop_front();
        _state[t] = BUILDING;
        ++_building;
        lock.unlock();

        KRMStageFrame frame;
        bool built = true;
        try
        {
            _reader->buildStageFrame(t, workspace, *_bedNormals, frame);
        }
        catch (const std::bad_alloc&)
        {
            built = false;   // tried again when it is due
        }

        lock.lock();
        if (built) _frames[t] = frame;
        _state[t] = built ? BUILT : IDLE;
        if (built) ++_stepsBuiltAhead;
        --_building;
        _built.notify_all();
        _idle.notify_all();
    }
}

void KRMStepStreamer::operator()(osg::Node* node, osg::NodeVisitor* nv)
{
    // The sequence picks the step to show in its own traversal.
    traverse(node, nv);
    osg::Sequence* sequence = dynamic_cast<osg::Sequence*>(node);
    if (sequence && _follow) followFile(*sequence);
    if (!sequence || sequence->getNumChildren() != _state.size()) return;
    int value = sequence->getValue();
    if (value < 0 || value >= static_cast<int>(_state.size())) return;
    if (value != _lastValue) ++_stepsShown;
    followDirection(value, static_cast<int>(_state.size()));
    update(*sequence, value, true);
    // After the first frame's step: the pass never comes before it.
    if (!_passStarted) startPass();
    followPass(*sequence);
}

void KRMStepStreamer::showFirstStep(osg::Sequence& sequence, unsigned int t)
{
    if (t >= _state.size()) return;
    _lastValue = static_cast<int>(t);
    showStep(sequence, t, false);
}

void KRMStepStreamer::followDirection(int value, int nsteps)
{
    if (_lastValue >= 0 && value != _lastValue)
    {
        int change = value - _lastValue;
        if (2 * std::abs(change) > nsteps) change += change > 0 ? -nsteps : nsteps;   // round the end
        // A small change is the playing speed; a larger one is a jump.
        if (change != 0 && std::abs(change) <= MAX_STRIDE)
        {
            _direction = change > 0 ? 1 : -1;
            _stride = std::abs(change);
        }
    }
    _lastValue = value;
}

void KRMStepStreamer::update(osg::Sequence& sequence, int value, bool due)
{
    const int nsteps = static_cast<int>(_state.size());
    std::vector<unsigned int> ahead;
    for (unsigned int i = 1; i <= _ahead && static_cast<int>(i) < nsteps; ++i)
    {
        int t = ((value + _direction * _stride * static_cast<int>(i)) % nsteps + nsteps) % nsteps;
        if (!contains(ahead, t) && t != value) ahead.push_back(t);
    }
    std::vector<unsigned int> kept = ahead;
    kept.push_back(value);
    kept.push_back(((value - _direction * _stride) % nsteps + nsteps) % nsteps);

    // The steps ahead, nearest first; the shown step is served here.
    std::vector<std::pair<unsigned int, std::string> > leftBehind;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (unsigned int t : _queue) _state[t] = IDLE;
        _queue.clear();
        for (unsigned int t : ahead)
        {
            if (_state[t] != IDLE) continue;
            _state[t] = QUEUED;
            _queue.push_back(t);
        }
        for (auto it = _frames.begin(); it != _frames.end();)
        {
            if (contains(kept, it->first)) { ++it; continue; }
            _state[it->first] = IDLE;
            // The frame goes, but not what its read found out about the file.
            if (!it->second.message.empty()) leftBehind.push_back(std::make_pair(it->first, it->second.message));
            it = _frames.erase(it);
        }
    }
    for (const auto& message : leftBehind) reportStep(message.first, message.second);
    _wake.notify_all();
    _idle.notify_all();

    showStep(sequence, value, due);

    // Steps built ahead go into their geodes: their buffers are made when
    // they are first drawn.
    std::vector<std::pair<unsigned int, KRMStageFrame> > ready;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto& built : _frames)
        {
            ready.push_back(built);
            _state[built.first] = SHOWN;
        }
        _frames.clear();
    }
    for (auto& built : ready)
    {
        reportStep(built.first, built.second.message);
        try
        {
            setStepGeometry(sequence, built.first, createStepGeometry(built.second, _bedHeights.get()));
        }
        catch (const std::bad_alloc&)
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _state[built.first] = IDLE;
        }
    }

    // Replaced geometries take their arrays and GL objects with them.
    for (unsigned int t : std::vector<unsigned int>(_shown))
    {
        if (contains(kept, t)) continue;
        setStepGeometry(sequence, t, _emptyGeometry.get());
        std::lock_guard<std::mutex> lock(_mutex);
        _state[t] = IDLE;
    }
}

void KRMStepStreamer::showStep(osg::Sequence& sequence, unsigned int t, bool due)
{
    KRMStageFrame frame;
    bool late = false;
    if (!takeFrame(t, frame, late)) return;
    if (late && due)
    {
        ++_stepsBuiltLate;
        std::ostringstream line;
        line << "[KRM Loader]  step " << t << " built while due";
        krmNotify(osg::INFO, line.str());
    }
    reportStep(t, frame.message);
    try
    {
        setStepGeometry(sequence, t, createStepGeometry(frame, _bedHeights.get()));
    }
    catch (const std::bad_alloc&)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _state[t] = IDLE;
        std::ostringstream line;
        line << "[KRM Loader]  not enough memory to show step " << t;
        krmNotify(osg::WARN, line.str());
    }
}

bool KRMStepStreamer::takeFrame(unsigned int t, KRMStageFrame& frame, bool& late)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (_state[t] == SHOWN) return false;
    if (_state[t] == QUEUED)
    {
        _queue.erase(std::find(_queue.begin(), _queue.end(), t));
        _state[t] = IDLE;
    }
    late = _state[t] != BUILT;
    _built.wait(lock, [&] { return _state[t] != BUILDING; });
    if (_state[t] == BUILT)
    {
        frame = _frames[t];
        _frames.erase(t);
        _state[t] = SHOWN;
        return true;
    }

    _state[t] = BUILDING;
    ++_building;
    lock.unlock();
    bool built = _workspace.getRow() != 0;
    try
    {
        if (built) _reader->buildStageFrame(t, _workspace, *_bedNormals, frame);
    }
    catch (const std::bad_alloc&)
    {
        built = false;
    }
    lock.lock();
    _state[t] = built ? SHOWN : IDLE;
    --_building;
    _idle.notify_all();
    if (!built)
    {
        std::ostringstream line;
        line << "[KRM Loader]  not enough memory to build step " << t;
        krmNotify(osg::WARN, line.str());
    }
    return built;
}

void KRMStepStreamer::reportOnce(const std::string& message)
{
    // A step built again after it was released says nothing new.
    if (message.empty() || !_reported.insert(message).second) return;
    krmNotify(osg::WARN, message);
}

void KRMStepStreamer::setStepGeometry(osg::Sequence& sequence, unsigned int t, osg::Geometry* geometry)
{
    osg::ref_ptr<osg::Geometry> held = geometry;
    osg::Geode* geode = sequence.getChild(t) ? sequence.getChild(t)->asGeode() : 0;
    if (!geode) return;
    if (geode->getNumDrawables() == 0)
    {
        geode->addDrawable(geometry);
    }
    else
    {
        // How a viewer has its bounds computed (a vertical scale) stays
        // with the step, whatever geometry holds it.
        osg::Drawable* replaced = geode->getDrawable(0);
        if (replaced != geometry && !geometry->getComputeBoundingBoxCallback())
            geometry->setComputeBoundingBoxCallback(replaced->getComputeBoundingBoxCallback());
        geode->setDrawable(0, geometry);
    }
    bool filled = geometry != _emptyGeometry.get();
    auto it = std::find(_shown.begin(), _shown.end(), t);
    if (filled && it == _shown.end()) _shown.push_back(t);
    if (!filled && it != _shown.end()) _shown.erase(it);
}

void KRMStepStreamer::startPass()
{
    _passStarted = true;
    _passEnd = getPassEnd();
    _pass.reset(new KRMRowPass(*_reader, _passEnd,
        [this](unsigned int t, const float* stage, const std::string& message) { visitPassRow(t, stage, message); },
        [this]() { return waitPassTurn(); }));
    _pass->setFirstRow(_passRows);
    if (!_pass->start()) _pass.reset();   // the range stays the sampled one
}

bool KRMStepStreamer::waitPassTurn()
{
    // Steps due or asked for ahead are read first.
    std::unique_lock<std::mutex> lock(_mutex);
    _idle.wait(lock, [this] { return _stopping || (_queue.empty() && _building == 0); });
    return !_stopping;
}

void KRMStepStreamer::visitPassRow(unsigned int t, const float* stage, const std::string& message)
{
    float deepest = _maps ? _maps->addRow(t, stage)
                   : stage ? getDeepestWater(stage, &_bedHeights->front(), _bedHeights->size()) : 0.0f;
    std::lock_guard<std::mutex> lock(_mutex);
    _passDeepest = std::max(_passDeepest, deepest);
    _passDepths.push_back(std::make_pair(t, deepest));
    if (!message.empty()) _passMessages.push_back(std::make_pair(t, message));
}

void KRMStepStreamer::followPass(osg::Sequence& sequence)
{
    if (_rangeFinal) return;
    // A range that can no longer change says so, for whoever waits for it.
    bool provisional = false;
    sequence.getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional);
    auto stop = [&]() {
        _rangeFinal = true;
        if (provisional) sequence.setUserValue(KRMScene::DEPTH_RANGE_STOPPED, true);
        _pass.reset();
    };
    if (!_pass) return stop();   // no thread for it
    // Asked first: the pass leaves its last row's depth and message before
    // it says it has finished. Ended before finished: a pass that finished
    // has said so when it ends.
    const bool finished = _pass->isFinished();
    const bool ended = _pass->isEnded();
    std::vector<std::pair<unsigned int, std::string> > messages;
    std::vector<std::pair<unsigned int, float> > depths;
    float deepest = 0.0f;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        messages.swap(_passMessages);
        depths.swap(_passDepths);
        deepest = _passDeepest;
    }
    for (const auto& message : messages) reportStep(message.first, message.second);
    osg::UserDataContainer* data = sequence.getUserDataContainer();
    osg::DoubleArray* stepDeepest =
        data ? dynamic_cast<osg::DoubleArray*>(data->getUserObject(KRMScene::STEP_DEEPEST)) : 0;
    for (const auto& depth : depths)
        if (stepDeepest && depth.first < stepDeepest->size()) (*stepDeepest)[depth.first] = depth.second;

    const double progress = _state.empty() ? 1.0 : static_cast<double>(_pass->getRowsDone()) / _state.size();
    // Below 1 until the maps are there; once there, a followed file's
    // are replaced as they grow.
    if (_maps && !_mapsPublished && !finished && progress != _mapsProgress)
    {
        _mapsProgress = progress;
        sequence.setUserValue(KRMScene::MAPS_PROGRESS, std::min(progress, 0.999));
    }
    // A range from every step already is not provisional to begin with.
    if (provisional && progress != _passProgress)
    {
        _passProgress = progress;
        sequence.setUserValue(KRMScene::DEPTH_RANGE_PROGRESS, progress);
    }
    if (!finished)
    {
        if (ended) stop();
        return;
    }
    _rangeFinal = true;
    osg::Uniform* range = sequence.getStateSet() ? sequence.getStateSet()->getUniform(KRMScene::DEPTH_RANGE) : 0;
    if (range) range->set(roundDepthRange(deepest));
    sequence.setUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, false);
    sequence.setUserValue(KRMScene::DEPTH_RANGE_PROGRESS, 1.0);
    _passRows = _passEnd;
    _pass.reset();
    if (_maps && !_maps->publish(sequence))
    {
        krmNotify(osg::WARN, "[KRM Loader]  not enough memory for the whole run's maps: the scene has none");
        _maps.reset();
    }
    _mapsPublished = _mapsPublished || _maps != nullptr;
    if (!_following) _maps.reset();
}
