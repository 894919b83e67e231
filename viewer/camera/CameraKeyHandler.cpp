/*
 * Swaps a view's camera between its free view and a straight-down orthographic one, and saves the
 * current viewpoint on request. handle picks out the key presses; togglePlanView keeps the
 * projection, near/far mode and camera matrix on the way in and puts them back on the way out,
 * with _planView telling which way is next. Saving reads the camera as it stands, so it works from
 * either view.
 */
#include "CameraKeyHandler.h"
#include "CameraFiles.h"

#include <osgGA/KeySwitchMatrixManipulator>
#include <osgGA/OrbitManipulator>

#include <algorithm>

namespace
{
    // The orbit's centre is what it looks at; other manipulators have none,
    // so a point one bounding radius ahead will do.
    osg::Vec3d lookedAt(osgGA::CameraManipulator* manipulator, const osg::Vec3d& eye, const osg::Vec3d& ahead,
                        double distance)
    {
        // A key switch is not an orbit itself, so the manipulator it has selected is tested
        // instead. A null manipulator fails both casts and ends at the point ahead.
        osgGA::KeySwitchMatrixManipulator* keySwitch = dynamic_cast<osgGA::KeySwitchMatrixManipulator*>(manipulator);
        if (keySwitch) manipulator = keySwitch->getCurrentMatrixManipulator();
        osgGA::OrbitManipulator* orbit = dynamic_cast<osgGA::OrbitManipulator*>(manipulator);
        if (orbit) return orbit->getCenter();
        return eye + ahead * distance;
    }
}

// The stream is kept by reference and must outlive the handler. The saved near/far mode is
// overwritten on entering the plan view, before it is read.
CameraKeyHandler::CameraKeyHandler(const osg::BoundingBox& modelBounds, const std::string& app, std::ostream& out):
    _bounds(modelBounds),
    _app(app),
    _out(out),
    _planView(false),
    _savedNearFar(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES)
{
}

bool CameraKeyHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    if (ea.getEventType() != osgGA::GUIEventAdapter::KEYDOWN) return false;
    osgViewer::View* view = dynamic_cast<osgViewer::View*>(&aa);
    if (!view) return false;
    if (ea.getKey() == 'p')
    {
        togglePlanView(*view);
        return true;
    }
    if (ea.getKey() == 'V')
    {
        osg::Vec3d eye, center, up;
        // A look distance of 1 puts center one unit ahead of the eye, so center - eye is the unit
        // direction that lookedAt scales by the radius.
        view->getCamera()->getViewMatrixAsLookAt(eye, center, up, 1.0);
        HomePosition viewpoint;
        viewpoint.eye = eye;
        // An empty or single-point box falls back to 1, which keeps the centre apart from the eye,
        // as readViewpointFile demands.
        double radius = _bounds.valid() && _bounds.radius() > 0.0 ? _bounds.radius() : 1.0;
        viewpoint.center = lookedAt(view->getCameraManipulator(), eye, center - eye, radius);
        viewpoint.up = up;
        viewpoint.projection = getViewProjection(*view->getCamera());
        std::string error;
        std::string name = writeViewpointFile(viewpoint, &error);
        if (name.empty()) _out << _app << ": the viewpoint was not saved: " << error << std::endl;
        else _out << _app << ": viewpoint saved as '" << name << "'" << std::endl;
        return true;
    }
    return false;
}

void CameraKeyHandler::togglePlanView(osgViewer::View& view)
{
    osg::Camera* camera = view.getCamera();
    osgGA::CameraManipulator* manipulator = view.getCameraManipulator();
    if (_planView)
    {
        _planView = false;
        camera->setProjectionMatrix(_savedProjection);
        camera->setComputeNearFarMode(_savedNearFar);
        // A manipulator sets the view matrix anew each frame, so the camera goes back through it.
        // It holds the inverse of the view matrix, hence the inversion without one. Moves made in
        // the plan view are dropped.
        if (manipulator) manipulator->setByMatrix(_savedCamera);
        else camera->setViewMatrix(osg::Matrixd::inverse(_savedCamera));
        return;
    }
    // Without bounds nothing changes and the flag stays false.
    if (!_bounds.valid()) return;

    _planView = true;
    _savedProjection = camera->getProjectionMatrix();
    _savedNearFar = camera->getComputeNearFarMode();
    _savedCamera = manipulator ? manipulator->getMatrix() : osg::Matrixd::inverse(camera->getViewMatrix());

    // The box's x and y extents, the shorter widened to the viewport's shape
    // so that the longer fills the window exactly.
    double halfWidth = 0.5 * (_bounds.xMax() - _bounds.xMin()), halfHeight = 0.5 * (_bounds.yMax() - _bounds.yMin());
    const double depth = _bounds.zMax() - _bounds.zMin();
    // Stands in for an extent of zero, which would break the divisions below, and is at least 0.5.
    // A box 100 by 60 by 10 gives 50.
    const double size = std::max(std::max(halfWidth, halfHeight), std::max(0.5 * depth, 0.5));
    if (halfWidth <= 0.0) halfWidth = size;
    if (halfHeight <= 0.0) halfHeight = size;
    const osg::Viewport* viewport = camera->getViewport();
    const double aspect = viewport && viewport->height() > 0 ? viewport->width() / viewport->height() : 1.0;
    // Only ever widens: half extents 50 by 30 become 60 by 30 in a 2:1 viewport, and 50 by 50 in a
    // square one.
    if (halfWidth / halfHeight < aspect) halfWidth = halfHeight * aspect;
    else halfHeight = halfWidth / aspect;

    // Straight down from above the highest point, north (+y) up the window.
    const osg::Vec3d center = _bounds.center();
    const double above = 2.0 * size;
    const osg::Vec3d eye(center.x(), center.y(), _bounds.zMax() + above);
    // Otherwise the cull would fit its own near and far planes over those set next. With size 50
    // and depth 10, the eye is 100 above the top, near is 50 and far 160, leaving 50 free on both
    // sides of the model.
    camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    camera->setProjectionMatrixAsOrtho(-halfWidth, halfWidth, -halfHeight, halfHeight, 0.5 * above,
                                       1.5 * above + depth);
    // North serves as up because the z axis lies along this view.
    const osg::Matrixd lookDown = osg::Matrixd::lookAt(eye, osg::Vec3d(center.x(), center.y(), _bounds.zMin()),
                                                       osg::Vec3d(0.0, 1.0, 0.0));
    if (manipulator) manipulator->setByMatrix(osg::Matrixd::inverse(lookDown));
    else camera->setViewMatrix(lookDown);
}

void CameraKeyHandler::getUsage(osg::ApplicationUsage& usage) const
{
    KEYS.addTo(usage);
}

// Feeds the usage text alone; handle tests its keys itself, so a change to one needs the other.
const KeyUsage CameraKeyHandler::KEYS({
    {"p", "Plan view: straight down, north up, the whole model in the window; again to go back"},
    {"V", "Save the viewpoint to saved_view_<n>.txt, for --view"},
});
