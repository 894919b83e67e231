#include "KRMRowPass.h"

#include <algorithm>
#include <new>

KRMRowPass::KRMRowPass(const KRMReader& reader, unsigned int rows, const RowVisitor& visit,
                       const TurnWait& waitTurn, unsigned int threads, unsigned int batchRows):
    _reader(reader),
    _rows(rows),
    _visit(visit),
    _waitTurn(waitTurn),
    _threads(std::max(1u, threads)),
    _batchRows(std::max(1u, batchRows)),
    _cancelled(false),
    _rowsDone(0),
    _running(0),
    _finished(false),
    _ended(false)
{
}

KRMRowPass::~KRMRowPass()
{
    cancel();
    for (auto& worker : _workers) worker->join();
}

bool KRMRowPass::prepare()
{
    if (_prepared) return true;
    _next = _first;
    _rowsDone = _first;
    // No row to visit: finished as soon as it starts.
    if (_first >= _rows) _finished = true;
    try
    {
        _visited.assign(_rows > _first ? _rows - _first : 0, false);
        _taken.assign(_visited.size(), false);
        _workers.reserve(_threads);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Counted before any starts, so that none ends the pass while the
    // others are still to come (nor a row claimed before they start);
    // those that could not start are taken off.
    _running = _threads;
    _prepared = true;
    return true;
}

bool KRMRowPass::start()
{
    if (!prepare()) return false;
    unsigned int started = 0;
    for (unsigned int i = 0; i < _threads; ++i)
    {
        std::unique_ptr<KRMBackgroundWorker> worker(new (std::nothrow) KRMBackgroundWorker);
        if (!worker) break;
        if (!worker->start([this] { run(); })) break;
        _workers.push_back(std::move(worker));
        ++started;
    }
    const unsigned int missing = _threads - started;
    if (missing > 0)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _running -= missing;
        endIfDone();
    }
    return started > 0;
}

void KRMRowPass::run()
{
    visitRows();
    // The last thread out ends the pass, after any that finished it,
    // unless a row claimed is still to come.
    std::lock_guard<std::mutex> lock(_mutex);
    --_running;
    endIfDone();
}

void KRMRowPass::endIfDone()
{
    if (_running == 0 && _claimsOut == 0) _ended = true;
}

bool KRMRowPass::takeRows(unsigned int& first, unsigned int& count)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_cancelled || _next >= _rows) return false;
    first = _next;
    count = std::min(_batchRows, _rows - _next);
    _next += count;
    return true;
}

bool KRMRowPass::claimRow(unsigned int t)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_cancelled || _ended || t < _first || t >= _rows || _taken.empty() || _taken[t - _first]) return false;
    _taken[t - _first] = true;
    ++_claimsOut;
    return true;
}

void KRMRowPass::rowVisited(unsigned int t, bool visited)
{
    if (visited) markVisited(&t, 1);
    else _cancelled = true;
    std::lock_guard<std::mutex> lock(_mutex);
    --_claimsOut;
    endIfDone();
}

void KRMRowPass::markVisited(const unsigned int* steps, unsigned int count)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (unsigned int r = 0; r < count; ++r) _visited[steps[r] - _first] = true;
    unsigned int done = _rowsDone;
    while (done < _rows && _visited[done - _first]) ++done;
    _rowsDone = done;
    if (done == _rows) _finished = true;
}

void KRMRowPass::visitRows()
{
    std::unique_ptr<KRMFrameWorkspace[]> workspaces;
    std::vector<const float*> rows, faceRows;
    std::vector<unsigned int> steps;
    std::vector<std::string> messages;
    const bool faces = _reader.getNumberOfWaterFaces() > 0;
    try
    {
        workspaces.reset(new KRMFrameWorkspace[_batchRows]);
        rows.resize(_batchRows);
        faceRows.resize(_batchRows);
        steps.resize(_batchRows);
        messages.resize(_batchRows);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    for (unsigned int r = 0; r < _batchRows; ++r)
        if (!_reader.allocateWorkspace(workspaces[r], true)) return;
    unsigned int first = 0, count = 0;
    while (takeRows(first, count))
    {
        float fill = 0.0f;
        unsigned int held = 0;
        for (unsigned int r = 0; r < count; ++r)
        {
            // Rows taken and never visited leave the pass unfinished.
            if (_cancelled || !_waitTurn() || _cancelled)
            {
                _cancelled = true;
                return;
            }
            // Taken only now, after the wait: a step shown meanwhile reads
            // the row itself and hands it on.
            const unsigned int t = first + r;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                if (_taken[t - _first]) continue;
                _taken[t - _first] = true;
            }
            messages[held].clear();
            // The coding is the variable's: every row read has the same fill.
            float rowFill = 0.0f;
            steps[held] = t;
            rows[held] = _reader.readStageUndecoded(t, workspaces[held], messages[held], rowFill);
            faceRows[held] = rows[held] ? workspaces[held].getFaceRow() : 0;
            if (rows[held]) fill = rowFill;
            ++held;
        }
        if (held == 0) continue;
        try
        {
            _visit(steps.data(), held, rows.data(), fill, faces ? faceRows.data() : 0, messages.data());
        }
        catch (const std::bad_alloc&)
        {
            _cancelled = true;
            return;
        }
        markVisited(steps.data(), held);
    }
}
