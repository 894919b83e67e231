/*
 * Turns a signed difference into a colour and picks a round limit for the scale.
 */
#include "DifferenceColours.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Red-blue, five stops from -1 to 1.
    const osg::Vec4 RAMP[5] = {
        osg::Vec4(0.13f, 0.40f, 0.67f, 1.0f), osg::Vec4(0.57f, 0.77f, 0.87f, 1.0f), osg::Vec4(0.97f, 0.97f, 0.97f, 1.0f),
        osg::Vec4(0.96f, 0.65f, 0.51f, 1.0f), osg::Vec4(0.70f, 0.09f, 0.17f, 1.0f)};
}

osg::Vec4 getDifferenceRampColour(double difference, double range)
{
    double f = range > 0.0 && std::isfinite(difference) ? difference / range : 0.0;
    f = (std::max(-1.0, std::min(1.0, f)) + 1.0) * 2.0;
    // Capped at 3 so that f = 4 blends towards the last stop with t = 1. A difference of 0.25 over
    // 0.5 gives f = 3, exactly stop 3.
    size_t i = std::min<size_t>(static_cast<size_t>(std::floor(f)), 3);
    float t = static_cast<float>(f - static_cast<double>(i));
    return RAMP[i] * (1.0f - t) + RAMP[i + 1] * t;
}

double getDifferenceRange(double largest)
{
    if (!std::isfinite(largest) || largest <= 0.01) return 0.01;
    const double power = std::pow(10.0, std::floor(std::log10(largest)));
    // The small tolerance keeps a rounding error from pushing an exact 0.2 up to 0.5.
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (largest <= step * power * (1.0 + 1e-9)) return step * power;
    return 10.0 * power;
}
