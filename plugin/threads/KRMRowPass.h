#ifndef KRM_ROW_PASS_H
#define KRM_ROW_PASS_H 1

#include "KRMBackgroundWorker.h"
#include "KRMReader.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One pass over every stage row of a model on threads of its own, for what
// needs the whole run (the depth range and the maps of a scene whose steps
// are built as they are shown). Each thread takes a few consecutive rows at
// a time, reads them one by one, each taking the netCDF lock for its own
// read only and each only when waitTurn lets it (the scene's own steps come
// first), and hands them to visit together, while the other threads read:
// the reads follow one another under the lock, the work on the rows does
// not wait for them. visit gets the rows as readStageUndecoded gives them
// (null for a row that could not be read, its message then saying why),
// with their steps, in no particular order and on several threads at once,
// with the faces' levels of each where the water lies on faces (else faces
// is null). A row someone else reads anyway (a step being shown) is theirs
// once they claim it: the pass skips it, and it counts as visited when they
// say they have done with it.
class KRMRowPass
{
public:
    typedef std::function<void(const unsigned int* steps, unsigned int count, const float* const* rows, float fill,
                               const float* const* faces, std::string* messages)> RowVisitor;
    // Waits until the pass may read a row; false to end the pass.
    typedef std::function<bool()> TurnWait;

    // threads: at most so many threads; batchRows: the rows each takes at a
    // time (each a row buffer).
    KRMRowPass(const KRMReader& reader, unsigned int rows, const RowVisitor& visit, const TurnWait& waitTurn,
               unsigned int threads = 1, unsigned int batchRows = 1);

    // Ends the pass after the rows being read, if any, and waits for it.
    ~KRMRowPass();

    // Rows before this one are left out: a pass over the rows appended to a
    // followed file. Set before start.
    void setFirstRow(unsigned int first) { _first = first; }

    // Its rows may be claimed from now on, before its threads start; false
    // when memory ran out. Once only; start prepares a pass not prepared.
    bool prepare();

    // False when no thread could be made: the pass then never runs, and
    // ends once the rows claimed are visited.
    bool start();

    // Stops at the next row; the destructor waits.
    void cancel() { _cancelled = true; }

    // Row t is the caller's to read and hand on: false when the pass has
    // it already (or it is none of the pass's rows, or the pass is over).
    // A row claimed is visited once the caller calls rowVisited; with
    // visited false (memory ran out) the pass is cancelled and ends.
    bool claimRow(unsigned int t);
    void rowVisited(unsigned int t, bool visited = true);

    // The rows visited, those before it every one.
    unsigned int getRowsDone() const { return _rowsDone; }
    // Finished: every row visited. Ended: the threads are done, and the rows
    // claimed visited, finished or not (memory ran out, cancelled).
    bool isFinished() const { return _finished; }
    bool isEnded() const { return _ended; }

private:
    KRMRowPass(const KRMRowPass&) = delete;
    KRMRowPass& operator=(const KRMRowPass&) = delete;

    void run();
    void visitRows();
    bool takeRows(unsigned int& first, unsigned int& count);
    void markVisited(const unsigned int* steps, unsigned int count);
    void endIfDone();

    const KRMReader& _reader;
    const unsigned int _rows;
    unsigned int _first = 0;
    RowVisitor _visit;
    TurnWait _waitTurn;
    const unsigned int _threads;
    const unsigned int _batchRows;
    std::vector<std::unique_ptr<KRMBackgroundWorker> > _workers;
    // The next row to take, which rows from _rowsDone on are visited, and
    // which are taken to be read (by the pass or by whoever claimed them).
    mutable std::mutex _mutex;
    unsigned int _next = 0;
    std::vector<bool> _visited;
    std::vector<bool> _taken;
    // Under _mutex: claimed rows not yet visited, and threads still running.
    unsigned int _claimsOut = 0;
    bool _prepared = false;
    std::atomic<bool> _cancelled;
    std::atomic<unsigned int> _rowsDone;
    std::atomic<unsigned int> _running;
    std::atomic<bool> _finished;
    std::atomic<bool> _ended;
};

#endif
