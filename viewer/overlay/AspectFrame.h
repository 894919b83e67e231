// A frame inside the caption overlay's (1280 by 1024 units stretched over
// the window) whose units are square on screen whatever the window's
// shape: 1024 to the window's height, from the frame's upper-left corner,
// shrunk as a whole when the window is too narrow for the given width.
#ifndef KRM_ASPECT_FRAME_H
#define KRM_ASPECT_FRAME_H 1

#include <osg/Transform>

class AspectFrame : public osg::Transform
{
public:
    // The width, in square units, that must stay in the window.
    explicit AspectFrame(double contentWidth);

    // Takes the window's shape from the view being culled.
    virtual void accept(osg::NodeVisitor& nv);
    virtual bool computeLocalToWorldMatrix(osg::Matrix& matrix, osg::NodeVisitor* nv) const;
    virtual bool computeWorldToLocalMatrix(osg::Matrix& matrix, osg::NodeVisitor* nv) const;

    osg::Matrixd getFrameMatrix() const;
    // Width over height of the window, in pixels.
    void setAspectRatio(double ratio) { _aspectRatio = ratio; }
    // Moves the content down by so many of the overlay's units, after any
    // shrinking: room above it for what must not be covered.
    void setTopOffset(double down) { _topOffset = down; }

protected:
    virtual ~AspectFrame() {}

    double _contentWidth;
    double _aspectRatio;
    double _topOffset = 0.0;
};

#endif
