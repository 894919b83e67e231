/*
 * Keeps the later models' sequences on the step that matches the first model's time. The
 * constructor works out, once, a table per follower from leader step to own step; install hangs a
 * callback on each follower's parent, and in every update traversal that callback has follow look
 * up the leader's current step and move the sequence if needed. An empty table means that a model
 * is not locked, which the methods check for. The tables are not rebuilt when steps or times
 * change later.
 */
#include "TimeLock.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"
#include "ModelReading.h"
#include "ModelTime.h"

#include <osg/Array>
#include <osg/NodeCallback>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/FileNameUtils>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
    class FollowCallback : public osg::NodeCallback
    {
    public:
        FollowCallback(TimeLock* lock, unsigned int model): _lock(lock), _model(model) {}

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            // Before the traversal, so that the sequence below already has its step when this same
            // update reaches it.
            _lock->follow(_model);
            traverse(node, nv);
        }

    private:
        // The lock is the scene's through these callbacks; it points at
        // the sequences only.
        osg::ref_ptr<TimeLock> _lock;
        unsigned int _model;
    };

    // One time per step, or null.
    const osg::DoubleArray* stepTimes(osg::Sequence* sequence)
    {
        const osg::DoubleArray* times = getStepTimes(sequence);
        // More times than steps are accepted, as the callers read only the first getNumChildren()
        // of them; fewer would leave a step without a time.
        if (!times || sequence->getNumChildren() == 0 || times->size() < sequence->getNumChildren()) return 0;
        return times;
    }

    std::string timeUnits(osg::Sequence* sequence)
    {
        return getTimeUnits(sequence);
    }

    std::string modelName(osg::Sequence* sequence)
    {
        std::string name = sequence->getNumParents() > 0 ? sequence->getParent(0)->getName() : std::string();
        return name.empty() ? "a model" : osgDB::getSimpleFileName(name);
    }

    // The times in one scale for every model: seconds (after a common
    // reference when they have one), else the raw numbers.
    std::vector<double> scaledTimes(const osg::DoubleArray& times, unsigned int count, const ModelTimeUnits* units)
    {
        std::vector<double> scaled;
        // With a reference at 3600 s and hours as the unit, a time of 2 becomes 3600 + 2 * 3600 =
        // 10800.
        for (unsigned int i = 0; i < count; ++i)
            scaled.push_back(units ? units->referenceSeconds + times[i] * units->secondsPerUnit : times[i]);
        return scaled;
    }
}

TimeLock::TimeLock(const std::vector<osg::Sequence*>& sequences):
    _sequences(sequences),
    _steps(sequences.size())
{
    if (_sequences.size() < 2) return;
    osg::Sequence* leader = _sequences.front();
    const osg::DoubleArray* leaderTimes = stepTimes(leader);
    // Without leader times all tables stay empty, and install adds no callback.
    if (!leaderTimes) return;
    const unsigned int leaderSteps = leader->getNumChildren();
    const std::string leaderUnits = timeUnits(leader);
    ModelTimeUnits leaderScale;
    const bool leaderParsed = readModelTimeUnits(leaderUnits, &leaderScale);

    std::vector<std::string> raw;
    for (size_t m = 1; m < _sequences.size(); ++m)
    {
        osg::Sequence* sequence = _sequences[m];
        const osg::DoubleArray* times = stepTimes(sequence);
        // This model's table stays empty: follow leaves it alone, and getFollowingStep pairs it by
        // step number.
        if (!times) continue;
        const unsigned int count = sequence->getNumChildren();
        const std::string units = timeUnits(sequence);
        ModelTimeUnits scale;
        const bool parsed = readModelTimeUnits(units, &scale);
        // Seconds when both read so, with a reference each or neither;
        // the same units compare as they are.
        const bool inSeconds = units != leaderUnits && parsed && leaderParsed &&
                               scale.hasReference == leaderScale.hasReference;
        // Equal unit texts are never listed here, even when they cannot be parsed, since their raw
        // numbers already share a scale.
        if (units != leaderUnits && !inSeconds) raw.push_back(modelName(sequence) + " (\"" + units + "\")");
        std::vector<double> lead = scaledTimes(*leaderTimes, leaderSteps, inSeconds ? &leaderScale : 0);
        std::vector<double> own = scaledTimes(*times, count, inSeconds ? &scale : 0);

        // The latest step at or before each leader time; times out of
        // order or not numbers are taken as they sort.
        std::vector<std::pair<double, unsigned int> > sorted;
        // A NaN would break the ordering that the sort and the search rely on. Pairs sort by time,
        // then step, so of steps with equal times the latest is found.
        for (unsigned int i = 0; i < count; ++i)
            if (std::isfinite(own[i])) sorted.push_back(std::make_pair(own[i], i));
        std::sort(sorted.begin(), sorted.end());
        std::vector<unsigned int>& steps = _steps[m];
        for (unsigned int s = 0; s < leaderSteps; ++s)
        {
            const double t = lead[s];
            // Rounding in the unit conversion is no time difference.
            const double slack = 1e-9 * std::max(1.0, std::fabs(t));
            // Step 0 also stands where the leader's time is not finite or lies before all of this
            // model's times.
            unsigned int step = 0;
            if (std::isfinite(t))
            {
                // count is above every step index, so an entry at exactly t + slack is still
                // included. With own times 0, 10, 20 and a leader time of 15, after points at 20
                // and the step is 1.
                auto after = std::upper_bound(sorted.begin(), sorted.end(),
                                              std::make_pair(t + slack, count));
                if (after != sorted.begin()) step = (after - 1)->second;
            }
            steps.push_back(step);
        }
    }
    if (!raw.empty())
    {
        _note = "the time units of ";
        for (size_t i = 0; i < raw.size(); ++i) _note += (i ? ", " : "") + raw[i];
        _note += " and of the first file (\"" + leaderUnits +
                 "\") cannot be put on one scale: their times are compared as raw numbers";
    }
}

// Whether any table departs from plain pairing by step number, held at the last step. A leader of
// five steps over a follower of three with the table 0,1,2,2,2 needs no lock.
bool TimeLock::isNeeded() const
{
    for (size_t m = 1; m < _steps.size(); ++m)
    {
        const unsigned int count = _sequences[m]->getNumChildren();
        for (unsigned int s = 0; s < _steps[m].size(); ++s)
            if (_steps[m][s] != std::min(s, count - 1)) return true;
    }
    return false;
}

unsigned int TimeLock::getFollowingStep(unsigned int model, unsigned int leaderStep) const
{
    if (model >= _sequences.size() || _sequences[model]->getNumChildren() == 0) return 0;
    const std::vector<unsigned int>& steps = _steps[model];
    if (steps.empty()) return std::min(leaderStep, _sequences[model]->getNumChildren() - 1);
    // A leader step past the end of the table takes its last entry.
    return steps[std::min<size_t>(leaderStep, steps.size() - 1)];
}

void TimeLock::follow(unsigned int model)
{
    // The leader's own table is never filled, so model 0 returns here and does not follow itself.
    if (model >= _sequences.size() || _steps[model].empty()) return;
    // A sequence that has not started yet has the value -1, which is taken as step 0.
    const int value = _sequences.front()->getValue();
    const unsigned int step = getFollowingStep(model, value < 0 ? 0 : static_cast<unsigned int>(value));
    osg::Sequence* sequence = _sequences[model];
    // A sequence already paused on the right step is left untouched; one that is playing is
    // stopped, or it would advance by its own clock.
    if (sequence->getMode() != osg::Sequence::PAUSE || sequence->getValue() != static_cast<int>(step))
        showSequenceStep(std::vector<osg::Sequence*>(1, sequence), step);
}

// Each callback holds a counted reference to this lock, so it must live on the heap; the sequences
// are plain pointers and must outlive the callbacks. A second call would add a second set of
// callbacks.
void TimeLock::install()
{
    for (unsigned int m = 1; m < _sequences.size(); ++m)
    {
        if (_steps[m].empty() || _sequences[m]->getNumParents() == 0) continue;
        _sequences[m]->getParent(0)->addUpdateCallback(new FollowCallback(this, m));
    }
}

bool isFollowingByTime(osg::Node* modelRoot)
{
    // Callbacks on a node form a chain, and ours may sit behind others, so the whole chain is
    // searched; a null root gives false.
    for (osg::Callback* callback = modelRoot ? modelRoot->getUpdateCallback() : 0; callback;
         callback = callback->getNestedCallback())
        if (dynamic_cast<FollowCallback*>(callback)) return true;
    return false;
}
