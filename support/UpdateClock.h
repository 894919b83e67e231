// Frames as a viewer runs them, without a viewer: an update traversal of a
// scene at each time, the frame number counting on.
#ifndef KRM_UPDATE_CLOCK_H
#define KRM_UPDATE_CLOCK_H 1

#include <osg/FrameStamp>
#include <osg/Node>
#include <osg/NodeVisitor>
#include <osg/Sequence>
#include <osg/ref_ptr>
#include <osgUtil/UpdateVisitor>

class UpdateClock
{
public:
    // A viewer's update visitor goes to every child; a drawing traversal
    // only to the active ones.
    explicit UpdateClock(osg::NodeVisitor::TraversalMode mode = osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);

    // One frame at the given time (reference and simulation time alike).
    void frameAt(osg::Node* root, double seconds);

    // One frame the given seconds after the last.
    void advance(osg::Node* root, double seconds) { frameAt(root, _time + seconds); }

    // Paused on step t, as a jump by a key leaves it, then one frame.
    void show(osg::Node* root, osg::Sequence* sequence, unsigned int t, double seconds);

    // Every step shown once, in order, each a frame of its own.
    void showEveryStep(osg::Node* root, osg::Sequence* sequence, double secondsApart = 0.0);

    double getTime() const { return _time; }
    osg::FrameStamp* getFrameStamp() { return _stamp.get(); }

private:
    osg::ref_ptr<osgUtil::UpdateVisitor> _update;
    osg::ref_ptr<osg::FrameStamp> _stamp;
    double _time;
};

#endif
