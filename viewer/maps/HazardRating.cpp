/*
 * Turns a depth and a speed into a hazard value and a value into a class, under either of two
 * schemes, with the words and texts that describe them. getHazardValue is the entry for mapping:
 * it gives the continuous rating or the class number, and classifyHazardValue later turns that
 * number, possibly interpolated between points, back into a class. The limit tables at the top
 * drive both the classifying and the descriptions, so the two stay in step when a limit changes.
 */
#include "HazardRating.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
    // The rating's class limits: 0.75, 1.25 and 2.0.
    const double RATING_LIMITS[] = {0.75, 1.25, 2.0};

    // H1 to H5's limits on depth (m), speed (m/s) and their product (m2/s),
    // each "at most"; H6 beyond.
    struct AuLimit { double depth, speed, product; };
    // Ordered from the mildest class up, as the search takes the first row that holds; the row's
    // index plus one is the class.
    const AuLimit AU_LIMITS[] = {
        {0.3, 2.0, 0.3}, {0.5, 2.0, 0.6}, {1.2, 2.0, 0.6}, {2.0, 2.0, 1.0}, {4.0, 4.0, 4.0},
    };

    const char* const UK_NAMES[] = {"low", "moderate", "significant", "extreme"};

    // The debris table's rows: depth up to 0.25 m, up to 0.75 m, deeper
    // (or faster than 2 m/s); its columns pasture, woodland, urban.
    const double DEBRIS_TABLE[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.5, 1.0}, {0.5, 1.0, 1.0}};
    const double MAX_FIXED_DEBRIS = 10.0;
}

bool readDebrisWord(const std::string& word, DebrisFactor* debris)
{
    const char* const uses[] = {"pasture", "woodland", "urban"};
    // The words stand in the order of DebrisFactor::Use, as the index is cast to it.
    for (int i = 0; i < 3; ++i)
    {
        if (word != uses[i]) continue;
        debris->use = static_cast<DebrisFactor::Use>(i);
        return true;
    }
    const char* start = word.c_str();
    char* end = 0;
    const double value = std::strtod(start, &end);
    // Refuses text with no number, text after the number ("5x"), NaN, infinity and values outside
    // 0 to 10; debris is left unchanged then.
    if (end == start || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > MAX_FIXED_DEBRIS) return false;
    debris->use = DebrisFactor::FIXED;
    debris->fixed = value;
    return true;
}

std::string describeDebris(const DebrisFactor& debris)
{
    switch (debris.use)
    {
        case DebrisFactor::PASTURE: return "pasture";
        case DebrisFactor::WOODLAND: return "woodland";
        case DebrisFactor::URBAN: return "urban";
        default:
        {
            std::ostringstream text;
            text << debris.fixed;
            return text.str();
        }
    }
}

double getDebrisFactor(const DebrisFactor& debris, double depth, double speed)
{
    // A NaN depth also ends here with 0. It applies to a fixed factor too, which therefore adds
    // nothing in water up to 0.25 m.
    if (!(depth > 0.25)) return 0.0;
    if (debris.use == DebrisFactor::FIXED) return debris.fixed;
    // The table's first row is answered by the return above. For woodland, 0.5 m at 1 m/s uses row
    // 1 and gives 0.5; at 2.5 m/s it uses row 2 and gives 1.0.
    const int row = depth > 0.75 || speed > 2.0 ? 2 : 1;
    return DEBRIS_TABLE[row][debris.use];
}

double getHazardRating(double depth, double speed, const DebrisFactor& debris)
{
    if (!(depth > 0.0)) return 0.0;
    // A missing (NaN), infinite or negative speed counts as still water.
    const double v = std::isfinite(speed) && speed > 0.0 ? speed : 0.0;
    // For 1 m at 1 m/s on urban land: 1 x 1.5 + 1 = 2.5, which is class 4.
    return depth * (v + 0.5) + getDebrisFactor(debris, depth, v);
}

// Counts the limits reached: 1.25 reaches 0.75 and 1.25, so its class is 3.
int classifyHazardRating(double rating)
{
    int hazardClass = 1;
    for (double limit : RATING_LIMITS)
        if (rating >= limit) ++hazardClass;
    return hazardClass;
}

int classifyHazardAu(double depth, double speed)
{
    const double v = std::isfinite(speed) && speed > 0.0 ? speed : 0.0;
    int hazardClass = 1;
    for (const AuLimit& limit : AU_LIMITS)
    {
        // All three limits must hold. 0.4 m at 1.8 m/s has the product 0.72: too deep for H1, over
        // the 0.6 of H2 and H3, within the 1.0 of H4, so 4. Passing all five rows leaves 6.
        if (depth <= limit.depth && v <= limit.speed && depth * v <= limit.product) return hazardClass;
        ++hazardClass;
    }
    return hazardClass;
}

int getHazardClassCount(HazardScheme scheme)
{
    return scheme == HAZARD_AU ? 6 : 4;
}

std::string getHazardClassName(HazardScheme scheme, int hazardClass)
{
    if (hazardClass < 1 || hazardClass > getHazardClassCount(scheme)) return std::string();
    if (scheme == HAZARD_AU) return "H" + std::to_string(hazardClass);
    return UK_NAMES[hazardClass - 1];
}

std::string describeHazardClass(HazardScheme scheme, int hazardClass)
{
    const std::string name = getHazardClassName(scheme, hazardClass);
    if (name.empty()) return name;
    std::ostringstream text;
    if (scheme == HAZARD_UK)
    {
        text << name << ": HR ";
        // The middle classes lie between two neighbouring limits: class 2 reads "moderate: HR 0.75
        // to 1.25".
        if (hazardClass == 1) text << "below " << RATING_LIMITS[0];
        else if (hazardClass == 4) text << RATING_LIMITS[2] << " or more";
        else text << RATING_LIMITS[hazardClass - 2] << " to " << RATING_LIMITS[hazardClass - 1];
        return text.str();
    }
    if (hazardClass == 6)
    {
        text << name << ": beyond H5";
        return text.str();
    }
    const AuLimit& limit = AU_LIMITS[hazardClass - 1];
    text << name << ": d <= " << limit.depth << " m, v <= " << limit.speed << " m/s, d v <= " << limit.product
         << " m2/s";
    return text.str();
}

double getHazardValue(HazardScheme scheme, double depth, double speed, const DebrisFactor& debris)
{
    // Dry or NaN depth gives 0, the value that classifyHazardValue reads as no class.
    if (!(depth > 0.0)) return 0.0;
    if (scheme == HAZARD_AU) return classifyHazardAu(depth, speed);
    return getHazardRating(depth, speed, debris);
}

int classifyHazardValue(HazardScheme scheme, double value)
{
    // NaN, the value of a point that is never wet, gives class 0 as well.
    if (!(value > 0.0)) return 0;
    if (scheme == HAZARD_UK) return classifyHazardRating(value);
    const double rounded = std::floor(value + 0.5);
    // Between a dry corner and a wet one the value can fall below 0.5 and round to 0; it is raised
    // to 1 because there is still some water. So 0.3 gives 1 and 2.5 gives 3.
    return static_cast<int>(std::max(1.0, std::min(rounded, static_cast<double>(getHazardClassCount(scheme)))));
}
