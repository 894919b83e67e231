#ifndef KRM_DEPTH_COLOURING_H
#define KRM_DEPTH_COLOURING_H 1

#include "KRMSceneLayout.h"

#include <osg/Array>
#include <osg/StateSet>

// Water depth is drawn by the surface shader as stage minus bed. Every step
// geometry shares one array of bed heights as the vertex attribute below,
// so that the depth costs nothing per step.
const unsigned int BED_HEIGHT_ATTRIBUTE = KRMScene::BED_ATTRIBUTE;

// The bed height of every point, with a buffer object of its own: a step
// geometry would otherwise put its own vertices into the shared buffer.
osg::FloatArray* createBedHeightArray(const osg::Vec3Array* bedVertices);

// The depth range of the colour ramp: the depth rounded up to 1, 2, 3, 4,
// 5, 6 or 8 times a power of ten (quarters of which read well, and which
// waste at most a third of the ramp), 1 for a dry or unreadable model.
float roundDepthRange(float depth);

// The sizes of the two colour tables (checked against them where they are
// defined), which the surface shader's arrays take: the ramp's colours from
// shallow to deep, and the band limits (the default ones; the array takes
// up to DEPTH_BANDS_MAX, which a viewer may set).
const unsigned int DEPTH_RAMP_COLOURS = 8;
const unsigned int DEPTH_BAND_LIMITS = 4;

// Uniforms of the depth colours, on the state set above the step geodes:
// krmDepthMode 0 (flat colour, the default), 1 (ramp over krmDepthRange)
// or 2 (bands at the first krmDepthBandCount of krmDepthBands);
// krmDepthColours, the ramp from shallow to deep; krmMinDepth 0. A viewer
// switches the mode, may set the bands and the least depth, and reads the
// rest for its legend.
void addDepthColouring(osg::StateSet* stateSet, float depthRange);

#endif
