/*
 * Finds the model roots in what was loaded and gives each one's sequence a key handler of its own.
 * What was loaded is either a model root itself or a group whose direct children are looked
 * through.
 */
#include "KeyHandlerHookup.h"
#include "KRMSceneLayout.h"
#include "MyEventHandler.h"

osg::Sequence* getModelSequence(osg::Group* root)
{
    if (!root || root->getNumChildren() < 2) return 0;
    osg::Node* child = root->getChild(KRMScene::SEQUENCE_CHILD);
    // The place alone proves nothing, as another group may have two children too.
    if (child->getName() != KRMScene::SEQUENCE_NAME) return 0;
    return dynamic_cast<osg::Sequence*>(child);
}

bool installKeyHandler(osgViewer::Viewer& viewer, osg::Group* root)
{
    osg::Sequence* sequence = getModelSequence(root);
    if (!sequence) return false;

    // At the front: the handler must see a space press before the camera
    // manipulators, which would take it as "home".
    viewer.getEventHandlers().push_front(new MyEventHandler(sequence));
    return true;
}

std::vector<osg::Group*> findModelRoots(osg::Group* loaded)
{
    std::vector<osg::Group*> roots;
    if (getModelSequence(loaded))
    {
        roots.push_back(loaded);
        return roots;
    }
    // Null gives an empty list.
    for (unsigned int i = 0; loaded && i < loaded->getNumChildren(); ++i)
    {
        osg::Group* fileRoot = loaded->getChild(i)->asGroup();
        if (getModelSequence(fileRoot)) roots.push_back(fileRoot);
    }
    return roots;
}

void installKeyHandlers(osgViewer::Viewer& viewer, osg::Group* loaded)
{
    // Each handler goes to the front, so the last root's is asked first.
    for (osg::Group* root : findModelRoots(loaded)) installKeyHandler(viewer, root);
}
