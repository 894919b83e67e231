/*
 * Assembles a scene in a fixed order: the model's box is taken before the caption overlay joins
 * the root, so that the overlay's own coordinates never enter the result.
 */
#include "ViewerScene.h"
#include "CaptionOverlay.h"
#include "HomeView.h"
#include "KeyHandlerHookup.h"

osg::BoundingBox setUpScene(osgViewer::Viewer& viewer, osg::Group* root, const std::string& caption,
                            osg::Projection** overlay)
{
    viewer.setSceneData(root);
    installKeyHandlers(viewer, root);
    osg::BoundingBox modelBounds = computeModelBounds(root);
    osg::ref_ptr<osg::Projection> captionOverlay = createCaptionOverlay(caption);
    root->addChild(captionOverlay.get());
    if (overlay) *overlay = captionOverlay.get();
    return modelBounds;
}
