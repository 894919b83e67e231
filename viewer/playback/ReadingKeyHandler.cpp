/*
 * Turns key presses into calls on the shared ModelReading, which keeps the depth mode, and on the
 * vertical scale it hands out; nothing is remembered here between presses. A key acted on returns
 * true; other events and keys return false and stay free for other handlers. The arrows first ask
 * the view which camera manipulator is at work, as one of them uses the same keys.
 */
#include "ReadingKeyHandler.h"
#include "VerticalScale.h"

#include <osgGA/KeySwitchMatrixManipulator>
#include <osgGA/UFOManipulator>
#include <osgViewer/View>

namespace
{
    bool ufoIsSelected(osgGA::GUIActionAdapter& aa)
    {
        // Each cast passes a null on as a null, so an action adapter that is no view, or a view
        // without a manipulator, ends as false.
        osgViewer::View* view = dynamic_cast<osgViewer::View*>(&aa);
        osgGA::CameraManipulator* manipulator = view ? view->getCameraManipulator() : 0;
        osgGA::KeySwitchMatrixManipulator* keySwitch = dynamic_cast<osgGA::KeySwitchMatrixManipulator*>(manipulator);
        // The key switch only wraps the manipulators; the selected one inside it is what must be
        // tested.
        if (keySwitch) manipulator = keySwitch->getCurrentMatrixManipulator();
        return dynamic_cast<osgGA::UFOManipulator*>(manipulator) != 0;
    }
}

ReadingKeyHandler::ReadingKeyHandler(ModelReading* reading):
    _reading(reading)
{
}

bool ReadingKeyHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    if (ea.getEventType() != osgGA::GUIEventAdapter::KEYDOWN) return false;
    typedef osgGA::GUIEventAdapter Key;
    switch (ea.getKey())
    {
        case Key::KEY_Right:
        case Key::KEY_KP_Right:
            if (ufoIsSelected(aa)) return false;
            _reading->showNextStep();
            return true;
        case Key::KEY_Left:
        case Key::KEY_KP_Left:
            if (ufoIsSelected(aa)) return false;
            _reading->showPreviousStep();
            return true;
        case Key::KEY_Home:
        case Key::KEY_KP_Home:
            _reading->showStep(0);
            return true;
        case Key::KEY_End:
        case Key::KEY_KP_End:
            _reading->showLastStep();
            return true;
        case '+':
        case Key::KEY_KP_Add:
            _reading->changeSpeed(1);
            return true;
        case '-':
        case Key::KEY_KP_Subtract:
            _reading->changeSpeed(-1);
            return true;
        case 'd':
            // Anything but flat goes to flat, so from the bands one press gives flat and a second
            // gives the ramp, not the bands.
            _reading->setDepthMode(_reading->getDepthMode() == ModelReading::DEPTH_FLAT ? ModelReading::DEPTH_RAMP
                                                                                      : ModelReading::DEPTH_FLAT);
            return true;
        case 'D':
            // The cast needs the three modes numbered 0 to 2: mode 2 gives 3 % 3, back to 0. A new
            // mode needs a new divisor.
            _reading->setDepthMode(static_cast<ModelReading::DepthMode>((_reading->getDepthMode() + 1) % 3));
            return true;
        case 'P':
        {
            // Without a deepest step the shown one stays, but the press still counts as handled.
            unsigned int step = 0;
            if (_reading->findDeepestStep(&step)) _reading->showStep(step);
            return true;
        }
        case ']':
            _reading->getVerticalScale()->raise();
            return true;
        case '[':
            _reading->getVerticalScale()->lower();
            return true;
        default:
            return false;
    }
}

void ReadingKeyHandler::getUsage(osg::ApplicationUsage& usage) const
{
    KEYS.addTo(usage);
}

// Space is listed for the help alone: handle() has no case for it.
const KeyUsage ReadingKeyHandler::KEYS({
    {"Space", "Pause or resume the animation (restart it when stopped)"},
    {"Right", "Show the next time step (pauses first)"},
    {"Left", "Show the previous time step (pauses first)"},
    {"Home", "Show the first time step (pauses first)"},
    {"End", "Show the last time step (pauses first)"},
    {"+", "Double the playback speed"},
    {"-", "Halve the playback speed"},
    {"d", "Water coloured by depth, or flat blue"},
    {"D", "Water flat blue, depth ramp, or depth bands (0-0.5-1-2-5 m) in turn"},
    {"P", "Show the step with the deepest water over the model (pauses first)"},
    {"]", "More vertical exaggeration (1, 2, 5, 10, 20)"},
    {"[", "Less vertical exaggeration"},
});
