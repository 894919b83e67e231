#ifndef KRM_STEP_CACHE_H
#define KRM_STEP_CACHE_H 1

#include "KRMReader.h"
#include "KRMStageFrame.h"

#include <osg/Array>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The frames of a streamed scene's steps around the one shown: workers that
// build the steps asked for ahead, the frames built and not yet taken, and
// each step's state. The update traversal asks, takes and releases; the
// workers build arrays only. A pass over the rows waits its turn here
// (waitTurn), so that the steps' reads come first; it reads while their
// frames are built, and takes the rows they read (RowTaker) in place of
// reading them again.
class KRMStepCache
{
public:
    typedef std::vector<std::pair<unsigned int, KRMStageFrame> > Frames;
    typedef std::vector<std::pair<unsigned int, std::string> > Messages;

    // Who else takes the rows read for the steps: claim before step t's row
    // is read, true when the row, once read, goes to take (null when it
    // could not be read; faces: its faces' levels, or null), on the thread
    // that read it, after its frame is built.
    struct RowTaker
    {
        std::function<bool(unsigned int t)> claim;
        std::function<void(unsigned int t, const float* row, const float* faces)> take;
    };

    // The reader and the normals outlive the cache.
    KRMStepCache(const KRMReader& reader, const osg::Vec3Array& bedNormals, unsigned int steps,
                 unsigned int workers, const RowTaker& rowTaker = RowTaker());

    // Stops the workers and waits for them.
    ~KRMStepCache();

    // Lets the workers and the pass's waits go, and waits for the workers:
    // before a pass that waits its turn here is ended.
    void stop();

    // The steps known; the update traversal's, which alone changes them.
    size_t getNumberOfSteps() const { return _state.size(); }
    void resize(size_t steps);

    // The workers build the steps ahead, nearest first, in place of those
    // asked for before; the frames of steps not kept go, and what their
    // reads found out of the file comes back in leftBehind.
    void ask(const std::vector<unsigned int>& ahead, const std::vector<unsigned int>& kept, Messages& leftBehind);

    // The frames the workers have built, each step then shown.
    void takeReady(Frames& ready);

    // Step t's frame, built now when no worker has it: false when the step
    // is shown already or memory ran out. late: it was not built ahead.
    bool take(unsigned int t, KRMStageFrame& frame, bool& late);

    // The row take read for a due step goes to the row taker now, after
    // the step is shown, rather than before.
    void handOnTaken();

    // Step t no longer shows a frame of its own.
    void release(unsigned int t);

    // A frame built again (a followed file's step): kept only for a step
    // that shows or holds its old one (inGeode: its geode holds a frame).
    void place(unsigned int t, const KRMStageFrame& frame, bool inGeode);

    // Waits while a step's row is being read, or one is asked for and a
    // worker is free to read it; false once stopped.
    bool waitTurn();

    unsigned int getStepsBuiltAhead() const;

private:
    KRMStepCache(const KRMStepCache&) = delete;
    KRMStepCache& operator=(const KRMStepCache&) = delete;

    enum StepState { IDLE, QUEUED, BUILDING, BUILT, SHOWN };

    void startWorkers(unsigned int workers);
    void work();
    bool buildStep(unsigned int t, KRMFrameWorkspace& workspace, KRMStageFrame& frame, bool& handOnRow,
                   const float*& row);
    void handOn(unsigned int t, const float* row, KRMFrameWorkspace& workspace);

    const KRMReader& _reader;
    const osg::Vec3Array& _bedNormals;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _built;
    std::condition_variable _idle;
    std::vector<unsigned char> _state;
    std::deque<unsigned int> _queue;
    std::map<unsigned int, KRMStageFrame> _frames;
    bool _stopping;
    // Steps the workers built before they were due.
    unsigned int _stepsBuiltAhead;
    // Steps being built, those of them whose row is being read, and the
    // workers waiting for a step: the pass reads while no row is being read
    // and no step asked for has a worker free to read it.
    unsigned int _building;
    unsigned int _reading;
    unsigned int _idleWorkers;
    RowTaker _rowTaker;

    // The update traversal's own: its frames may fail to allocate, and the
    // steps due are then built by the workers alone.
    KRMFrameWorkspace _workspace;
    // The step whose row take read for the row taker, still to hand on.
    bool _takenRowHeld;
    const float* _takenRowValues;
    unsigned int _takenRow;
    std::vector<std::thread> _workers;
};

#endif
