/*
 * Sets a viewer up to draw into a pbuffer and copies each finished frame into one image that is
 * used again and again. setUp() must succeed before renderFrame() is called: it attaches the
 * context, the camera's projection and a final draw callback, then realizes the viewer. From then
 * on each viewer.frame() ends in that callback, which fills the image and records any
 * out-of-memory error. The callback holds plain pointers into the renderer, so the renderer must
 * outlive the viewer's last frame.
 */
#include "OffscreenRenderer.h"
#include "HomeView.h"
#include "ViewerStartUp.h"

#include <osg/GraphicsContext>

#include <cstdlib>

namespace
{
    // Reads the finished frame, before anything else draws into the buffer.
    class ReadPixelsCallback : public osg::Camera::DrawCallback
    {
    public:
        ReadPixelsCallback(osg::Image* image, int width, int height, bool* outOfMemory):
            _image(image), _width(width), _height(height), _outOfMemory(outOfMemory) {}

        using osg::Camera::DrawCallback::operator();
        virtual void operator()(osg::RenderInfo&) const
        {
            glReadBuffer(GL_FRONT);
            // Rows are packed without padding, as readPixels does by default: a width of 5 gives
            // 15 bytes a row, not 16. MovieWriter::writeFrame refuses any other row size.
            _image->readPixels(0, 0, _width, _height, GL_RGB, GL_UNSIGNED_BYTE);
            // Before the library's own check at the end of the frame takes
            // the errors; a context may hold several.
            for (int i = 0; i < MAX_ERRORS; ++i)
            {
                GLenum error = glGetError();
                if (error == GL_NO_ERROR) break;
                // Set here and never cleared, so one failed frame marks the whole run.
                if (error == GL_OUT_OF_MEMORY) *_outOfMemory = true;
            }
        }

    private:
        // A bound, because glGetError can go on returning an error when no context is current, and
        // the loop would then never end.
        static const int MAX_ERRORS = 16;
        osg::Image* _image;
        int _width, _height;
        bool* _outOfMemory;
    };
}

OffscreenRenderer::OffscreenRenderer():
    _image(new osg::Image),
    _outOfMemory(false)
{
}

bool OffscreenRenderer::setUp(osgViewer::Viewer& viewer, const osg::BoundingBox& modelBounds, unsigned int width,
                              unsigned int height, std::string* error)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
    {
        *error = "no X display (DISPLAY is not set): drawing off screen still needs one with OpenGL; "
                 "Xvfb will do, as in xvfb-run";
        return false;
    }

    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    traits->readDISPLAY();
    traits->setUndefinedScreenDetailsToDefaultScreen();
    traits->x = 0;
    traits->y = 0;
    traits->width = static_cast<int>(width);
    traits->height = static_cast<int>(height);
    traits->red = traits->green = traits->blue = 8;
    traits->alpha = 0;
    traits->depth = 24;
    traits->windowDecoration = false;
    traits->pbuffer = true;
    // With a single buffer the picture is in the front one, hence GL_FRONT for drawing and reading
    // alike.
    traits->doubleBuffer = false;
    traits->sharedContext = 0;
    osg::ref_ptr<osg::GraphicsContext> context = osg::GraphicsContext::createGraphicsContext(traits.get());
    if (!context.valid())
    {
        *error = std::string("no off-screen OpenGL buffer of ") + std::to_string(width) + "x" +
                 std::to_string(height) + " could be made on the display " + display +
                 ": a display with OpenGL is needed (Xvfb will do)";
        return false;
    }

    // The window's vertical field of view, at the buffer's shape.
    osg::Camera* camera = viewer.getCamera();
    // These values stand if the camera's matrix is not a perspective one, as the call then leaves
    // them alone.
    double fovy = 30.0, aspect = 1.0, zNear = 1.0, zFar = 10000.0;
    camera->getProjectionMatrixAsPerspective(fovy, aspect, zNear, zFar);
    camera->setGraphicsContext(context.get());
    camera->setViewport(0, 0, static_cast<int>(width), static_cast<int>(height));
    // Only the aspect changes: 1920 by 1080 gives about 1.78, where integer division would give 1.
    // height must not be 0.
    camera->setProjectionMatrixAsPerspective(fovy, static_cast<double>(width) / height, zNear, zFar);
    camera->setDrawBuffer(GL_FRONT);
    camera->setReadBuffer(GL_FRONT);
    camera->setFinalDrawCallback(new ReadPixelsCallback(_image.get(), static_cast<int>(width), static_cast<int>(height),
                                                        &_outOfMemory));

    viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
    viewer.realize();
    if (!viewer.isRealized())
    {
        *error = "the off-screen OpenGL buffer could not be opened on the display " + std::string(display);
        return false;
    }

    setFirstView(viewer, modelBounds, camera);
    viewer.home();
    return true;
}

const osg::Image* OffscreenRenderer::renderFrame(osgViewer::Viewer& viewer)
{
    viewer.frame();
    // The image stays the renderer's and the next frame overwrites it, so a caller that keeps a
    // frame must copy it.
    return _image.get();
}
