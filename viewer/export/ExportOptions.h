// The command-line options that make the viewer write a picture, a video or
// numbered frames of the animation instead of opening a window.
#ifndef KRM_EXPORT_OPTIONS_H
#define KRM_EXPORT_OPTIONS_H 1

#include <osg/ApplicationUsage>
#include <osg/ArgumentParser>
#include <osgViewer/View>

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
    // The encoder program found on the search path, for a video.
    std::string encoder;
};

// The options' lines in the usage text.
void addExportUsage(osg::ApplicationUsage* usage);

// Takes --snapshot, --movie, --frames, --size and --fps out of the argument
// list: they must go before the loader reads the list, which takes --movie
// for itself. The size is --size, else that of a --window the viewer was
// given, else 1280 by 1024. Checks what can be checked before the model is
// read (numbers, the output's folder and format, the encoder) and gives the
// first problem in words; false then.
bool readExportOptions(osg::ArgumentParser& arguments, const osgViewer::View& view, ExportOptions* options,
                       std::string* error);

#endif
