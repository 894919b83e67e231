#ifndef KRM_ROW_PASS_H
#define KRM_ROW_PASS_H 1

#include "KRMBackgroundWorker.h"
#include "KRMReader.h"

#include <atomic>
#include <functional>

// One pass over every stage row of a model on a thread of its own, for what
// needs the whole run (the depth range of a scene whose steps are built as
// they are shown). The rows are read one at a time, each taking the netCDF
// lock for its own read only, and each only when waitTurn lets it: the
// scene's own steps come first. visit gets every row in order on the
// pass's thread: its decoded stage, or null when it could not be read, the
// faces' levels where the water lies on faces (else null), and the row's
// message, if it has one, for the caller to write.
class KRMRowPass
{
public:
    typedef std::function<void(unsigned int t, const float* stage, const float* faces, const std::string& message)>
        RowVisitor;
    // Waits until the pass may read a row; false to end the pass.
    typedef std::function<bool()> TurnWait;

    KRMRowPass(const KRMReader& reader, unsigned int rows, const RowVisitor& visit, const TurnWait& waitTurn);

    // Ends the pass after the row being read, if any, and waits for it.
    ~KRMRowPass();

    // Rows before this one are left out: a pass over the rows appended to a
    // followed file. Set before start.
    void setFirstRow(unsigned int first) { _first = first; }

    // False when no thread could be made: the pass then never runs.
    bool start();

    // Stops at the next row; the destructor waits.
    void cancel() { _cancelled = true; }

    unsigned int getRowsDone() const { return _rowsDone; }
    // Finished: every row visited. Ended: the thread is done, finished or
    // not (memory ran out, cancelled).
    bool isFinished() const { return _finished; }
    bool isEnded() const { return _ended; }

private:
    KRMRowPass(const KRMRowPass&) = delete;
    KRMRowPass& operator=(const KRMRowPass&) = delete;

    void run();
    void visitRows();

    const KRMReader& _reader;
    const unsigned int _rows;
    unsigned int _first = 0;
    RowVisitor _visit;
    TurnWait _waitTurn;
    KRMBackgroundWorker _worker;
    std::atomic<bool> _cancelled;
    std::atomic<unsigned int> _rowsDone;
    std::atomic<bool> _finished;
    std::atomic<bool> _ended;
};

#endif
