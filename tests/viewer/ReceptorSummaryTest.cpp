// What a receptor's series comes to, worked out by hand: the deepest water
// and its first step, the first wet step, the time wet by half intervals,
// wet at the end, at the threshold's edge and over odd times.
#include "ReceptorSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // Stage is derived as bed plus depth at each step, so the two can't disagree; a NaN depth
    // gives a NaN stage too.
    ProbeSeries seriesOf(const std::vector<double>& times, const std::vector<double>& depths, double bed = 1.0)
    {
        ProbeSeries series;
        series.inside = true;
        series.bed = bed;
        series.times = times;
        series.depth = depths;
        for (double depth : depths) series.stage.push_back(bed + depth);
        return series;
    }
}

TEST(ReceptorSummary, SeriesComeToTheMapsRulesAtThePoint)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        std::vector<double> times, depths;
        // A NaN timeOfMax or arrival means there is no such time: the series never holds water, or
        // never reaches the threshold.
        double maxDepth, timeOfMax, arrival, duration;
        bool wetAtEnd;
    };
    // Each wet step counts half the interval on either side of it. In the first case the steps at
    // 10 and 20 are wet, so 5 + 5 + 5 + 5 = 20; with times 0, 10, 5, 15 the backward interval adds
    // nothing, leaving 10 + 10 = 20. The maximum ignores the threshold: 0.005 has a time but no
    // arrival.
    const Case cases[] = {
        {"a flood that comes and goes", {0, 10, 20, 30}, {0, 0.5, 2, 0}, 2, 20, 10, 20, false},
        {"the first deepest step", {0, 10, 20}, {1, 1, 0.5}, 1, 0, 0, 20, true},
        {"wet at the threshold, not below it", {0, 10, 20}, {0.01, 0.0099, 0.01}, 0.01, 0, 0, 10, true},
        {"never wet, some water", {0, 10}, {0.005, 0}, 0.005, 0, nan, 0, false},
        {"dry", {0, 10}, {0, 0}, 0, nan, nan, 0, false},
        {"one step", {5}, {3}, 3, 5, 5, 0, true},
        {"no step", {}, {}, 0, nan, nan, 0, false},
        {"a decreasing interval counts nothing", {0, 10, 5, 15}, {1, 1, 1, 1}, 1, 0, 0, 20, true},
        {"an endless interval counts nothing", {0, inf}, {1, 1}, 1, 0, 0, 0, true},
        {"a depth that is no number is dry", {0, 10}, {nan, 1}, 1, 10, 10, 5, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ReceptorSummary s = summariseSeries(seriesOf(c.times, c.depths), 0.01);
        EXPECT_DOUBLE_EQ(c.maxDepth, s.maxDepth);
        // The 1.0 is the default bed of seriesOf; with no step at all the highest stage is still
        // expected to be the bed.
        EXPECT_DOUBLE_EQ(1.0 + c.maxDepth, s.maxStage);
        // NaN equals nothing, itself included, so EXPECT_DOUBLE_EQ would fail on an expected NaN.
        if (std::isnan(c.timeOfMax)) EXPECT_TRUE(std::isnan(s.timeOfMax)) << s.timeOfMax;
        else EXPECT_DOUBLE_EQ(c.timeOfMax, s.timeOfMax);
        if (std::isnan(c.arrival)) EXPECT_TRUE(std::isnan(s.arrival)) << s.arrival;
        else EXPECT_DOUBLE_EQ(c.arrival, s.arrival);
        EXPECT_DOUBLE_EQ(c.duration, s.duration);
        EXPECT_EQ(c.wetAtEnd, s.wetAtEnd);
    }
}
