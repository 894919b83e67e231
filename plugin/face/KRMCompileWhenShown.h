#ifndef KRM_COMPILE_WHEN_SHOWN_H
#define KRM_COMPILE_WHEN_SHOWN_H 1

#include <osg/Node>

// A viewer compiles the whole scene before its first frame (the library's
// renderer does, for every program): every step's buffers, though the
// sequence shows one. This update callback, put on the bed, turns that off
// for the renderers of the cameras above it before their first draw, so
// that each step is uploaded when it is first drawn and the first frame
// waits for the step shown only. It says it is the library's plain
// callback, which a saved scene keeps.
void addCompileWhenShown(osg::Node* node);

#endif
