#include "KRMStepCache.h"
#include "KRMNotify.h"

#include <algorithm>
#include <new>
#include <sstream>
#include <system_error>

namespace
{
    bool contains(const std::vector<unsigned int>& steps, unsigned int t)
    {
        return std::find(steps.begin(), steps.end(), t) != steps.end();
    }
}

KRMStepCache::KRMStepCache(const KRMReader& reader, const osg::Vec3Array& bedNormals, unsigned int steps,
                           unsigned int workers, const RowTaker& rowTaker):
    _reader(reader),
    _bedNormals(bedNormals),
    _state(steps, IDLE),
    _stopping(false),
    _stepsBuiltAhead(0),
    _building(0),
    _reading(0),
    _idleWorkers(0),
    _rowTaker(rowTaker),
    _takenRowHeld(false),
    _takenRowValues(0),
    _takenRow(0)
{
    // The update traversal's frames may fail to allocate: it then goes without.
    _reader.allocateWorkspace(_workspace);
    startWorkers(workers);
}

KRMStepCache::~KRMStepCache()
{
    stop();
}

void KRMStepCache::stop()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _idle.notify_all();
    for (std::thread& worker : _workers)
        if (worker.joinable()) worker.join();
}

void KRMStepCache::startWorkers(unsigned int workers)
{
    // Reserved first: a vector that failed to grow would drop running threads.
    _workers.reserve(workers);
    for (unsigned int i = 0; i < workers; ++i)
    {
        try
        {
            _workers.emplace_back(&KRMStepCache::work, this);
        }
        catch (const std::system_error&)
        {
            break;   // the steps are then built as they are due
        }
    }
}

void KRMStepCache::work()
{
    KRMFrameWorkspace workspace;
    if (!_reader.allocateWorkspace(workspace)) return;
    std::unique_lock<std::mutex> lock(_mutex);
    while (true)
    {
        ++_idleWorkers;
        _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
        --_idleWorkers;
        if (_stopping) return;
        unsigned int t = _queue.front();
        _queue.pop_front();
        _state[t] = BUILDING;
        ++_building;
        ++_reading;
        lock.unlock();

        KRMStageFrame frame;
        bool handOnRow = false;
        const float* row = 0;
        const bool built = buildStep(t, workspace, frame, handOnRow, row);   // else tried again when it is due
        // The frame first, then the row to the pass.
        lock.lock();
        if (built) _frames[t] = frame;
        _state[t] = built ? BUILT : IDLE;
        if (built) ++_stepsBuiltAhead;
        --_building;
        _built.notify_all();
        _idle.notify_all();
        if (handOnRow)
        {
            lock.unlock();
            handOn(t, row, workspace);
            lock.lock();
        }
    }
}

bool KRMStepCache::buildStep(unsigned int t, KRMFrameWorkspace& workspace, KRMStageFrame& frame, bool& handOnRow,
                             const float*& row)
{
    // Counted among the reads (_reading) by the caller: the pass waits
    // for the read, not for the frame.
    handOnRow = _rowTaker.claim && _rowTaker.claim(t);
    row = 0;
    bool read = true;
    try
    {
        frame.message.clear();
        row = _reader.readStage(t, workspace, frame.message);
    }
    catch (const std::bad_alloc&)
    {
        read = false;
        row = 0;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        --_reading;
    }
    _idle.notify_all();
    if (!read) return false;
    try
    {
        _reader.buildStageFrameFromRow(row, workspace, _bedNormals, frame);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

void KRMStepCache::handOn(unsigned int t, const float* row, KRMFrameWorkspace& workspace)
{
    // A row that could not be read goes as none: the pass counts it dry,
    // as it would have.
    _rowTaker.take(t, row, row ? workspace.getFaceRow() : 0);
}

void KRMStepCache::resize(size_t steps)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _state.resize(steps, IDLE);
}

void KRMStepCache::ask(const std::vector<unsigned int>& ahead, const std::vector<unsigned int>& kept,
                       Messages& leftBehind)
{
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
    _wake.notify_all();
    _idle.notify_all();
}

void KRMStepCache::takeReady(Frames& ready)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto& built : _frames)
    {
        ready.push_back(built);
        _state[built.first] = SHOWN;
    }
    _frames.clear();
}

bool KRMStepCache::take(unsigned int t, KRMStageFrame& frame, bool& late)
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
    bool built = _workspace.getRow() != 0;
    if (built) ++_reading;
    lock.unlock();
    // The workspace's row is read again here: the one held goes on first.
    handOnTaken();
    bool handOnRow = false;
    const float* row = 0;
    if (built) built = buildStep(t, _workspace, frame, handOnRow, row);
    lock.lock();
    if (handOnRow)
    {
        _takenRowHeld = true;
        _takenRow = t;
        _takenRowValues = row;
    }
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

void KRMStepCache::handOnTaken()
{
    // The update traversal's own, as take is.
    if (!_takenRowHeld) return;
    _takenRowHeld = false;
    handOn(_takenRow, _takenRowValues, _workspace);
}

void KRMStepCache::release(unsigned int t)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _state[t] = IDLE;
}

void KRMStepCache::place(unsigned int t, const KRMStageFrame& frame, bool inGeode)
{
    // Only a step that shows or holds its old row is given the new one; the
    // others read theirs when they are shown.
    std::lock_guard<std::mutex> lock(_mutex);
    if (t >= _state.size()) return;
    const bool held = _state[t] == SHOWN || _state[t] == BUILT || (_state[t] == IDLE && inGeode);
    if (!held) return;
    _frames[t] = frame;
    _state[t] = BUILT;
}

bool KRMStepCache::waitTurn()
{
    // The rows of steps due or asked for ahead are read first; their
    // frames are built while the pass reads.
    std::unique_lock<std::mutex> lock(_mutex);
    _idle.wait(lock, [this] { return _stopping || (_reading == 0 && (_queue.empty() || _idleWorkers == 0)); });
    return !_stopping;
}

unsigned int KRMStepCache::getStepsBuiltAhead() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _stepsBuiltAhead;
}
