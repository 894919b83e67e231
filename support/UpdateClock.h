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

#include <unistd.h>

#include <vector>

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

    // Paused on each step of order in turn, a frame each.
    void showInOrder(osg::Node* root, osg::Sequence* sequence, const std::vector<unsigned int>& order)
    {
        for (unsigned int t : order) show(root, sequence, t, _time + 0.01);
    }

    // Frames 0.01 s apart, a pause for the scene's threads between them,
    // until done() holds or 20 000 frames have passed; whether it held.
    template <class Done> bool advanceUntil(osg::Node* root, Done done)
    {
        for (int frame = 0; frame < 20000; ++frame)
        {
            if (done()) return true;
            advance(root, 0.01);
            usleep(500);
        }
        return done();
    }

    double getTime() const { return _time; }
    osg::FrameStamp* getFrameStamp() { return _stamp.get(); }

private:
    osg::ref_ptr<osgUtil::UpdateVisitor> _update;
    osg::ref_ptr<osg::FrameStamp> _stamp;
    double _time;
};

#endif
