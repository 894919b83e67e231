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

bool KRMRowPass::start()
{
    _next = _first;
    _rowsDone = _first;
    // No row to visit: finished as soon as it starts.
    if (_first >= _rows) _finished = true;
    try
    {
        _visited.assign(_rows > _first ? _rows - _first : 0, false);
        _workers.reserve(_threads);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Counted before any starts, so that none ends the pass while the
    // others are still to come; those that could not start are taken off.
    _running = _threads;
    unsigned int started = 0;
    for (unsigned int i = 0; i < _threads; ++i)
    {
        std::unique_ptr<KRMBackgroundWorker> worker(new (std::nothrow) KRMBackgroundWorker);
        if (!worker) break;
        if (!worker->start([this] { run(); })) break;
        _workers.push_back(std::move(worker));
        ++started;
    }
    if (started == 0) return false;
    const unsigned int missing = _threads - started;
    if (missing > 0 && (_running -= missing) == 0) _ended = true;
    return true;
}

void KRMRowPass::run()
{
    visitRows();
    // The last thread out ends the pass, after any that finished it.
    if (--_running == 0) _ended = true;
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

void KRMRowPass::markVisited(unsigned int first, unsigned int count)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (unsigned int t = first; t < first + count; ++t) _visited[t - _first] = true;
    unsigned int done = _rowsDone;
    while (done < _rows && _visited[done - _first]) ++done;
    _rowsDone = done;
    if (done == _rows) _finished = true;
}

void KRMRowPass::visitRows()
{
    std::unique_ptr<KRMFrameWorkspace[]> workspaces;
    std::vector<const float*> rows, faceRows;
    std::vector<std::string> messages;
    const bool faces = _reader.getNumberOfWaterFaces() > 0;
    try
    {
        workspaces.reset(new KRMFrameWorkspace[_batchRows]);
        rows.resize(_batchRows);
        faceRows.resize(_batchRows);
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
        for (unsigned int r = 0; r < count; ++r)
        {
            // Rows taken and never visited leave the pass unfinished.
            if (_cancelled || !_waitTurn() || _cancelled)
            {
                _cancelled = true;
                return;
            }
            messages[r].clear();
            // The coding is the variable's: every row read has the same fill.
            float rowFill = 0.0f;
            rows[r] = _reader.readStageUndecoded(first + r, workspaces[r], messages[r], rowFill);
            faceRows[r] = rows[r] ? workspaces[r].getFaceRow() : 0;
            if (rows[r]) fill = rowFill;
        }
        try
        {
            _visit(first, count, rows.data(), fill, faces ? faceRows.data() : 0, messages.data());
        }
        catch (const std::bad_alloc&)
        {
            _cancelled = true;
            return;
        }
        markVisited(first, count);
    }
}
