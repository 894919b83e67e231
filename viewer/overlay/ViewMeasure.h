// What the camera's view says of the model, for the pieces of the overlay
// that follow it: how long a pixel is in the file's units, and which way
// north (the file's +y) points on the screen.
#ifndef KRM_VIEW_MEASURE_H
#define KRM_VIEW_MEASURE_H 1

#include <osg/Matrixd>
#include <osg/Vec2d>
#include <osg/Vec3d>
#include <osg/Viewport>

struct ViewFrame
{
    osg::Matrixd view, projection;
    double width = 0.0, height = 0.0;   // the viewport's, in pixels
};

// The file's units across one pixel, horizontally, at the depth of the
// point; false when the point is not in front of the camera.
bool getUnitsPerPixel(const ViewFrame& frame, const osg::Vec3d& point, double* unitsPerPixel);

// The largest length of 1, 2 or 5 times a power of ten up to the given one;
// 0 for none above 0.
double getRoundLength(double longest);

// The direction, in pixels with y up, that north takes on the screen from
// the point; straight up when the view gives none (looking along it from
// the point's place on the screen, or the point behind the camera).
osg::Vec2d getNorthOnScreen(const ViewFrame& frame, const osg::Vec3d& point, double step);

#endif
