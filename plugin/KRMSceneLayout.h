// The scene the plug-in returns, as every program that reads it relies on:
// where its parts are, what they are named, the values it carries and the
// uniforms of its surface shader. The plug-in, the viewer, the benchmark and
// the tests take the names from here.
#ifndef KRM_SCENE_LAYOUT_H
#define KRM_SCENE_LAYOUT_H 1

#include <osg/Geode>
#include <osg/Group>
#include <osg/Sequence>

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

    // The root's sequence, when the root is laid out as above (its type and
    // name checked; children after the two, a viewer's overlay, allowed);
    // else null.
    inline osg::Sequence* getSequence(osg::Node* root)
    {
        osg::Group* group = root ? root->asGroup() : 0;
        if (!group || group->getNumChildren() <= SEQUENCE_CHILD) return 0;
        osg::Node* child = group->getChild(SEQUENCE_CHILD);
        if (child->getName() != SEQUENCE_NAME) return 0;
        return dynamic_cast<osg::Sequence*>(child);
    }

    // The root's bed geode, on the same terms; else null.
    inline osg::Geode* getBedGeode(osg::Node* root)
    {
        osg::Group* group = root ? root->asGroup() : 0;
        if (!group || group->getNumChildren() <= BED_CHILD) return 0;
        osg::Node* child = group->getChild(BED_CHILD);
        return child->getName() == BED_NAME ? child->asGeode() : 0;
    }
}

#endif
