// Where the overlay's pieces go, so that none covers another at any window
// shape from 4:3 to 21:9 and with up to 8 probes. In the caption frame's
// units (1280 by 1024 stretched over the window), rows from the top:
//   the title, centred;
//   the views' names side by side, each at its view's left (on the title's
//   row when there is no title);
//   the files' names, at the right (hidden while the views name them);
//   under all of these, the hydrograph panel and its readout, at the left;
// the legends by the right edge, from 320 to 850; the scale bar and the
// north arrow by the lower-right corner, below 190; the caption, the status
// line and the file lines at the lower left, the time slider under them.
// The texts keep their own shape (OverlayProportions.h), which narrows them
// in a wide window; the widths here are those of a 5:4 window, the widest
// they get from 4:3 on.
#ifndef KRM_OVERLAY_LAYOUT_H
#define KRM_OVERLAY_LAYOUT_H 1

#include <osg/Group>
#include <osgText/Text>

// The top pieces' node names in the caption overlay's frame.
extern const char* const TITLE_LINE_NAME;
extern const char* const FILE_NAMES_LINE_NAME;
extern const char* const VIEW_NAMES_NAME;

// The hydrograph panel's top when nothing is above it.
const float PANEL_TOP_UNDER_NOTHING = 1004.0f;

// The top of the views' names: under the title when there is one.
float getViewNamesTop(bool underTitle);

// The lowest edge of the top pieces shown in the frame (those named
// above, with a node mask), 1024 when none is.
float getTopPiecesBottom(const osg::Group* frame);

// The hydrograph panel's top in that frame: clear of the top pieces, and
// where it has always been without them.
float getPanelTop(const osg::Group* frame);

// Shrinks the text's characters until it is at most width wide in its own
// units; a narrower text stays as it is.
void fitTextWidth(osgText::Text* text, float width);

#endif
