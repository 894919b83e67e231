// Keys for reading a run: stepping through time, playback speed, depth
// colours and vertical exaggeration, for every loaded model at once.
#ifndef KRM_READING_KEY_HANDLER_H
#define KRM_READING_KEY_HANDLER_H 1

#include "KeyUsage.h"
#include "ModelReading.h"

#include <osg/ApplicationUsage>
#include <osgGA/GUIEventHandler>

class ReadingKeyHandler : public osgGA::GUIEventHandler
{
public:
    ReadingKeyHandler(ModelReading* reading);

    using osgGA::GUIEventHandler::handle;

    // Right, Left: next and previous step; Home, End: first and last (each
    // pausing first); + and -: double and halve the speed; d: depth colours
    // on and off; D: flat, ramp, bands in turn; P: the step with the
    // deepest water; ] and [: more and less vertical exaggeration. While the
    // UFO manipulator is selected, the arrows stay its own.
    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);

    virtual void getUsage(osg::ApplicationUsage& usage) const;
    // The keys above, and the space bar's, in the usage: declared once, here.
    static const KeyUsage KEYS;

protected:
    osg::ref_ptr<ModelReading> _reading;
};

#endif
