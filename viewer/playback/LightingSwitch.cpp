/*
 * Carries the camera's lighting mode to a shader uniform once in each update traversal. The
 * callback creates the uniform, starting as lit, and puts it on the given state set; after that it
 * writes only when the mode differs from the value held.
 */
#include "LightingSwitch.h"
#include "KRMSceneLayout.h"

#include <osg/Uniform>

namespace
{
    class LightingSwitch : public osg::NodeCallback
    {
    public:
        LightingSwitch(osg::Camera* camera, osg::StateSet* uniformsHere):
            _camera(camera), _lit(new osg::Uniform(KRMScene::LIGHTING, true))
        {
            // Changed during updates: dynamic variance keeps the library from starting the next
            // update while a draw still uses it.
            _lit->setDataVariance(osg::Object::DYNAMIC);
            uniformsHere->addUniform(_lit.get());
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            osg::StateSet* state = _camera->getStateSet();
            // Lit unless the mode is set and off, as the sky light leaves it.
            osg::StateAttribute::GLModeValue mode = osg::StateAttribute::INHERIT;
            if (state) mode = state->getMode(GL_LIGHTING);
            bool lit = (mode & osg::StateAttribute::INHERIT) || (mode & osg::StateAttribute::ON);
            bool shown = true;
            _lit->get(shown);
            if (lit != shown) _lit->set(lit);
            // A callback stands in for the node's own traversal, so without this call nothing
            // below would be updated.
            traverse(node, nv);
        }

    private:
        osg::Camera* _camera;
        osg::ref_ptr<osg::Uniform> _lit;
    };
}

osg::NodeCallback* createLightingSwitch(osg::Camera* camera, osg::StateSet* uniformsHere)
{
    return new LightingSwitch(camera, uniformsHere);
}
