// The first view of a model: looking down on the terrain at 45 degrees, z up,
// with the whole model in view.
#ifndef KRM_HOME_VIEW_H
#define KRM_HOME_VIEW_H 1

#include <osg/BoundingBox>
#include <osg/Camera>
#include <osg/Node>
#include <osgGA/CameraManipulator>

// The bounds of what the root holds now; the overlay, added later, stays out.
osg::BoundingBox computeModelBounds(osg::Node* root);

struct HomePosition
{
    osg::Vec3d eye, center, up;
};

// Seen from the south (looking along +y), 45 degrees down at the centre of
// the box, from the nearest point where the whole box fits the camera's
// frustum with a small margin. Without a perspective frustum the library's
// own distance, 3.5 bounding radii, is used.
HomePosition computeObliqueHome(const osg::BoundingBox& bounds, const osg::Camera* camera);

// Makes the position the home of the manipulator, and of every manipulator a
// key-switch manipulator holds, with automatic home computation off, so that
// their "home" goes there too. An invalid box leaves them as they are.
void setObliqueHome(osgGA::CameraManipulator* manipulator, const osg::BoundingBox& bounds, const osg::Camera* camera);

// The same for any position (a --view file's).
void setHome(osgGA::CameraManipulator* manipulator, const HomePosition& home);

#endif
