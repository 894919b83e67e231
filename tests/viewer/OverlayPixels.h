// Where the overlay's pieces are drawn in a capture or a picture: the
// bounds of their pixels, found in a part of the overlay's frame.
#ifndef KRM_OVERLAY_PIXELS_H
#define KRM_OVERLAY_PIXELS_H 1

#include "XvfbSession.h"

#include <functional>

// Pixel bounds, inclusive, rows top first; empty when nothing was found.
struct PixelBox
{
    int left = 0, right = -1, top = 0, bottom = -1;
    int count = 0;
    bool empty() const { return count == 0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    double ratio() const { return empty() ? 0.0 : static_cast<double>(width()) / height(); }
};

// The pixels that pass the test within the part of the overlay's 1280 by
// 1024 frame from (left, bottom) to (right, top), in the frame's units.
PixelBox findPixels(const Capture& c, double left, double bottom, double right, double top,
                    const std::function<bool(const unsigned char* rgb)>& test);

// The overlay's black letters: dark and without colour, so that neither
// the bed nor the water counts, however it is shaded.
bool isInk(const unsigned char* rgb);

// The black letters in that part of the frame.
PixelBox findInk(const Capture& c, double left, double bottom, double right, double top);

// The caption's letters: its line, 20 units up from the frame's bottom,
// below the status line.
PixelBox findCaption(const Capture& c);

// A point of the frame in the capture's pixels (rows top first).
int frameColumn(const Capture& c, double x);
int frameRow(const Capture& c, double y);

#endif
