// Several models in step by model time: the first leads, and every other
// shows its step at or before the leading model's time (its first step
// while the leader is before its start). Models whose steps carry no times
// keep following by step number, on their own clock.
#ifndef KRM_TIME_LOCK_H
#define KRM_TIME_LOCK_H 1

#include <osg/Node>
#include <osg/Referenced>
#include <osg/Sequence>

#include <string>
#include <vector>

class TimeLock : public osg::Referenced
{
public:
    // The sequences in file order, the leader first.
    explicit TimeLock(const std::vector<osg::Sequence*>& sequences);

    // Whether following by time shows anything else than following by step
    // number would: false when the times are the same (or missing), and
    // then nothing need be installed.
    bool isNeeded() const;

    // One line when some file's times could only be compared as raw
    // numbers (units that differ and do not both read as time units with
    // or without a reference); empty otherwise.
    const std::string& getNote() const { return _note; }

    // The step model i (its index in the list) shows while the leader
    // shows the step: by time when it has times, else by step number.
    unsigned int getFollowingStep(unsigned int model, unsigned int leaderStep) const;

    // Puts every model that follows by time at its step for the leader's
    // step now, paused so that its own clock does not move it on.
    void follow(unsigned int model);

    // Hooks the lock into the scene: an update callback on each following
    // model's root (the sequence's parent), run after the leader has
    // picked its step and before the model's own sequence picks one.
    void install();

protected:
    virtual ~TimeLock() {}

    std::vector<osg::Sequence*> _sequences;
    // Per model: for each leader step its step; empty for step number.
    std::vector<std::vector<unsigned int> > _steps;
    std::string _note;
};

// Whether the model's root is kept at the leader's time by a lock: its
// steps are then the leader's, not its own.
bool isFollowingByTime(osg::Node* modelRoot);

#endif
