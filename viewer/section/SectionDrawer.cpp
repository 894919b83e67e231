/*
 * Turns keys and clicks into a section line. The start key opens a line, a press and release close
 * together goes to addPoint, and finish or drop closes it; each change is sent to the shared set
 * as a draft, so what is drawn follows _points. _drawing decides whether clicks and the ending
 * keys are taken at all. The viewer's own done key is held from the start of a line and given back
 * on a later frame, once _escapeUp is set.
 */
#include "SectionDrawer.h"
#include "ProbePicker.h"
#include "SceneReader.h"
#include "SideBySideViews.h"
#include "VerticalScale.h"

#include <osgViewer/Viewer>

#include <cmath>

// The stream is kept by reference, so it must outlive the drawer. A _heldDoneKey of 0 means no key
// is held.
SectionDrawer::SectionDrawer(SectionSet* sections, ModelReading* reading, std::ostream& out):
    _sections(sections),
    _reading(reading),
    _out(out),
    _drawing(false),
    _model(0),
    _pressed(false),
    _pressX(0.0f),
    _pressY(0.0f),
    _heldDoneKey(0),
    _escapeUp(false)
{
}

bool SectionDrawer::addPoint(const osg::Camera& camera, double xNormalized, double yNormalized)
{
    VerticalScale* scale = _reading.valid() ? _reading->getVerticalScale() : 0;
    const double factor = scale ? scale->getFactor() : 1.0;
    // The pick runs with the scale at 1 and is given the true factor as a number instead. The
    // factor must be put back before any return.
    if (factor != 1.0) scale->setFactor(1.0);
    const unsigned int views = getSideBySideViews(&camera);
    const unsigned int view = toSideBySideView(views, &xNormalized, &yNormalized);
    std::vector<osg::Group*> roots = _sections->getModelRoots();
    // With side by side views only the root of the view clicked is tried. The pick's index then
    // counts in a list of one, so the view's number takes its place below.
    if (views > 1 && view < roots.size()) roots = std::vector<osg::Group*>(1, roots[view]);
    osg::Vec3d point;
    unsigned int model = 0;
    bool hit = pickModelPoint(roots, factor, camera, xNormalized, yNormalized, &point, &model,
                              scale ? scale->getBase() : 0.0);
    if (views > 1 && hit) model = view;
    if (factor != 1.0) scale->setFactor(factor);
    if (!hit) return false;
    // The line's points in the file's coordinates, of the first run clicked.
    if (_points.empty()) _model = model;
    // Each point takes the origin of the model it hit, so clicks on models with different origins
    // still make one line: x 120 on an origin of 500000 is kept as 500120. The height stays as
    // picked.
    const osg::Vec3d origin = getModelOrigin(_sections->getModelRoots()[model]);
    _points.push_back(osg::Vec3d(point.x() + origin.x(), point.y() + origin.y(), point.z()));
    _sections->setDraft(_points, _model);
    return true;
}

bool SectionDrawer::finish()
{
    _drawing = false;
    std::vector<osg::Vec3d> points;
    // The points are taken out and the draft cleared before any check, so the drawer is idle again
    // whether or not the section is kept.
    points.swap(_points);
    _sections->setDraft(std::vector<osg::Vec3d>(), 0);
    if (points.size() < 2)
    {
        _out << "section: a section needs 2 or more points; none added" << std::endl;
        return false;
    }
    SectionLine line;
    for (const osg::Vec3d& point : points) line.points.push_back(osg::Vec2d(point.x(), point.y()));
    std::string error;
    if (!_sections->add(line, &error))
    {
        _out << error << std::endl;
        return false;
    }
    _out << describeSection(*_sections, _sections->getNumSections() - 1) << std::endl;
    return true;
}

// Leaves the held done key alone: the Escape that led here is still down, and handle gives the key
// back once it is up.
void SectionDrawer::drop()
{
    _drawing = false;
    _points.clear();
    _sections->setDraft(_points, 0);
}

bool SectionDrawer::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    typedef osgGA::GUIEventAdapter Event;
    switch (ea.getEventType())
    {
        case Event::PUSH:
            if (!_drawing) return false;
            _pressed = ea.getButton() == Event::LEFT_MOUSE_BUTTON && !ea.getHandled();
            _pressX = ea.getX();
            _pressY = ea.getY();
            // Taken: no probe is picked while a line is drawn.
            return _pressed;
        case Event::DRAG:
            // Once past the slop the press stays no click, even if the mouse comes back: from x
            // 100 to 105 and back to 101 adds nothing.
            if (std::fabs(ea.getX() - _pressX) > CLICK_SLOP || std::fabs(ea.getY() - _pressY) > CLICK_SLOP)
                _pressed = false;
            return false;
        case Event::RELEASE:
        {
            // Measured again here, since a release can come without a drag event before it.
            const bool click = _drawing && _pressed && ea.getButton() == Event::LEFT_MOUSE_BUTTON &&
                               std::fabs(ea.getX() - _pressX) <= CLICK_SLOP &&
                               std::fabs(ea.getY() - _pressY) <= CLICK_SLOP;
            _pressed = false;
            osg::View* view = dynamic_cast<osg::View*>(&aa);
            if (click && view && view->getCamera()) addPoint(*view->getCamera(), ea.getXnormalized(), ea.getYnormalized());
            return false;
        }
        case Event::FRAME:
        {
            // The viewer's Escape back once the one that dropped a line is up.
            osgViewer::Viewer* viewer = dynamic_cast<osgViewer::Viewer*>(&aa);
            // A line begun again before the key went back keeps it held, as _drawing is then true.
            if (_heldDoneKey && _escapeUp && !_drawing && viewer)
            {
                viewer->setKeyEventSetsDone(_heldDoneKey);
                _heldDoneKey = 0;
            }
            return false;
        }
        case Event::KEYUP:
            if (ea.getKey() == Event::KEY_Escape && _heldDoneKey && !_drawing) _escapeUp = true;
            return false;
        case Event::KEYDOWN:
        {
            const int key = ea.getKey();
            if (key == START_KEY)
            {
                // Escape drops the line from now on: the viewer's own
                // Escape, which it reads before any handler, is held back
                // until the line is ended or dropped and the key is up.
                osgViewer::Viewer* viewer = dynamic_cast<osgViewer::Viewer*>(&aa);
                if (viewer && !_heldDoneKey && viewer->getKeyEventSetsDone() != 0)
                {
                    _heldDoneKey = viewer->getKeyEventSetsDone();
                    viewer->setKeyEventSetsDone(0);
                }
                // Cleared for the new line: left set by an earlier Enter, it would give the viewer
                // its key back while the Escape that drops this line is still down.
                _escapeUp = false;
                _drawing = true;
                _points.clear();
                _sections->setDraft(_points, 0);
                _out << "section: click points on the model, Enter to end, Escape to drop" << std::endl;
                return true;
            }
            if (key == REMOVE_LAST_KEY)
            {
                _sections->removeLast();
                return true;
            }
            // Enter and Escape are left to other handlers unless a line is open.
            if (!_drawing) return false;
            if (key == Event::KEY_Return || key == Event::KEY_KP_Enter)
            {
                finish();
                // No Escape is down after Enter, so the next frame may give the key back at once.
                _escapeUp = true;
                return true;
            }
            if (key == Event::KEY_Escape)
            {
                drop();
                _out << "section: dropped" << std::endl;
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

void SectionDrawer::getUsage(osg::ApplicationUsage& usage) const
{
    KEYS.addTo(usage);
}

// The letters repeat START_KEY and REMOVE_LAST_KEY, and the limit of 4 is plain text, so a change
// to any of them must be made here too.
const KeyUsage SectionDrawer::KEYS({
    {"c", "Draw a section: click its points on the model, Enter to end it, Escape to drop it (up to 4)"},
    {"C", "Remove the last section"},
});
