/*
 * Turns the sun option's text into two checked angles. The text is split at its first comma, each
 * half must parse in full, and the outputs are written only once both pass, so a failed call
 * leaves the caller's values alone.
 */
#include "PlaceOptions.h"

#include <cmath>
#include <cstdlib>

namespace
{
    bool parseDegrees(const std::string& text, double* degrees)
    {
        const char* start = text.c_str();
        char* end = 0;
        double value = std::strtod(start, &end);
        // The number must use up the whole text: "315,45,1" fails because its second half, "45,1",
        // stops at a comma.
        if (text.empty() || end == start || *end != '\0' || !std::isfinite(value)) return false;
        *degrees = value;
        return true;
    }
}

bool parseSun(const std::string& text, double* azimuth, double* altitude)
{
    const std::string::size_type comma = text.find(',');
    if (comma == std::string::npos) return false;
    double a = 0.0, h = 0.0;
    if (!parseDegrees(text.substr(0, comma), &a) || !parseDegrees(text.substr(comma + 1), &h)) return false;
    if (a < 0.0 || a > 360.0 || !(h > 0.0) || h > 90.0) return false;
    *azimuth = a;
    *altitude = h;
    return true;
}
