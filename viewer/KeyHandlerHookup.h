// Hooks the space-bar handler to a loaded scene's animation node.
#ifndef KRM_KEY_HANDLER_HOOKUP_H
#define KRM_KEY_HANDLER_HOOKUP_H 1

#include <osg/Group>
#include <osgViewer/Viewer>

// When child 1 of the root is an osg::Sequence named exactly "sequence",
// puts a MyEventHandler for it at the front of the viewer's handlers, ahead
// of the standard ones, and returns true. Any other root gets no handler.
bool installKeyHandler(osgViewer::Viewer& viewer, osg::Group* root);

#endif
