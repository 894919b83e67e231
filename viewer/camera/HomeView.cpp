#include "HomeView.h"

#include <osg/ComputeBoundsVisitor>
#include <osgGA/KeySwitchMatrixManipulator>

#include <algorithm>
#include <cmath>

osg::BoundingBox computeModelBounds(osg::Node* root)
{
    osg::ComputeBoundsVisitor visitor;
    if (root) root->accept(visitor);
    return visitor.getBoundingBox();
}

namespace
{
    const double MARGIN = 0.95;

    // The nearest distance from which every corner of the box, its centre
    // seen at the tangents (middleX, middleY) off the view's axis, lies
    // within halfX and halfY of them (tangents too).
    double fitDistance(const osg::BoundingBox& bounds, const osg::Vec3d& forward, const osg::Vec3d& right,
                       const osg::Vec3d& up, double middleX, double halfX, double middleY, double halfY)
    {
        double distance = 0.0;
        for (unsigned int i = 0; i < 8; ++i)
        {
            const osg::Vec3d offset = osg::Vec3d(bounds.corner(i)) - osg::Vec3d(bounds.center());
            const double along = offset * forward, side = offset * right, height = offset * up;
            // middle * d + side within (middle -+ half) * (d + along).
            distance = std::max(distance, (side - (middleX + halfX) * along) / halfX);
            distance = std::max(distance, ((middleX - halfX) * along - side) / halfX);
            distance = std::max(distance, (height - (middleY + halfY) * along) / halfY);
            distance = std::max(distance, ((middleY - halfY) * along - height) / halfY);
        }
        return distance;
    }
}

HomePosition computeObliqueHome(const osg::BoundingBox& bounds, const osg::Camera* camera, const PictureArea& covered)
{
    const double slope = std::sqrt(0.5);   // cos 45 = sin 45
    const osg::Vec3d forward(0.0, slope, -slope);
    const osg::Vec3d right(1.0, 0.0, 0.0);
    const osg::Vec3d up = right ^ forward;

    double radius = bounds.radius();
    if (radius <= 0.0) radius = 1.0;   // a single point still needs a distance
    double distance = 3.5 * radius;

    double left, rightEdge, bottom, top, zNear, zFar;
    const bool frustum = camera && camera->getProjectionMatrixAsFrustum(left, rightEdge, bottom, top, zNear, zFar) &&
                         zNear > 0.0 && rightEdge > left && top > bottom;
    if (frustum && !covered.isEmpty())
    {
        // The rectangles the covered part leaves: left of it, right of it,
        // below and above it, each across the whole picture the other way.
        const double l = std::max(0.0, covered.left), r = std::min(1.0, covered.right);
        const double b = std::max(0.0, covered.bottom), t = std::min(1.0, covered.top);
        const PictureArea rest[] = {{0.0, 0.0, l, 1.0}, {r, 0.0, 1.0, 1.0}, {0.0, 0.0, 1.0, b}, {0.0, t, 1.0, 1.0}};
        const double tanLeft = left / zNear, tanWidth = (rightEdge - left) / zNear;
        const double tanBottom = bottom / zNear, tanHeight = (top - bottom) / zNear;
        double best = 0.0, bestX = 0.0, bestY = 0.0;
        for (const PictureArea& area : rest)
        {
            // Too narrow a strip for a model.
            if (area.right - area.left < 0.1 || area.top - area.bottom < 0.1) continue;
            const double middleX = tanLeft + tanWidth * 0.5 * (area.left + area.right);
            const double middleY = tanBottom + tanHeight * 0.5 * (area.bottom + area.top);
            const double halfX = MARGIN * tanWidth * 0.5 * (area.right - area.left);
            const double halfY = MARGIN * tanHeight * 0.5 * (area.top - area.bottom);
            const double d = fitDistance(bounds, forward, right, up, middleX, halfX, middleY, halfY);
            if (!(d > 0.0) || (best > 0.0 && d >= best)) continue;
            best = d, bestX = middleX, bestY = middleY;
        }
        if (best > 0.0)
        {
            // The eye moved across so that the centre is seen in the middle
            // of the rectangle; it looks along the same line.
            HomePosition home;
            home.eye = osg::Vec3d(bounds.center()) - forward * best - right * (bestX * best) - up * (bestY * best);
            home.center = home.eye + forward * best;
            home.up = osg::Vec3d(0.0, 0.0, 1.0);
            return home;
        }
    }
    if (frustum)
    {
        // The nearest eye from which every corner of the box lies inside
        // the frustum, with a little room around the model.
        const double margin = MARGIN;
        double tanRight = margin * rightEdge / zNear, tanLeft = margin * -left / zNear;
        double tanTop = margin * top / zNear, tanBottom = margin * -bottom / zNear;
        distance = 0.0;
        for (unsigned int i = 0; i < 8; ++i)
        {
            osg::Vec3d offset = osg::Vec3d(bounds.corner(i)) - osg::Vec3d(bounds.center());
            double along = offset * forward, side = offset * right, height = offset * up;
            double tanSide = side >= 0.0 ? tanRight : tanLeft;
            double tanHeight = height >= 0.0 ? tanTop : tanBottom;
            if (tanSide > 0.0) distance = std::max(distance, std::fabs(side) / tanSide - along);
            if (tanHeight > 0.0) distance = std::max(distance, std::fabs(height) / tanHeight - along);
        }
        if (distance <= 0.0) distance = 3.5 * radius;
    }

    HomePosition home;
    home.center = bounds.center();
    home.eye = home.center - forward * distance;
    home.up = osg::Vec3d(0.0, 0.0, 1.0);
    return home;
}

void setObliqueHome(osgGA::CameraManipulator* manipulator, const osg::BoundingBox& bounds, const osg::Camera* camera,
                    const PictureArea& covered)
{
    if (!manipulator || !bounds.valid()) return;
    setHome(manipulator, computeObliqueHome(bounds, camera, covered));
}

void setHome(osgGA::CameraManipulator* manipulator, const HomePosition& home)
{
    if (!manipulator) return;
    manipulator->setHomePosition(home.eye, home.center, home.up, false);

    // A key switch hands its home to a manipulator only when it is selected;
    // each gets it now, so that every one starts from it.
    osgGA::KeySwitchMatrixManipulator* keySwitch = dynamic_cast<osgGA::KeySwitchMatrixManipulator*>(manipulator);
    if (!keySwitch) return;
    for (unsigned int i = 0; i < keySwitch->getNumMatrixManipulators(); ++i)
    {
        osgGA::CameraManipulator* held = keySwitch->getMatrixManipulatorWithIndex(i);
        if (held) held->setHomePosition(home.eye, home.center, home.up, false);
    }
}

ViewProjection getViewProjection(const osg::Camera& camera)
{
    ViewProjection projection;
    double left, right, bottom, top, zNear, zFar;
    if (camera.getProjectionMatrixAsOrtho(left, right, bottom, top, zNear, zFar))
    {
        projection.kind = ViewProjection::PLAN;
        projection.left = left, projection.right = right, projection.bottom = bottom, projection.top = top;
        projection.zNear = zNear, projection.zFar = zFar;
        return projection;
    }
    double fovy, aspect;
    if (camera.getProjectionMatrixAsPerspective(fovy, aspect, zNear, zFar) && fovy > 0.0 && fovy < 180.0)
    {
        projection.kind = ViewProjection::PERSPECTIVE;
        projection.fovy = fovy;
    }
    return projection;
}

void applyViewProjection(osg::Camera* camera, const ViewProjection& projection)
{
    if (!camera || projection.kind == ViewProjection::UNCHANGED) return;
    const osg::Viewport* viewport = camera->getViewport();
    const double aspect = viewport && viewport->height() > 0 ? viewport->width() / viewport->height() : 1.0;
    if (projection.kind == ViewProjection::PERSPECTIVE)
    {
        // The near and far planes are the cull's to fit, as in the window.
        double fovy, oldAspect, zNear = 1.0, zFar = 10000.0;
        camera->getProjectionMatrixAsPerspective(fovy, oldAspect, zNear, zFar);
        if (!(zNear > 0.0) || !(zFar > zNear)) zNear = 1.0, zFar = 10000.0;
        camera->setProjectionMatrixAsPerspective(projection.fovy, aspect, zNear, zFar);
        camera->setComputeNearFarMode(osg::CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES);
        return;
    }
    double halfWidth = 0.5 * (projection.right - projection.left), halfHeight = 0.5 * (projection.top - projection.bottom);
    const double middleX = 0.5 * (projection.left + projection.right), middleY = 0.5 * (projection.bottom + projection.top);
    if (halfWidth / halfHeight < aspect) halfWidth = halfHeight * aspect;
    else halfHeight = halfWidth / aspect;
    camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    camera->setProjectionMatrixAsOrtho(middleX - halfWidth, middleX + halfWidth, middleY - halfHeight,
                                       middleY + halfHeight, projection.zNear, projection.zFar);
}
