#ifndef KRM_STEP_STREAMER_H
#define KRM_STEP_STREAMER_H 1

#include "KRMFollow.h"
#include "KRMReader.h"
#include "KRMRunPass.h"
#include "KRMStageFrame.h"
#include "KRMStepCache.h"

#include <osg/Geometry>
#include <osg/NodeCallback>
#include <osg/Sequence>

#include <memory>
#include <set>
#include <string>
#include <vector>

// The update callback of a sequence whose steps are built as they are shown.
// It owns the model's reader, so the file stays open while the scene lives
// and is closed with it. After the sequence has picked the step to show, the
// callback puts that step's geometry into its geode, building it at once if
// it is not ready, asks the step cache (KRMStepCache) for the steps ahead
// in the direction the sequence plays, and empties the geodes of the steps
// left behind. The scene graph is touched only here, in the update
// traversal; the cache's workers build arrays. From the first update
// traversal on, a pass over every row (KRMRunPass) takes the run's deepest
// water, reading only while no step is waiting to be built; when it ends,
// the depth colours' range becomes the one the full scene has, and the
// sequence's user values say it is no longer provisional. The same pass
// gathers the whole run's maps (KRMRunMaps), put on the sequence when it
// ends; until then the sequence's maps progress says how far it has got. A
// followed file's maps take in its appended rows and are put there again
// after each of their passes.
class KRMStepStreamer : public osg::NodeCallback
{
public:
    // ahead: the steps built ahead of the one shown, below 0 for one more
    // than the workers (at least 2); rowPass false: no pass over the rows.
    KRMStepStreamer(std::unique_ptr<KRMReader> reader, osg::Vec3Array* bedNormals, osg::FloatArray* bedHeights,
                    unsigned int steps, unsigned int workers, double wetThreshold, int ahead = -1,
                    bool rowPass = true);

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
    void followDirection(int value, int nsteps);
    void update(osg::Sequence& sequence, int value, bool due);
    void showStep(osg::Sequence& sequence, unsigned int t, bool due);
    void reportOnce(const std::string& message);
    void setStepGeometry(osg::Sequence& sequence, unsigned int t, osg::Geometry* geometry);
    void startPass();
    void reportStep(unsigned int t, const std::string& message);
    void markFollowed(osg::Sequence& sequence);
    void followFile(osg::Sequence& sequence);
    void noteNewest(const KRMFollow::News& item);
    void growSteps(osg::Sequence& sequence, const KRMReader::Records& records);
    unsigned int getPassEnd() const;

    std::unique_ptr<KRMReader> _reader;
    osg::ref_ptr<osg::Vec3Array> _bedNormals;
    osg::ref_ptr<osg::FloatArray> _bedHeights;
    osg::ref_ptr<osg::Geometry> _emptyGeometry;
    unsigned int _ahead;

    // The passes over every row wait their turn in the cache: the cache
    // goes after them, the reader after both. Null without a row pass.
    std::unique_ptr<KRMRunPass> _runPass;
    std::unique_ptr<KRMStepCache> _cache;

    // The update traversal's own.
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
