// The scene the plug-in returns, as every program that reads it relies on:
// where its parts are, what they are named, the values it carries and the
// uniforms of its surface shader. The plug-in, the viewer, the benchmark and
// the tests take the names from here.
#ifndef KRM_SCENE_LAYOUT_H
#define KRM_SCENE_LAYOUT_H 1

namespace KRMScene
{
    // The root is an osg::Group with these two children when it is loaded.
    const unsigned int BED_CHILD = 0;          // an osg::Geode, the bed surface
    const char* const BED_NAME = "bedslope";
    const unsigned int SEQUENCE_CHILD = 1;     // an osg::Sequence, child i the geode of step i
    const char* const SEQUENCE_NAME = "sequence";

    // On the root: the osg::Vec3d taken off every x and y (z is 0).
    const char* const ORIGIN = "origin";

    // On the sequence: the osg::DoubleArray of step times in its user data
    // container, and the std::string user value of their units, if known.
    const char* const TIMES = "time";
    const char* const TIME_UNITS = "time_units";

    // On the sequence: the bool user value, true while the depth range
    // (DEPTH_RANGE) is taken from a sample of the steps, and the double
    // share of the steps read so far, 0 to 1. A scene built as it is shown
    // reads every step in the background; when that ends, the range is the
    // one the full scene has and the flag turns false.
    const char* const DEPTH_RANGE_PROVISIONAL = "depth_range_provisional";
    const char* const DEPTH_RANGE_PROGRESS = "depth_range_progress";

    // Uniforms on the sequence's state set: how the water is coloured.
    const char* const DEPTH_MODE = "krmDepthMode";        // int, a DepthColourMode
    const char* const DEPTH_RANGE = "krmDepthRange";      // float, metres at the deep end of the ramp
    const char* const DEPTH_COLOURS = "krmDepthColours";  // vec3 array, shallow to deep
    const char* const DEPTH_BANDS = "krmDepthBands";      // float array, the bands' upper depths
    enum DepthColourMode { DEPTH_FLAT = 0, DEPTH_RAMP = 1, DEPTH_BANDED = 2 };

    // Uniforms a viewer may set above the scene.
    const char* const Z_SCALE = "krmZScale";    // float, heights scaled about Z_BASE
    const char* const Z_BASE = "krmZBase";      // float
    const char* const LIGHTING = "krmLighting"; // bool

    // A word of the plug-in's option string (-O) that changes the scene:
    // every triangle whose corners run clockwise seen from above, which is
    // never drawn as water, is read as its counter-clockwise twin.
    const char* const ORIENT_OPTION = "orient";
}

#endif
