#include "KeyHandlerHookup.h"
#include "KRMSceneLayout.h"
#include "MyEventHandler.h"
#include "SceneReader.h"

bool installKeyHandler(osgViewer::Viewer& viewer, osg::Group* root)
{
    osg::Sequence* sequence = KRMScene::getSequence(root);
    if (!sequence) return false;

    // At the front: the handler must see a space press before the camera
    // manipulators, which would take it as "home".
    viewer.getEventHandlers().push_front(new MyEventHandler(sequence));
    return true;
}

void installKeyHandlers(osgViewer::Viewer& viewer, osg::Group* loaded)
{
    for (osg::Group* root : findModelRoots(loaded)) installKeyHandler(viewer, root);
}
