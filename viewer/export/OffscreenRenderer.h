// Draws the viewer's scene into an off-screen OpenGL buffer (a pbuffer) of
// a given size and reads each frame back, with no window on screen. It
// still needs an X display with OpenGL; Xvfb will do.
#ifndef KRM_OFFSCREEN_RENDERER_H
#define KRM_OFFSCREEN_RENDERER_H 1

#include <osg/BoundingBox>
#include <osg/Image>
#include <osgViewer/Viewer>

#include <string>

class OffscreenRenderer
{
public:
    OffscreenRenderer();

    // Gives the viewer's camera a pbuffer of the size in place of a window,
    // with the window's field of view, draws single-threaded so that each
    // frame is complete when frame() returns, realizes the viewer and puts
    // the camera at the model's first view. False, with the reason, when no
    // buffer can be made.
    bool setUp(osgViewer::Viewer& viewer, const osg::BoundingBox& modelBounds, unsigned int width,
               unsigned int height, std::string* error);

    // Draws one frame; its pixels, RGB bytes with the bottom row first.
    const osg::Image* renderFrame(osgViewer::Viewer& viewer);

    // Whether the OpenGL context reported that it ran out of memory while
    // drawing any frame so far: the pictures may then lack what it could
    // not hold.
    bool hasRunOutOfMemory() const { return _outOfMemory; }

private:
    osg::ref_ptr<osg::Image> _image;
    bool _outOfMemory;
};

#endif
