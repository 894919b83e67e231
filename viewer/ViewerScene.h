// Hands a loaded scene to the viewer and hooks it up.
#ifndef KRM_VIEWER_SCENE_H
#define KRM_VIEWER_SCENE_H 1

#include <osg/BoundingBox>
#include <osg/Group>
#include <osg/Projection>
#include <osgViewer/Viewer>

#include <string>

// Makes the root the viewer's scene, installs the key handler when child 1
// is the animation node (for several files, on each file's root), and adds
// the caption overlay as the root's last child, after the handler so that it
// never takes child 1's place; gives it in overlay when asked. Gives the
// bounds of the model as loaded, without the overlay, for the home view.
osg::BoundingBox setUpScene(osgViewer::Viewer& viewer, osg::Group* root, const std::string& caption,
                            osg::Projection** overlay = 0);

#endif
