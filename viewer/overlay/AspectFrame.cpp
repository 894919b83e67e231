/*
 * Fits its content to the window's shape: the cull traversal stores the viewport's ratio, and both
 * matrix methods work from that stored ratio on each call, so other visitors get the last one
 * stored or set.
 */
#include "AspectFrame.h"

#include <osg/Viewport>
#include <osgUtil/CullVisitor>

#include <algorithm>

namespace
{
    const double WIDTH = 1280.0, HEIGHT = 1024.0;
}

AspectFrame::AspectFrame(double contentWidth):
    _contentWidth(contentWidth),
    _aspectRatio(WIDTH / HEIGHT)
{
}

void AspectFrame::accept(osg::NodeVisitor& nv)
{
    osgUtil::CullVisitor* cull = nv.asCullVisitor();
    const osg::Viewport* viewport = cull ? cull->getViewport() : 0;
    if (viewport && viewport->width() > 0 && viewport->height() > 0)
        _aspectRatio = viewport->width() / viewport->height();
    osg::Transform::accept(nv);
}

osg::Matrixd AspectFrame::getFrameMatrix() const
{
    // One unit across is this many of the overlay's to be one up.
    const double across = (WIDTH / HEIGHT) / _aspectRatio;
    // How many square units the window is wide.
    const double fits = HEIGHT * _aspectRatio;
    // At a ratio of 1.0 with a content width of 1280, 1024 units fit and shrink is 0.8; across is
    // 1.25, so the content's right edge lands on 1280 * 1.25 * 0.8 = 1280, the window's edge.
    const double shrink = std::min(1.0, fits / _contentWidth);
    // The leftmost matrix applies first: the upper edge moves to zero, so the scaling leaves the
    // upper-left corner in place.
    return osg::Matrixd::translate(0.0, -HEIGHT, 0.0) * osg::Matrixd::scale(across * shrink, shrink, 1.0) *
           osg::Matrixd::translate(0.0, HEIGHT - _topOffset, 0.0);
}

bool AspectFrame::computeLocalToWorldMatrix(osg::Matrix& matrix, osg::NodeVisitor*) const
{
    matrix.preMult(getFrameMatrix());
    return true;
}

bool AspectFrame::computeWorldToLocalMatrix(osg::Matrix& matrix, osg::NodeVisitor*) const
{
    matrix.postMult(osg::Matrixd::inverse(getFrameMatrix()));
    return true;
}
