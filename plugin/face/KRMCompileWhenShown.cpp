#include "KRMCompileWhenShown.h"

#include <osg/Camera>
#include <osg/NodeCallback>
#include <osgViewer/Renderer>

namespace
{
    class CompileWhenShown : public osg::NodeCallback
    {
    public:
        virtual const char* libraryName() const { return "osg"; }
        virtual const char* className() const { return "NodeCallback"; }

        // The update traversal comes before the frame's cull and draw; the
        // cameras that draw the scene hold it as a child. A renderer is
        // told again whenever its camera gets the scene anew.
        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            const osg::NodePathList paths = node->getParentalNodePaths();
            for (const osg::NodePath& path : paths)
                for (osg::Node* above : path)
                {
                    osg::Camera* camera = dynamic_cast<osg::Camera*>(above);
                    osgViewer::Renderer* renderer =
                        camera ? dynamic_cast<osgViewer::Renderer*>(camera->getRenderer()) : 0;
                    if (renderer && renderer->getCompileOnNextDraw()) renderer->setCompileOnNextDraw(false);
                }
            traverse(node, nv);
        }
    };
}

void addCompileWhenShown(osg::Node* node)
{
    node->addUpdateCallback(new CompileWhenShown);
}
