// The time slider along the bottom of the overlay's frame, in the strip
// below the caption's line (whatever the caption's length, and below the
// scale bar): a track with the model times of the first and last steps at
// its ends and a marker at the step shown; a click or a drag on it shows the
// step under the pointer (paused, as the step keys do).
#ifndef KRM_TIME_SLIDER_H
#define KRM_TIME_SLIDER_H 1

#include "KeyUsage.h"
#include "ModelReading.h"

#include <osg/Group>
#include <osgGA/GUIEventHandler>
#include <osgText/Font>

// Where the track lies in the frame (1280 by 1024 units): from x 120 to
// 1160 at height 8, clear of the caption's descenders (above 15); its labels
// beside its ends.
const float SLIDER_LEFT = 120.0f, SLIDER_RIGHT = 1160.0f, SLIDER_Y = 8.0f;

// The slider, for the overlay's frame; it follows the step shown.
osg::Group* createTimeSlider(osgText::Font* font, ModelReading* reading);

// The step (from 0) of a point of the frame on the track, of numSteps; false
// off the track.
bool getSliderStep(float x, float y, unsigned int numSteps, unsigned int* step);

// Takes the mouse's presses and drags on the track, so that the camera does
// not turn with them.
class TimeSliderHandler : public osgGA::GUIEventHandler
{
public:
    explicit TimeSliderHandler(ModelReading* reading);

    using osgGA::GUIEventHandler::handle;
    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    virtual void getUsage(osg::ApplicationUsage& usage) const;
    // Its keys in the usage, declared once, here.
    static const KeyUsage KEYS;

protected:
    osg::ref_ptr<ModelReading> _reading;
    bool _dragging;
};

#endif
