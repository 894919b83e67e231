#include "KeyHandlerHookup.h"
#include "MyEventHandler.h"

#include <osg/Sequence>

bool installKeyHandler(osgViewer::Viewer& viewer, osg::Group* root)
{
    if (!root || root->getNumChildren() < 2) return false;
    osg::Node* child = root->getChild(1);
    if (child->getName() != "sequence") return false;
    osg::Sequence* sequence = dynamic_cast<osg::Sequence*>(child);
    if (!sequence) return false;

    // At the front: the handler must see a space press before the camera
    // manipulators, which would take it as "home".
    viewer.getEventHandlers().push_front(new MyEventHandler(sequence));
    return true;
}
