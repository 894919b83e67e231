// Writing the loaded scene out instead of showing it: a picture of one
// step, a video of every step, or every step as a numbered picture.
#ifndef KRM_ANIMATION_EXPORT_H
#define KRM_ANIMATION_EXPORT_H 1

#include "ExportOptions.h"

#include <osg/BoundingBox>
#include <osg/Group>
#include <osgViewer/Viewer>

#include <string>

class ModelReading;

// What can be checked of the output before the model is read: its folder
// and format, and for a video the encoder, which it notes in the options.
// False with the first problem in words.
bool checkExportOutput(ExportOptions* options, std::string* error);

// Draws off screen what the window would show (the scene as set up for the
// viewer, from the first view) at the options' size, every step once and in
// order, and writes it. With depth colours (the reading's mode; the reading
// may be null) the first picture waits for every model's full depth range.
// Progress and the outcome go to standard output, each message after the
// application's name. Gives the exit status: 0 when everything was written,
// 1 otherwise.
int runExport(osgViewer::Viewer& viewer, osg::Group* root, ModelReading* reading, const osg::BoundingBox& modelBounds,
              const ExportOptions& options, const std::string& app);

#endif
