#include "DemoTerrain.h"

#include <algorithm>
#include <cmath>

namespace
{
    const double PI = 3.14159265358979323846;

    const double DAM_X = 620.0;        // centre line of the dam
    const double DAM_CREST = 74.0;     // crest elevation, above the full reservoir
    const double DAM_TOP_HALF_WIDTH = 6.0;
    const double DAM_FACE_SLOPE = 1.4; // metres down per metre out from the crest
    const double BREACH_HALF_WIDTH = 130.0;
    const double BREACH_RAMP = 30.0;   // the broken ends of the dam slope over this width

    // A smooth bump of height 1 at the origin, with radii rx and ry.
    double bump(double dx, double dy, double rx, double ry)
    {
        double u = dx / rx, v = dy / ry;
        return std::exp(-(u * u + v * v));
    }

    double clamp01(double value)
    {
        return std::min(1.0, std::max(0.0, value));
    }

    double smoothStep(double value)
    {
        double t = clamp01(value);
        return t * t * (3.0 - 2.0 * t);
    }
}

double DemoTerrain::getValleyAxis(double x)
{
    // Straight through the reservoir, then meandering down to the outlet.
    double bend = smoothStep((x - 650.0) / 500.0);
    return 0.5 * getWidth() + bend * 150.0 * std::sin(2.0 * PI * (x - 700.0) / 1900.0);
}

double DemoTerrain::getBed(double x, double y)
{
    double across = y - getValleyAxis(x);
    double distance = std::fabs(across);

    // A floodplain falling 1.1 % to the east, rising 4 m to its edges, then
    // flanks that climb some 140 m more.
    double z = 58.0 - 0.011 * x;
    z += 4.0 * (1.0 - std::exp(-(across * across) / (200.0 * 200.0)));
    double foot = 250.0 + 50.0 * std::sin(x / 140.0 + (across > 0.0 ? 0.0 : 2.0)) + 25.0 * std::sin(x / 57.0);
    double flank = std::max(0.0, distance - foot) / 300.0;
    z += 140.0 * (1.0 - std::exp(-flank * flank));

    // The head of the valley closes the reservoir to the west.
    z += 60.0 * smoothStep((180.0 - x) / 180.0);

    // Gentle undulations so that fronts and shores do not run straight.
    z += 1.5 * std::sin(x / 170.0 + 0.7) * std::cos(y / 230.0 - 0.4);
    z += 0.6 * std::sin(x / 61.0 + y / 97.0) * std::sin(y / 43.0 - x / 151.0);

    // The reservoir basin, deepest in the middle of the lake.
    z -= 6.0 * bump(x - 300.0, across, 260.0, 300.0);

    // A hill standing on the floodplain, a little off its axis.
    z += 40.0 * bump(x - 1250.0, across - 60.0, 110.0, 110.0);

    // A hollow at the floodplain's edge that holds water after the flood.
    z -= 4.0 * bump(x - 1750.0, across + 200.0, 90.0, 90.0);

    // The dam: a trapezoidal wall across the valley, broken in the middle.
    double out = std::fabs(x - DAM_X) - DAM_TOP_HALF_WIDTH;
    double damTop = out <= 0.0 ? DAM_CREST : DAM_CREST - DAM_FACE_SLOPE * out;
    if (damTop > z)
    {
        double fromBreach = std::fabs(y - getValleyAxis(DAM_X)) - BREACH_HALF_WIDTH;
        z += (damTop - z) * clamp01(fromBreach / BREACH_RAMP);
    }
    return z;
}

double DemoTerrain::getInitialDepth(double x, double z)
{
    if (x >= getReservoirEnd()) return 0.0;
    return std::max(0.0, getReservoirLevel() - z);
}
