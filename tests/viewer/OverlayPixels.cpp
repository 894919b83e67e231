/*
 * Finds overlay drawing in a capture by scanning a rectangle given in frame units and growing a
 * box around the pixels that pass a test. The frame counts upwards from the bottom and the capture
 * downwards from the top, so a rectangle's top edge gives its first row. Ink and caption searches
 * are this same scan with a fixed test or area.
 */
#include "OverlayPixels.h"

#include <algorithm>

// In a 640 by 512 capture, x 960 becomes column 480 and y 44 becomes row 490.
int frameColumn(const Capture& c, double x) { return static_cast<int>(x / 1280.0 * c.width); }
int frameRow(const Capture& c, double y) { return static_cast<int>((1024.0 - y) / 1024.0 * c.height); }

PixelBox findPixels(const Capture& c, double left, double bottom, double right, double top,
                    const std::function<bool(const unsigned char* rgb)>& test)
{
    PixelBox box;
    const int x0 = std::max(0, frameColumn(c, left)), x1 = std::min(c.width, frameColumn(c, right));
    const int y0 = std::max(0, frameRow(c, top)), y1 = std::min(c.height, frameRow(c, bottom));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            if (!test(&c.rgb[3 * (static_cast<size_t>(y) * c.width + x)])) continue;
            // The first hit replaces the empty box's placeholder bounds, which would otherwise
            // distort the minimum and maximum.
            if (box.empty())
            {
                box.left = box.right = x;
                box.top = box.bottom = y;
            }
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
            ++box.count;
        }
    return box;
}

bool isInk(const unsigned char* rgb)
{
    const int high = std::max(rgb[0], std::max(rgb[1], rgb[2])), low = std::min(rgb[0], std::min(rgb[1], rgb[2]));
    return high < 90 && high - low < 30;
}

PixelBox findInk(const Capture& c, double left, double bottom, double right, double top)
{
    return findPixels(c, left, bottom, right, top, isInk);
}

PixelBox findCaption(const Capture& c)
{
    // The status line's baseline is at 50, its descenders above 45; the
    // caption's descenders reach down to 16, the time slider's strip below
    // them ends at 14.
    return findInk(c, 0.0, 14.0, 960.0, 44.0);
}
