// A one-line caption in screen space near the lower-left corner, drawn in
// front of the scene and unmoved by the camera.
#ifndef KRM_CAPTION_OVERLAY_H
#define KRM_CAPTION_OVERLAY_H 1

#include <osg/Projection>
#include <osgText/Font>
#include <osgText/Text>

#include <string>

// The caption the viewer shows: the maker's ownership notice.
extern const char* const DEFAULT_CAPTION;

// The overlay subgraph: projection (drawn in front), absolute model-view
// transform, geode, text. The font is "fonts/arial.ttf" through the data-file search, passed
// on as the library gives it, null included.
osg::Projection* createCaptionOverlay(const std::string& caption);

// The overlay's frame, its model-view transform, where the other overlay
// lines (status line, legend) hang in the same units as the caption; null
// for anything that is no caption overlay.
osg::Group* getCaptionOverlayFrame(osg::Projection* overlay);

// Makes what the state set is on drawn after the scene, in its own order,
// with depth testing and lighting off: in front, whatever is in the scene.
void setDrawnInFront(osg::StateSet* stateSet);
const int OVERLAY_RENDER_BIN = 1000;

// Where the caption and the lines above it begin, in the frame's units.
const float CAPTION_LEFT = 20.0f;

// The caption itself, black, 20 units high, 20 units in from the lower-left
// corner of the overlay's frame, its characters UTF-8 (OverlayText.h). A
// null font means the text library's own.
osgText::Text* createCaptionText(osgText::Font* font, const std::string& caption);

#endif
