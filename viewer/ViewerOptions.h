// The viewer's own command-line options, all in one table: how it shows the
// models (--zscale, --depth-colours, --min-depth, --depth-bands,
// --depth-range, --map, --side-by-side, --follow), what goes on the picture
// (--caption, --title, --scale-bar), what it writes instead of opening a
// window (--snapshot, --movie, --frames, --size, --fps, --steps,
// --camera-path; --geotiff, --outline, --contours, --contour-interval,
// --cell, --crs, --grid-origin, --hazard), where it looks first (--view),
// the step the window opens at (--step, --time), the points probed (--probe,
// --probes) and their tables (--csv, --csv-wide, --summary), the sections
// (--section) and theirs (--section-csv), the place around the water (--sun,
// --drape, --buildings, --building-height-field, --building-height).
#ifndef KRM_VIEWER_OPTIONS_H
#define KRM_VIEWER_OPTIONS_H 1

#include "CaptionOverlay.h"
#include "ExportOptions.h"
#include "GeoTiffOptions.h"
#include "MapView.h"
#include "ModelReading.h"
#include "ProbePlace.h"
#include "SectionLines.h"
#include "PlaceOptions.h"

#include <osg/ApplicationUsage>
#include <osg/ArgumentParser>
#include <osgViewer/View>

#include <osg/Vec2d>

#include <ostream>
#include <string>
#include <vector>

struct ViewerOptions
{
    double verticalScale = 1.0;
    ModelReading::DepthMode depthColours = ModelReading::DEPTH_FLAT;
    bool sideBySide = false;
    bool difference = false;
    DepthColourSettings depthSettings;
    // The view at the start, and of the pictures written.
    MapView::View map = NO_MAP;
    // The plug-in's "follow": the models are runs still being written.
    bool follow = false;
    ExportOptions exporting;
    // --step or --time: the window opens paused at that step, found once
    // the model is read (findStartStep). The text as given.
    std::string startText;
    bool startAtTime = false;
    std::string caption = DEFAULT_CAPTION;   // empty: none
    std::string title;                       // empty: none
    bool scaleBar = false;
    GeoTiffOptions geotiff;
    // Points to probe, in the file's coordinates: every --probe in
    // command-line order, then every --probes file's points, the files in
    // command-line order. The tables of their series to write instead of
    // opening a window: the long one (--csv), the wide one (--csv-wide) and
    // the summary (--summary), any of them at once.
    std::vector<ProbePlace> probes;
    std::string probeTable;
    std::string wideProbeTable;
    std::string probeSummary;
    // The --probes files as given, in order.
    std::vector<std::string> probeFiles;
    // The lines cut, in command-line order, and the table of the water
    // along them to write instead of opening a window.
    std::vector<SectionLine> sections;
    std::string sectionTable;
    // The sun on the bed, the drape and the buildings; the drape and the
    // buildings take --crs (geotiff.crsWkt) as the model's system.
    PlaceOptions place;
};

// The options' lines in the usage text.
void addViewerOptionUsage(osg::ApplicationUsage* usage);

// Takes the options and their values out of the argument list: they must go
// before the loader reads the list, which takes --movie for itself and would
// take a value for a file name. Values are taken as they stand, even when
// they look like options ("-1"), so that a bad one is named rather than
// reported as an unknown option. Every problem goes to the parser's error
// list, one sentence that starts with the option. An export's first problem
// ends the reading (false): what can be checked before the model is read
// (numbers, the output's folder and format, the encoder) fails before a long
// load. The other options' problems wait for the load, to be written with
// the options nobody took.
//
// The export's size is --size, else that of a --window the viewer was given,
// else 1280 by 1024.
bool readViewerOptions(osg::ArgumentParser& arguments, const osgViewer::View& view, ViewerOptions* options);

// Writes every problem noted so far, one line each after the application's
// name; false when there was none.
bool writeOptionErrors(osg::ArgumentParser& arguments, std::ostream& out);

#endif
