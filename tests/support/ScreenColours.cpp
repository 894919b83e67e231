/*
 * Counts pixels by fixed ranges of red, green and blue; the tests are independent, so one pixel
 * can add to several counts, as (50, 30, 10) near the corner is both brown and captionBlack.
 */
#include "ScreenColours.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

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
            // At a height of 1024 the corner covers rows 965 to 1023.
            if (nearCorner && r < 60 && g < 60 && b < 60) ++n.captionBlack;
        }
    }
    return n;
}

PanelPixels countPanelPixels(const Capture& c)
{
    PanelPixels n;
    std::vector<int> cursor(c.width, 0);
    for (int y = 0; y < c.height * 4 / 10; ++y)
        for (int x = 0; x < c.width / 2; ++x)
        {
            const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
            const int r = p[0], g = p[1], b = p[2];
            if (r > 235 && g > 235 && b > 235) ++n.paper;
            if (r > 200 && g > 130 && g < 190 && b < 60) ++n.firstColour;
            if (std::abs(r - 77) < 14 && std::abs(g - 77) < 14 && std::abs(b - 77) < 14) ++cursor[x];
        }
    // With no columns, max_element returns the end and cursor[most] would read outside the vector.
    if (c.width == 0) return n;
    const int most = static_cast<int>(std::max_element(cursor.begin(), cursor.end()) - cursor.begin());
    // At a height of 1024, 409 rows are scanned and a column needs more than 102 grey pixels; on a
    // tie the leftmost wins.
    if (cursor[most] > c.height / 10) n.cursorColumn = most;
    return n;
}
