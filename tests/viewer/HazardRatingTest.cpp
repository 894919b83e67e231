// The hazard's arithmetic at the guidance's limits: the debris factor's
// table by depth and speed, the rating's four classes and the six of depth,
// speed and their product, each on both sides of every limit; the worst
// over a run's wet steps.
#include "HazardMap.h"
#include "HazardRating.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(HazardRatingTest, TheDebrisFactorFollowsItsTableByDepthAndSpeed)
{
    struct Case { const char* use; double depth, speed, factor; };
    const Case cases[] = {
        {"pasture", 0.25, 0.0, 0.0},  {"woodland", 0.25, 3.0, 0.0}, {"urban", 0.25, 3.0, 0.0},
        {"pasture", 0.26, 0.0, 0.0},  {"woodland", 0.26, 0.0, 0.5}, {"urban", 0.26, 0.0, 1.0},
        {"pasture", 0.75, 0.0, 0.0},  {"woodland", 0.75, 0.0, 0.5}, {"urban", 0.75, 0.0, 1.0},
        {"pasture", 0.76, 0.0, 0.5},  {"woodland", 0.76, 0.0, 1.0}, {"urban", 0.76, 0.0, 1.0},
        {"pasture", 0.5, 2.0, 0.0},   {"pasture", 0.5, 2.01, 0.5},  {"woodland", 0.5, 2.01, 1.0},
        {"0.7", 0.2, 0.0, 0.0},       {"0.7", 0.3, 0.0, 0.7},       {"0", 3.0, 3.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.use) + " at " + std::to_string(c.depth) + " m, " + std::to_string(c.speed) + " m/s");
        DebrisFactor debris;
        ASSERT_TRUE(readDebrisWord(c.use, &debris));
        EXPECT_DOUBLE_EQ(getDebrisFactor(debris, c.depth, c.speed), c.factor);
    }
    DebrisFactor debris;
    for (const char* bad : {"", "Urban", "forest", "-1", "11", "nan", "1x"})
        EXPECT_FALSE(readDebrisWord(bad, &debris)) << bad;
    EXPECT_EQ(DebrisFactor().use, DebrisFactor::URBAN) << "the default is the table's urban column";
}

TEST(HazardRatingTest, TheRatingIsDepthTimesSpeedAndAHalfPlusDebrisClassedAtItsLimits)
{
    DebrisFactor pasture;
    ASSERT_TRUE(readDebrisWord("pasture", &pasture));
    EXPECT_DOUBLE_EQ(getHazardRating(0.5, 1.0, pasture), 0.75);
    EXPECT_DOUBLE_EQ(getHazardRating(1.0, 1.0, pasture), 2.0);
    EXPECT_DOUBLE_EQ(getHazardRating(0.2, 0.0, DebrisFactor()), 0.1);
    EXPECT_DOUBLE_EQ(getHazardRating(0.4, std::nan(""), DebrisFactor()), 1.2) << "no speed: still water";
    EXPECT_DOUBLE_EQ(getHazardRating(0.0, 3.0, DebrisFactor()), 0.0) << "no water, no hazard";

    struct Case { double rating; int hazardClass; const char* name; };
    const Case cases[] = {
        {0.01, 1, "low"},          {0.7499, 1, "low"},         {0.75, 2, "moderate"}, {1.2499, 2, "moderate"},
        {1.25, 3, "significant"},  {1.9999, 3, "significant"}, {2.0, 4, "extreme"},   {7.0, 4, "extreme"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(classifyHazardRating(c.rating), c.hazardClass) << c.rating;
        EXPECT_EQ(getHazardClassName(HAZARD_UK, c.hazardClass), c.name) << c.rating;
        EXPECT_EQ(classifyHazardValue(HAZARD_UK, c.rating), c.hazardClass) << c.rating;
    }
    EXPECT_EQ(classifyHazardValue(HAZARD_UK, 0.0), 0) << "no water: no class";
    EXPECT_EQ(describeHazardClass(HAZARD_UK, 2), "moderate: HR 0.75 to 1.25");
}

TEST(HazardRatingTest, TheSixClassesOfDepthSpeedAndTheirProductTakeTheClassBelowAtALimit)
{
    struct Case { double depth, speed; int hazardClass; };
    const Case cases[] = {
        // Depth alone (still water).
        {0.3, 0.0, 1},   {0.31, 0.0, 2}, {0.5, 0.0, 2}, {0.51, 0.0, 3}, {1.2, 0.0, 3}, {1.21, 0.0, 4},
        {2.0, 0.0, 4},   {2.01, 0.0, 5}, {4.0, 0.0, 5}, {4.01, 0.0, 6},
        // Speed alone.
        {0.1, 2.0, 1},   {0.1, 2.01, 5}, {0.1, 4.0, 5}, {0.1, 4.01, 6},
        // The product, on its limits where they are exact in binary.
        {0.2, 1.4, 1},   {0.2, 1.6, 2},  {0.4, 1.4, 2}, {0.4, 1.6, 4}, {0.5, 2.0, 4}, {0.5, 2.01, 5},
        {2.0, 2.0, 5},   {2.0, 2.01, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.depth) + " m, " + std::to_string(c.speed) + " m/s");
        EXPECT_EQ(classifyHazardAu(c.depth, c.speed), c.hazardClass);
        EXPECT_DOUBLE_EQ(getHazardValue(HAZARD_AU, c.depth, c.speed, DebrisFactor()), c.hazardClass);
        EXPECT_EQ(getHazardClassName(HAZARD_AU, c.hazardClass), "H" + std::to_string(c.hazardClass));
    }
    // Between corners the class is linear, rounded to the nearest.
    EXPECT_EQ(classifyHazardValue(HAZARD_AU, 2.49), 2);
    EXPECT_EQ(classifyHazardValue(HAZARD_AU, 2.5), 3);
    EXPECT_EQ(classifyHazardValue(HAZARD_AU, 0.4), 1) << "wet water has a class";
    EXPECT_EQ(getHazardClassName(HAZARD_AU, 7), "");
    EXPECT_EQ(describeHazardClass(HAZARD_AU, 3), "H3: d <= 1.2 m, v <= 2 m/s, d v <= 0.6 m2/s");
}

// The worst over a point's steps, as the map and the summary take it: only
// the wet steps count, a step with no speed is still water, and a point
// never wet has none.
TEST(HazardRatingTest, TheWorstOverTheRunCountsTheWetStepsOnly)
{
    const double nan = std::nan("");
    HazardSettings uk, au;
    au.scheme = HAZARD_AU;
    const double depth[] = {0.0, 0.5, 1.0, 0.005};
    const double speed[] = {0.0, 1.25, 0.25, 3.0};
    const double noSpeed[] = {nan, nan, nan, nan};
    // 0.5 x 1.75 + 1 against 1 x 0.75 + 1; still, 1 x 0.5 + 1.
    EXPECT_DOUBLE_EQ(getWorstHazardValue(uk, depth, speed, 4, 0.01), 1.875);
    EXPECT_DOUBLE_EQ(getWorstHazardValue(uk, depth, noSpeed, 4, 0.01), 1.5);
    EXPECT_DOUBLE_EQ(getWorstHazardValue(uk, depth, 0, 4, 0.01), 1.5);
    // d v 0.625 is H4; the shallow fast step would be H5 were it wet.
    EXPECT_DOUBLE_EQ(getWorstHazardValue(au, depth, speed, 4, 0.01), 4.0);
    EXPECT_DOUBLE_EQ(getWorstHazardValue(au, depth, speed, 4, 0.005), 5.0);
    // Wet at the threshold itself; never wet, or no step: none.
    EXPECT_DOUBLE_EQ(getWorstHazardValue(uk, depth, speed, 4, 1.0), 1.75);
    EXPECT_TRUE(std::isnan(getWorstHazardValue(uk, depth, speed, 4, 1.01)));
    EXPECT_TRUE(std::isnan(getWorstHazardValue(uk, depth, speed, 0, 0.01)));
    EXPECT_EQ(classifyHazardValue(HAZARD_UK, getWorstHazardValue(uk, depth, speed, 4, 1.01)), 0);
}
