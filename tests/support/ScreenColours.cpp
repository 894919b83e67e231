#include "ScreenColours.h"

#include <cstdlib>

Colours countColours(const Capture& c)
{
    Colours n;
    for (int y = 0; y < c.height; ++y)
    {
        for (int x = 0; x < c.width; ++x)
        {
            const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
            int r = p[0], g = p[1], b = p[2];
            if (std::abs(r - 179) <= 2 && std::abs(g - 179) <= 2 && std::abs(b - 179) <= 2) ++n.grey;
            if (r > g && g > b && r - b > 30) ++n.brown;
            if (b > 100 && r < 30 && g < 30) ++n.blue;
            // The caption's line: 20 units in from the lower-left corner
            // of a 1280 by 1024 frame, 20 high.
            bool nearCorner = x < c.width / 2 && y > c.height - c.height * 60 / 1024;
            if (nearCorner && r < 60 && g < 60 && b < 60) ++n.captionBlack;
        }
    }
    return n;
}
