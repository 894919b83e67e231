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

// The camera's projection as a viewpoint keeps it: the window's own
// (a viewpoint file that names none), a perspective of a vertical field of
// view, or the plan view's orthographic box, its extent seen from the eye
// (left, right, bottom, top) and its near and far distances.
struct ViewProjection
{
    enum Kind { UNCHANGED, PERSPECTIVE, PLAN };
    Kind kind = UNCHANGED;
    double fovy = 30.0;
    double left = -1.0, right = 1.0, bottom = -1.0, top = 1.0, zNear = 1.0, zFar = 2.0;
};

struct HomePosition
{
    osg::Vec3d eye, center, up;
    ViewProjection projection;
};

// A part of the camera's picture, in fractions of its width and height
// from the lower-left corner.
struct PictureArea
{
    double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;
    bool isEmpty() const { return !(right > left) || !(top > bottom); }
};

// Seen from the south (looking along +y), 45 degrees down at the centre of
// the box, from the nearest point where the whole box fits the camera's
// frustum with a small margin. Without a perspective frustum the library's
// own distance, 3.5 bounding radii, is used. With a part of the picture
// covered (by the hydrograph), the box fits, with the margin, the largest
// of the rectangles beside, above or below it the rest of the picture
// leaves, at the picture's shape: the one it is seen largest in.
HomePosition computeObliqueHome(const osg::BoundingBox& bounds, const osg::Camera* camera,
                                const PictureArea& covered = PictureArea());

// Makes the position the home of the manipulator, and of every manipulator a
// key-switch manipulator holds, with automatic home computation off, so that
// their "home" goes there too. An invalid box leaves them as they are.
void setObliqueHome(osgGA::CameraManipulator* manipulator, const osg::BoundingBox& bounds, const osg::Camera* camera,
                    const PictureArea& covered = PictureArea());

// The same for any position (a --view file's).
void setHome(osgGA::CameraManipulator* manipulator, const HomePosition& home);

// The camera's projection now: a perspective, a plan (orthographic) box,
// or UNCHANGED for any other.
ViewProjection getViewProjection(const osg::Camera& camera);

// Gives the camera the projection at its viewport's shape: a perspective's
// field of view is vertical; a plan's box is widened on its shorter side,
// about its middle, so that all of it stays in view, with its near and far
// distances fixed as the plan view has them. UNCHANGED leaves the camera
// as it is.
void applyViewProjection(osg::Camera* camera, const ViewProjection& projection);

#endif
