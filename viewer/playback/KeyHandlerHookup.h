// Hooks the space-bar handler to a loaded scene's animation node.
#ifndef KRM_KEY_HANDLER_HOOKUP_H
#define KRM_KEY_HANDLER_HOOKUP_H 1

#include <osg/Group>
#include <osg/Sequence>
#include <osgViewer/Viewer>

// When the root has a model sequence (KRMScene::getSequence), puts a
// MyEventHandler for it at the front of the viewer's handlers, ahead of the
// standard ones, and returns true. Any other root gets no handler.
bool installKeyHandler(osgViewer::Viewer& viewer, osg::Group* root);

// The key-handler rule for what the loader gives: one file's root, or the group it makes
// of several files' roots, whose children then each get the rule (so one
// space press pauses them all).
void installKeyHandlers(osgViewer::Viewer& viewer, osg::Group* loaded);

#endif
