#ifndef KRM_STEP_STREAMER_H
#define KRM_STEP_STREAMER_H 1

#include "KRMFollow.h"
#include "KRMReader.h"
#include "KRMRowPass.h"
#include "KRMRunMaps.h"
#include "KRMStageFrame.h"

#include <osg/Geometry>
#include <osg/NodeCallback>
#include <osg/Sequence>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The update callback of a sequence whose steps are built as they are shown.
// It owns the model's reader, so the file stays open while the scene lives
// and is closed with it. After the sequence has picked the step to show, the
// callback puts that step's geometry into its geode, building it at once if
// it is not ready, asks its workers for the steps ahead in the direction
// the sequence plays, and empties the geodes of the steps left behind. The
// scene graph is touched only here, in the update traversal; the workers
// build arrays. From the first update traversal on, a pass over every row
// takes the run's deepest water, reading only while no step is waiting to
// be built; when it ends, the depth colours' range becomes the one the full
// scene has, and the sequence's user values say it is no longer provisional.
// The same pass gathers the whole run's maps (KRMRunMaps), put on the
// sequence when it ends; until then the sequence's maps progress says how
// far it has got. A followed file's maps take in its appended rows and are
// put there again after each of their passes.
class KRMStepStreamer : public osg::NodeCallback
{
public:
    KRMStepStreamer(std::unique_ptr<KRMReader> reader, osg::Vec3Array* bedNormals, osg::FloatArray* bedHeights,
                    unsigned int steps, unsigned int workers, double wetThreshold);

    // What every step geode holds while its step is not built.
    osg::Geometry* getEmptyGeometry() { return _emptyGeometry.get(); }

    // Shows step t of the sequence now: the first step of a scene being
    // assembled. The workers start on the steps after it with the first
    // update traversal.
    void showFirstStep(osg::Sequence& sequence, unsigned int t);

    virtual void operator()(osg::Node* node, osg::NodeVisitor* nv);

    // Follows a file still being written (a reader made with follow): the
    // records appended join the sequence in the update traversals, looked
    // for secondsApart apart (KRMStepStreamerFollow.cpp). False when it
    // cannot: the scene then stays as it is.
    bool startFollowing(double secondsApart);

protected:
    virtual ~KRMStepStreamer();

private:
    enum StepState { IDLE, QUEUED, BUILDING, BUILT, SHOWN };

    void work();
    void startWorkers(unsigned int workers);
    void followDirection(int value, int nsteps);
    void update(osg::Sequence& sequence, int value, bool due);
    void showStep(osg::Sequence& sequence, unsigned int t, bool due);
    bool takeFrame(unsigned int t, KRMStageFrame& frame, bool& late);
    void reportOnce(const std::string& message);
    void setStepGeometry(osg::Sequence& sequence, unsigned int t, osg::Geometry* geometry);
    void startPass();
    bool waitPassTurn();
    void visitPassRow(unsigned int t, const float* stage, const std::string& message);
    void followPass(osg::Sequence& sequence);
    void reportStep(unsigned int t, const std::string& message);
    void markFollowed(osg::Sequence& sequence);
    void followFile(osg::Sequence& sequence);
    void noteNewest(const KRMFollow::News& item);
    void growSteps(osg::Sequence& sequence, const KRMReader::Records& records);
    void placeFrame(unsigned int t, const KRMStageFrame& frame);
    void extendPass(osg::Sequence& sequence);
    unsigned int getPassEnd() const;
    void dropMaps();

    std::unique_ptr<KRMReader> _reader;
    osg::ref_ptr<osg::Vec3Array> _bedNormals;
    osg::ref_ptr<osg::FloatArray> _bedHeights;
    osg::ref_ptr<osg::Geometry> _emptyGeometry;
    unsigned int _ahead;

    // Shared with the workers, under _mutex.
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _built;
    std::vector<unsigned char> _state;
    std::deque<unsigned int> _queue;
    std::map<unsigned int, KRMStageFrame> _frames;
    bool _stopping;
    // Steps the workers built before they were due.
    unsigned int _stepsBuiltAhead;
    // Steps being built; the pass reads while none is, and none is queued.
    unsigned int _building;
    std::condition_variable _idle;
    // The deepest water the pass has seen, and the messages of its rows
    // for the update traversal to write once.
    float _passDeepest;
    std::vector<std::pair<unsigned int, std::string> > _passMessages;
    // Each row's deepest water, for the sequence's per-step values.
    std::vector<std::pair<unsigned int, float> > _passDepths;

    // The update traversal's own.
    std::vector<std::thread> _workers;
    KRMFrameWorkspace _workspace;
    std::vector<unsigned int> _shown;
    // The messages written: each once, however often its step is built
    // again. A step may have more than one (cut short, then the file
    // written over, which is said once for all steps).
    std::set<std::string> _reported;
    int _lastValue;
    int _direction;
    int _stride;
    // Steps that came to be shown, and those built (or waited for) while
    // due, for the INFO line written when the scene goes.
    unsigned int _stepsShown;
    unsigned int _stepsBuiltLate;
    // Written by the pass alone, published by the update traversal once it
    // has ended, and kept for the next pass while the file is followed;
    // null when there was no memory for it.
    std::unique_ptr<KRMRunMaps> _maps;
    bool _mapsPublished;
    std::unique_ptr<KRMRowPass> _pass;
    bool _passStarted;
    bool _rangeFinal;
    double _passProgress;
    double _mapsProgress;
    // The rows the finished passes have read, from the first on, and the
    // end of the one under way.
    unsigned int _passRows;
    unsigned int _passEnd;

    // While the file is followed.
    std::unique_ptr<KRMFollow> _follow;
    bool _following;
    // The newest step's row has a value and came out the same at two looks
    // with nothing appended between: written, and the passes take it in.
    bool _newestWhole;
    KRMStageFrame _newestFrame;
    unsigned int _newestStep;
    // Steps added, and the seconds from the looks that found them to the
    // update traversals that added them, for the INFO line at the end.
    unsigned int _stepsAdded;
    double _addDelaySum;
    double _addDelayMost;
};

#endif
