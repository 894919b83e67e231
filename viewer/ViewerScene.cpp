#include "ViewerScene.h"
#include "CaptionOverlay.h"
#include "HomeView.h"
#include "KeyHandlerHookup.h"

osg::BoundingBox setUpScene(osgViewer::Viewer& viewer, osg::Group* root, const std::string& caption)
{
    viewer.setSceneData(root);
    installKeyHandler(viewer, root);
    osg::BoundingBox modelBounds = computeModelBounds(root);
    root->addChild(createCaptionOverlay(caption));
    return modelBounds;
}
