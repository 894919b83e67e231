#include "KeyHandlerHookup.h"
#include "KRMSceneLayout.h"
#include "MyEventHandler.h"

bool installKeyHandler(osgViewer::Viewer& viewer, osg::Group* root)
{
    osg::Sequence* sequence = KRMScene::getSequence(root);
    if (!sequence) return false;

    // At the front: the handler must see a space press before the camera
    // manipulators, which would take it as "home".
    viewer.getEventHandlers().push_front(new MyEventHandler(sequence));
    return true;
}

std::vector<osg::Group*> findModelRoots(osg::Group* loaded)
{
    std::vector<osg::Group*> roots;
    if (KRMScene::getSequence(loaded))
    {
        roots.push_back(loaded);
        return roots;
    }
    for (unsigned int i = 0; loaded && i < loaded->getNumChildren(); ++i)
    {
        osg::Group* fileRoot = loaded->getChild(i)->asGroup();
        if (KRMScene::getSequence(fileRoot)) roots.push_back(fileRoot);
    }
    return roots;
}

void installKeyHandlers(osgViewer::Viewer& viewer, osg::Group* loaded)
{
    for (osg::Group* root : findModelRoots(loaded)) installKeyHandler(viewer, root);
}
