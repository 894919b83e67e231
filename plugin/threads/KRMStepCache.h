#ifndef KRM_STEP_CACHE_H
#define KRM_STEP_CACHE_H 1

#include "KRMReader.h"
#include "KRMStageFrame.h"

#include <osg/Array>

#include <condition_variable>
#include <deque>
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
// (waitTurn), so that the steps come first.
class KRMStepCache
{
public:
    typedef std::vector<std::pair<unsigned int, KRMStageFrame> > Frames;
    typedef std::vector<std::pair<unsigned int, std::string> > Messages;

    // The reader and the normals outlive the cache.
    KRMStepCache(const KRMReader& reader, const osg::Vec3Array& bedNormals, unsigned int steps,
                 unsigned int workers);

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

    // Step t no longer shows a frame of its own.
    void release(unsigned int t);

    // A frame built again (a followed file's step): kept only for a step
    // that shows or holds its old one (inGeode: its geode holds a frame).
    void place(unsigned int t, const KRMStageFrame& frame, bool inGeode);

    // Waits while steps are asked for or being built; false once stopped.
    bool waitTurn();

    unsigned int getStepsBuiltAhead() const;

private:
    KRMStepCache(const KRMStepCache&) = delete;
    KRMStepCache& operator=(const KRMStepCache&) = delete;

    enum StepState { IDLE, QUEUED, BUILDING, BUILT, SHOWN };

    void startWorkers(unsigned int workers);
    void work();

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
    // Steps being built; the pass reads while none is, and none is queued.
    unsigned int _building;

    // The update traversal's own: its frames may fail to allocate, and the
    // steps due are then built by the workers alone.
    KRMFrameWorkspace _workspace;
    std::vector<std::thread> _workers;
};

#endif
