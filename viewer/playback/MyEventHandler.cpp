#include "MyEventHandler.h"

#include <osgGA/GUIEventAdapter>

MyEventHandler::MyEventHandler(osg::Sequence* sequence):
    _sequence(sequence)
{
}

bool MyEventHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&)
{
    if (ea.getEventType() != osgGA::GUIEventAdapter::KEYDOWN) return false;
    if (ea.getKey() != osgGA::GUIEventAdapter::KEY_Space) return false;

    // The mode is read afresh at every press: the sequence is the only
    // keeper of the animation's state.
    switch (_sequence->getMode())
    {
        case osg::Sequence::START:
            _sequence->setMode(osg::Sequence::PAUSE);
            break;
        case osg::Sequence::STOP:
            _sequence->setMode(osg::Sequence::START);
            break;
        case osg::Sequence::PAUSE:
            _sequence->setMode(osg::Sequence::RESUME);
            break;
        default:
            break;
    }
    return true;
}
