#include "ProbePicker.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"
#include "SideBySideViews.h"
#include "VerticalScale.h"

#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <cmath>

namespace
{
    // Undoes the vertical exaggeration about the base: with factor 5 and base 100, a shown height
    // of 150 is 100 + 50 / 5 = 110. The factor must not be 0.
    osg::Vec3d toModel(double factor, double base, const osg::Vec3d& shown)
    {
        return osg::Vec3d(shown.x(), shown.y(), base + (shown.z() - base) / factor);
    }
}

bool pickModelPoint(const std::vector<osg::Group*>& modelRoots, double factor, const osg::Camera& camera,
                    double xNormalized, double yNormalized, osg::Vec3d* point, unsigned int* model, double base)
{
    osg::Matrixd inverse;
    if (!inverse.invert(camera.getViewMatrix() * camera.getProjectionMatrix())) return false;
    // The surfaces are scaled in their shader, not in their vertices: the
    // ray goes back to the heights they hold.
    const osg::Vec3d start = toModel(factor, base, osg::Vec3d(xNormalized, yNormalized, -1.0) * inverse);
    const osg::Vec3d end = toModel(factor, base, osg::Vec3d(xNormalized, yNormalized, 1.0) * inverse);

    bool found = false;
    double nearest = 0.0;
    for (unsigned int i = 0; i < modelRoots.size(); ++i)
    {
        osg::ref_ptr<osgUtil::LineSegmentIntersector> intersector =
            new osgUtil::LineSegmentIntersector(osgUtil::Intersector::MODEL, start, end);
        osgUtil::IntersectionVisitor visitor(intersector.get());
        // The bed and the step shown only: the overlay and markers are no
        // ground.
        modelRoots[i]->getChild(KRMScene::BED_CHILD)->accept(visitor);
        osg::ref_ptr<osg::Node> water = getPickableWater(KRMScene::getSequence(modelRoots[i]));
        if (water.valid()) water->accept(visitor);
        if (!intersector->containsIntersections()) continue;
        const osgUtil::LineSegmentIntersector::Intersection& hit = intersector->getFirstIntersection();
        if (found && hit.ratio >= nearest) continue;
        found = true;
        nearest = hit.ratio;
        *point = hit.getWorldIntersectPoint();
        *model = i;
    }
    return found;
}

ProbePicker::ProbePicker(ProbeSet* probes, ModelReading* reading, std::ostream& out):
    _probes(probes),
    _reading(reading),
    _out(out),
    _pressed(false),
    _pressX(0.0f),
    _pressY(0.0f)
{
}

bool ProbePicker::pick(const osg::Camera& camera, double xNormalized, double yNormalized)
{
    VerticalScale* scale = _reading.valid() ? _reading->getVerticalScale() : 0;
    // The drawables' boxes are scaled as drawn, and a scaled box need not
    // hold the heights the ray meets (the water's moves up whole): the
    // boxes are the model's while the ray is cast.
    const double factor = scale ? scale->getFactor() : 1.0;
    if (factor != 1.0) scale->setFactor(1.0);
    osg::Vec3d point;
    unsigned int model = 0;
    // Side by side, the view clicked shows one model; the point is probed
    // in every model all the same.
    const unsigned int views = getSideBySideViews(&camera);
    const unsigned int view = toSideBySideView(views, &xNormalized, &yNormalized);
    std::vector<osg::Group*> roots = _probes->getModelRoots();
    if (views > 1 && view < roots.size()) roots = std::vector<osg::Group*>(1, roots[view]);
    bool hit = pickModelPoint(roots, factor, camera, xNormalized, yNormalized, &point, &model,
                              scale ? scale->getBase() : 0.0);
    if (views > 1 && hit) model = view;
    if (factor != 1.0) scale->setFactor(factor);
    if (!hit) return false;

    const osg::Vec3d origin = getModelOrigin(_probes->getModelRoots()[model]);
    std::string error;
    if (!_probes->addInModel(model, point.x() + origin.x(), point.y() + origin.y(), &error))
    {
        _out << error << std::endl;
        return false;
    }
    // A line for each run that holds the point.
    const unsigned int number = _probes->getNumProbes();
    const unsigned int step = _reading.valid() ? _reading->getStep() : 0;
    for (unsigned int s = 0; s < _probes->getNumSeries(number - 1); ++s)
    {
        const ProbeSeries& series = _probes->getSeries(number - 1, s);
        _out << describeProbe(series, number, _probes->getShownStep(series.model, step),
                              _probes->isNamingRuns() ? _probes->getRunName(series.model) : std::string())
             << std::endl;
    }
    return true;
}

bool ProbePicker::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    typedef osgGA::GUIEventAdapter Event;
    switch (ea.getEventType())
    {
        case Event::PUSH:
            // A press another handler took (on the time slider) is no pick.
            _pressed = ea.getButton() == Event::LEFT_MOUSE_BUTTON && !ea.getHandled();
            _pressX = ea.getX();
            _pressY = ea.getY();
            return false;
        case Event::DRAG:
            if (std::fabs(ea.getX() - _pressX) > CLICK_SLOP || std::fabs(ea.getY() - _pressY) > CLICK_SLOP)
                _pressed = false;
            return false;
        case Event::RELEASE:
        {
            const bool click = _pressed && ea.getButton() == Event::LEFT_MOUSE_BUTTON &&
                               std::fabs(ea.getX() - _pressX) <= CLICK_SLOP &&
                               std::fabs(ea.getY() - _pressY) <= CLICK_SLOP;
            _pressed = false;
            osg::View* view = dynamic_cast<osg::View*>(&aa);
            if (click && view && view->getCamera()) pick(*view->getCamera(), ea.getXnormalized(), ea.getYnormalized());
            // The manipulator ends its press as it always does.
            return false;
        }
        case Event::FRAME:
        {
            // A followed run's new steps join the series before they are drawn.
            std::string error;
            if (!_probes->refresh(&error)) _out << error << std::endl;
            return false;
        }
        case Event::KEYDOWN:
            switch (ea.getKey())
            {
                case REMOVE_LAST_KEY:
                    _probes->removeLast();
                    return true;
                case CLEAR_KEY:
                    _probes->clear();
                    return true;
                case STAGE_KEY:
                    _probes->setShowingStage(!_probes->isShowingStage());
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

void ProbePicker::getUsage(osg::ApplicationUsage& usage) const
{
    KEYS.addTo(usage);
}

const KeyUsage ProbePicker::KEYS({
    {"Left click", "Probe the point: its values, a marker and its hydrograph (up to 8)"},
    {"x", "Remove the last probed point"},
    {"X", "Remove every probed point"},
    {"g", "Hydrograph of the depth, or of the stage with the bed"},
});
