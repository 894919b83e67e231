// Counts of the colours the viewer draws with, in a capture or a picture.
#ifndef KRM_SCREEN_COLOURS_H
#define KRM_SCREEN_COLOURS_H 1

#include "XvfbSession.h"

struct Colours
{
    int grey = 0, brown = 0, blue = 0, captionBlack = 0;
};

// Rows top first, as a screen capture or a picture file has them.
Colours countColours(const Capture& c);

// What the probes' hydrograph draws in the upper-left part of a picture:
// its paper (near white), the first probe's orange, and the column of its
// cursor's grey, -1 when there is no such column.
struct PanelPixels
{
    int paper = 0, firstColour = 0, cursorColumn = -1;
};
PanelPixels countPanelPixels(const Capture& c);

#endif
