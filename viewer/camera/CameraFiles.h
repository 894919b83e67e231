// The camera's files: a viewpoint (--view, and the key that saves the
// current one) and an animation path (--camera-path) as the library's
// camera-path recorder writes it.
//
// A viewpoint is text, one line each for the eye, the centre looked at and
// the up direction, in the scene's coordinates (the file's x and y less the
// model's origin, heights as drawn):
//
//     eye 10 -40 30
//     centre 10 10 0
//     up 0 0 1
//
// and, in a file the key writes, the projection: "perspective" and the
// vertical field of view in degrees, or, from the plan view, "plan" and its
// box (left, right, bottom and top of the view, near and far distances):
//
//     plan -12 12 -9 9 20 62
//
// A file without one keeps the window's projection. "center" is read too;
// blank lines and lines from '#' on are skipped. Both kinds of file are read
// with bounds (SmallTextFile.h): a regular file, of at most its limit.
#ifndef KRM_CAMERA_FILES_H
#define KRM_CAMERA_FILES_H 1

#include "HomeView.h"

#include <osg/AnimationPath>

#include <string>

// False with the reason (what is wrong, and on which line) when the file
// cannot be read or is not a viewpoint.
bool readViewpointFile(const std::string& path, HomePosition* view, std::string* error);

// Writes the viewpoint to saved_view_<n>.txt in the working folder, n the
// first number not taken yet, as the screenshot key names its pictures;
// the name, or empty with the reason.
std::string writeViewpointFile(const HomePosition& view, std::string* error);

// A path as the library's recorder writes it: a line per point, its time
// in seconds, the eye's position (3 numbers) and the camera's rotation (a
// quaternion, 4). Null with the reason for a file that cannot be read,
// holds no point, or has a line that is not such a point. The path holds
// at its last point past its end.
osg::AnimationPath* readCameraPathFile(const std::string& path, std::string* error);

// The camera of the path at the time from its first point: the eye and
// rotation as a camera manipulator's matrix.
osg::Matrixd getCameraPathMatrix(const osg::AnimationPath& path, double sinceStart);

#endif
