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

// The overlay subgraph: projection, absolute model-view transform, geode,
// text. The font is "fonts/arial.ttf" through the data-file search, passed
// on as the library gives it, null included.
osg::Projection* createCaptionOverlay(const std::string& caption);

// The caption itself, black, 20 units high, 20 units in from the lower-left
// corner of the overlay's frame. A null font means the text library's own.
osgText::Text* createCaptionText(osgText::Font* font, const std::string& caption);

#endif
