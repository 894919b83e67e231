#include "KRMRowPass.h"

#include <new>

KRMRowPass::KRMRowPass(const KRMReader& reader, unsigned int rows, const RowVisitor& visit,
                       const TurnWait& waitTurn):
    _reader(reader),
    _rows(rows),
    _visit(visit),
    _waitTurn(waitTurn),
    _cancelled(false),
    _rowsDone(0),
    _finished(false),
    _ended(false)
{
}

KRMRowPass::~KRMRowPass()
{
    cancel();
    _worker.join();
}

bool KRMRowPass::start()
{
    return _worker.start([this] { run(); });
}

void KRMRowPass::run()
{
    visitRows();
    _ended = true;
}

void KRMRowPass::visitRows()
{
    KRMFrameWorkspace workspace;
    if (!_reader.allocateWorkspace(workspace)) return;
    for (unsigned int t = _first; t < _rows; ++t)
    {
        if (_cancelled || !_waitTurn() || _cancelled) return;
        std::string message;
        const float* stage = _reader.readStage(t, workspace, message);
        try
        {
            _visit(t, stage, stage ? workspace.getFaceRow() : 0, message);
        }
        catch (const std::bad_alloc&)
        {
            return;
        }
        _rowsDone = t + 1;
    }
    _finished = true;
}
