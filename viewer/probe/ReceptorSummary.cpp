/*
 * Walks a probed series once, keeping the deepest water, the first wet step and the time wet. The
 * threshold it compares with is read from the scene's sequence or, failing that, worked out from
 * the option string.
 */
#include "ReceptorSummary.h"
#include "KRMSceneLayout.h"

#include <osg/Sequence>
#include <osg/ValueObject>

#include <cmath>

namespace
{
    double halfInterval(double from, double to)
    {
        const double interval = to - from;
        return interval > 0.0 && std::isfinite(interval) ? 0.5 * interval : 0.0;
    }
}

ReceptorSummary summariseSeries(const ProbeSeries& series, double wetThreshold)
{
    ReceptorSummary summary;
    // NaN stands for a time not met yet, so a series that stays dry keeps it.
    summary.timeOfMax = summary.arrival = std::nan("");
    const unsigned int n = series.getNumSteps();
    const std::vector<double>& t = series.times;
    for (unsigned int i = 0; i < n; ++i)
    {
        const double depth = std::isfinite(series.depth[i]) ? series.depth[i] : 0.0;
        // Strictly greater, so the first of several equal depths keeps its time.
        if (depth > summary.maxDepth)
        {
            summary.maxDepth = depth;
            summary.timeOfMax = t[i];
        }
        if (depth < wetThreshold) continue;
        if (std::isnan(summary.arrival)) summary.arrival = t[i];
        // Half the interval to each neighbour; a decreasing or endless one
        // counts 0, as in the maps.
        if (i > 0) summary.duration += halfInterval(t[i - 1], t[i]);
        // With steps at 0, 10 and 30 and only the middle one wet, the duration is 5 + 10 = 15.
        if (i + 1 < n) summary.duration += halfInterval(t[i], t[i + 1]);
    }
    summary.maxStage = series.bed + summary.maxDepth;
    summary.wetAtEnd = n > 0 && series.depth[n - 1] >= wetThreshold;
    return summary;
}

double getWetThreshold(osg::Group* modelRoot, const std::string& optionString)
{
    osg::Sequence* sequence = KRMScene::getSequence(modelRoot);
    double threshold = KRMScene::getWetThreshold(optionString);
    // Without a stored value the threshold keeps what the option string gave.
    if (sequence) sequence->getUserValue(KRMScene::WET_THRESHOLD, threshold);
    return threshold;
}
