// The space bar pauses, resumes and restarts the water-surface animation.
#ifndef KRM_MY_EVENT_HANDLER_H
#define KRM_MY_EVENT_HANDLER_H 1

#include <osg/Sequence>
#include <osgGA/GUIEventHandler>

class MyEventHandler : public osgGA::GUIEventHandler
{
public:
    // The scene owns the sequence; the handler only points at it.
    MyEventHandler(osg::Sequence* sequence);

    using osgGA::GUIEventHandler::handle;

    // True for every space press, whatever the mode: the press is ours, so
    // the camera manipulators do not take it as their "home" key.
    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);

protected:
    osg::Sequence* _sequence;
};

#endif
