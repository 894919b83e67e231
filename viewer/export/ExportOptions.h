// What the viewer writes instead of opening a window: a picture, a video or
// numbered frames of the animation (the command line's --snapshot, --movie,
// --frames, --size and --fps, read with the viewer's other options).
#ifndef KRM_EXPORT_OPTIONS_H
#define KRM_EXPORT_OPTIONS_H 1

#include "HomeView.h"

#include <osg/AnimationPath>

#include <string>

struct ExportOptions
{
    enum Kind { NONE, SNAPSHOT, MOVIE, FRAMES };
    Kind kind = NONE;

    // The image file, the video file or the folder of frames.
    std::string path;
    // The step of a snapshot, counted from 1 as the status line shows it.
    // A number past any model's last step is kept as UINT_MAX; the text
    // is what was given.
    unsigned int step = 0;
    std::string stepText;
    unsigned int width = 1280, height = 1024;
    unsigned int fps = 10;
    // --steps: the steps of a video or of frames, counted from 1, both
    // written; 0 and 0 for every step. The text is what was given.
    unsigned int firstStep = 0, lastStep = 0;
    std::string stepsText;
    // --camera-path: the camera of each picture, picture i at the path's
    // time i / fps from its first point; null for the first view.
    osg::ref_ptr<osg::AnimationPath> cameraPath;
    // --view: the first view, the window's too; else the oblique home.
    bool hasView = false;
    HomePosition view;
    // The encoder program found on the search path, for a video.
    std::string encoder;
};

#endif
