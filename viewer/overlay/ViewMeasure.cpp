#include "ViewMeasure.h"

#include <cmath>

namespace
{
    // The point in window pixels (y up), and its clip w; false behind the
    // camera.
    bool toWindow(const ViewFrame& frame, const osg::Vec3d& point, osg::Vec2d* pixel)
    {
        osg::Vec4d clip = osg::Vec4d(point, 1.0) * frame.view * frame.projection;
        if (clip.w() <= 0.0) return false;
        *pixel = osg::Vec2d((clip.x() / clip.w() + 1.0) * 0.5 * frame.width,
                            (clip.y() / clip.w() + 1.0) * 0.5 * frame.height);
        return true;
    }
}

bool getUnitsPerPixel(const ViewFrame& frame, const osg::Vec3d& point, double* unitsPerPixel)
{
    const osg::Matrixd& p = frame.projection;
    osg::Vec3d eye = point * frame.view;
    // A perspective's w grows with the distance, an orthographic one's not.
    const double w = eye.x() * p(0, 3) + eye.y() * p(1, 3) + eye.z() * p(2, 3) + p(3, 3);
    if (w <= 0.0 || p(0, 0) <= 0.0 || frame.width <= 0.0) return false;
    *unitsPerPixel = 2.0 * w / (p(0, 0) * frame.width);
    return std::isfinite(*unitsPerPixel) && *unitsPerPixel > 0.0;
}

double getRoundLength(double longest)
{
    if (!(longest > 0.0) || !std::isfinite(longest)) return 0.0;
    const double power = std::pow(10.0, std::floor(std::log10(longest)));
    // Rounding may leave the power a hair above or below the length.
    for (double digit : {10.0, 5.0, 2.0, 1.0})
        if (digit * power <= longest * (1.0 + 1e-12)) return digit * power;
    return power / 2.0;
}

osg::Vec2d getNorthOnScreen(const ViewFrame& frame, const osg::Vec3d& point, double step)
{
    osg::Vec2d from, to;
    if (!toWindow(frame, point, &from) || !toWindow(frame, point + osg::Vec3d(0.0, step, 0.0), &to))
        return osg::Vec2d(0.0, 1.0);
    osg::Vec2d north = to - from;
    if (north.length() < 1e-6) return osg::Vec2d(0.0, 1.0);
    north.normalize();
    return north;
}
