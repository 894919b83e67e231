/*
 * Drives a scene with one update visitor and one frame stamp kept from frame to frame. frameAt()
 * sets the stamp first, because the nodes read it during the traversal that follows.
 */
#include "UpdateClock.h"

UpdateClock::UpdateClock(osg::NodeVisitor::TraversalMode mode):
    _update(new osgUtil::UpdateVisitor), _stamp(new osg::FrameStamp), _time(0.0)
{
    _update->setTraversalMode(mode);
    _update->setFrameStamp(_stamp.get());
}

void UpdateClock::frameAt(osg::Node* root, double seconds)
{
    _time = seconds;
    _stamp->setFrameNumber(_stamp->getFrameNumber() + 1);
    _stamp->setReferenceTime(seconds);
    _stamp->setSimulationTime(seconds);
    _update->reset();
    _update->setTraversalNumber(_stamp->getFrameNumber());
    root->accept(*_update);
}

void UpdateClock::show(osg::Node* root, osg::Sequence* sequence, unsigned int t, double seconds)
{
    // Paused first, so the traversal does not move the sequence on from step t.
    sequence->setMode(osg::Sequence::PAUSE);
    sequence->setValue(static_cast<int>(t));
    frameAt(root, seconds);
}

void UpdateClock::showEveryStep(osg::Node* root, osg::Sequence* sequence, double secondsApart)
{
    for (unsigned int t = 0; t < sequence->getNumChildren(); ++t) show(root, sequence, t, secondsApart * t);
}
