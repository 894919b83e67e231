/*
 * Keeps the probed points, each with its series from every model that holds it, and counts a
 * revision whenever what is drawn from them changes. A new point is first read in all models by
 * probeEveryRun and then accepted or refused by keep, so a refused point leaves the set untouched.
 * For each model a stamp of its steps is remembered, and refresh reads again only the series of
 * models whose stamp has moved. Series and names lie in two parallel vectors that must grow and
 * shrink together.
 */
#include "ProbeSet.h"
#include "ProbeNumbers.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"

#include <osg/Sequence>
#include <osg/UserDataContainer>

#include <algorithm>
#include <cmath>

namespace
{
    // Okabe and Ito's colours, the yellow late: it is faint on the panel.
    const unsigned char PALETTE[ProbeSet::MAX_PROBES][3] = {
        {230, 159, 0}, {86, 180, 233}, {0, 158, 115}, {213, 94, 0},
        {0, 114, 178}, {204, 121, 167}, {240, 228, 66}, {0, 0, 0}};
}

ProbeSet::ProbeSet(const std::vector<osg::Group*>& modelRoots):
    _modelRoots(modelRoots),
    _showingStage(false),
    _revision(0)
{
    for (unsigned int i = 0; i < _modelRoots.size(); ++i) _stamps.push_back(getStepsStamp(i));
}

// The modified count shows step times rewritten in place, the child count shows steps added. A
// model without a sequence stays at 0, 0 and so is not read again.
std::pair<unsigned int, unsigned int> ProbeSet::getStepsStamp(unsigned int model) const
{
    osg::Sequence* sequence = KRMScene::getSequence(_modelRoots[model]);
    if (!sequence) return std::make_pair(0u, 0u);
    const osg::DoubleArray* times = getStepTimes(sequence);
    return std::make_pair(times ? times->getModifiedCount() : 0u, sequence->getNumChildren());
}

bool ProbeSet::refresh(std::string* error)
{
    bool answered = true;
    for (unsigned int model = 0; model < _modelRoots.size(); ++model)
    {
        const std::pair<unsigned int, unsigned int> stamp = getStepsStamp(model);
        if (stamp == _stamps[model]) continue;
        // Stored before the reading, so that a model that fails is reported once and not tried
        // again until its steps change once more.
        _stamps[model] = stamp;
        for (unsigned int i = 0; i < _probes.size(); ++i)
        {
            for (unsigned int s = 0; s < _probes[i].size(); ++s)
            {
                ProbeSeries& probe = _probes[i][s];
                if (probe.model != model) continue;
                // Read into a fresh series, so that a failure leaves the kept one whole.
                ProbeSeries series;
                std::string reason;
                if (!readProbeSeries(_modelRoots[model], probe.x, probe.y, &series, &reason) || !series.inside)
                {
                    // Only the first failure's reason is passed on; the remaining series are still
                    // refreshed.
                    if (answered)
                        *error = nameSeries(i, s) + ": " +
                                 (reason.empty() ? std::string("no longer in the mesh") : reason);
                    answered = false;
                    continue;
                }
                series.model = model;
                probe = series;
                // Rises once for each series replaced, so users of the revision should test for a
                // difference, not for a step of one.
                ++_revision;
            }
        }
    }
    return answered;
}

ProbeSet::~ProbeSet()
{
}

// A model that does not hold the point is passed over, but one that cannot answer fails the whole
// probe, and the caller must then not use the runs gathered so far.
bool ProbeSet::probeEveryRun(double x, double y, std::vector<ProbeSeries>* runs, std::string* error) const
{
    runs->clear();
    for (unsigned int model = 0; model < _modelRoots.size(); ++model)
    {
        ProbeSeries series;
        if (!readProbeSeries(_modelRoots[model], x, y, &series, error))
        {
            *error = nameProbe(getNumProbes() + 1, x, y, isNamingRuns() ? getRunName(model) : std::string()) +
                     ": " + *error;
            return false;
        }
        series.model = model;
        if (series.inside) runs->push_back(series);
    }
    return true;
}

bool ProbeSet::keep(double x, double y, const std::vector<ProbeSeries>& runs, const std::string& given,
                    std::string* error)
{
    const std::string name = nameProbe(getNumProbes() + 1, x, y, std::string(), given);
    // Refusing an empty list keeps the rule that every point has at least one series, which
    // getProbe relies on when it takes the front one. It comes before the check for room, so a
    // point outside is called that even when the set is full.
    if (runs.empty())
    {
        *error = name + " lies outside the mesh";
        return false;
    }
    if (_probes.size() >= MAX_PROBES)
    {
        *error = "no room for " + name + ": " + std::to_string(MAX_PROBES) + " points are shown at most";
        return false;
    }
    _probes.push_back(runs);
    _names.push_back(given);
    ++_revision;
    return true;
}

bool ProbeSet::add(double x, double y, std::string* error, const std::string& name)
{
    std::vector<ProbeSeries> runs;
    return probeEveryRun(x, y, &runs, error) && keep(x, y, runs, name, error);
}

// The point is probed in every model, yet kept only if the given one is among those that hold it.
bool ProbeSet::addInModel(unsigned int model, double x, double y, std::string* error)
{
    if (model >= _modelRoots.size())
    {
        *error = nameProbe(getNumProbes() + 1, x, y) + ": no such model";
        return false;
    }
    std::vector<ProbeSeries> runs;
    if (!probeEveryRun(x, y, &runs, error)) return false;
    // The point met on the model's very edge may lie outside its mesh.
    bool inModel = false;
    for (const ProbeSeries& series : runs) inModel = inModel || series.model == model;
    // Emptying the list makes keep refuse the point as outside the mesh, even if another model
    // holds it.
    if (!inModel) runs.clear();
    return keep(x, y, runs, std::string(), error);
}

bool ProbeSet::isInsideSomeModel(double x, double y) const
{
    std::vector<ProbeSeries> runs;
    std::string error;
    // A failed read counts as inside; the reason is dropped here, and add meets it again when it
    // reads the point.
    return !probeEveryRun(x, y, &runs, &error) || !runs.empty();
}

unsigned int ProbeSet::getNumAllSeries() const
{
    unsigned int n = 0;
    for (const std::vector<ProbeSeries>& runs : _probes) n += static_cast<unsigned int>(runs.size());
    return n;
}

std::string ProbeSet::getLabel(unsigned int i) const
{
    return std::to_string(i + 1) + (_names[i].empty() ? std::string() : " " + _names[i]);
}

std::string ProbeSet::getRunName(unsigned int model) const
{
    if (model >= _modelRoots.size()) return std::string();
    const std::string& name = _modelRoots[model]->getName();
    // The second model without a name is called "run 2".
    return name.empty() ? "run " + std::to_string(model + 1) : name;
}

unsigned int ProbeSet::getShownStep(unsigned int model, unsigned int leaderStep) const
{
    // The first model is the leader itself; an index past the models gets the leader's step too.
    if (model == 0 || model >= _modelRoots.size()) return leaderStep;
    osg::Sequence* sequence = KRMScene::getSequence(_modelRoots[model]);
    const int value = sequence ? sequence->getValue() : 0;
    // A sequence can have a negative value before it has shown a child; that counts as step 0.
    return value < 0 ? 0u : static_cast<unsigned int>(value);
}

std::string ProbeSet::nameSeries(unsigned int i, unsigned int s) const
{
    const ProbeSeries& series = _probes[i][s];
    return nameProbe(i + 1, series.x, series.y, isNamingRuns() ? getRunName(series.model) : std::string(), _names[i]);
}

void ProbeSet::removeLast()
{
    // Nothing removed means no new revision, so the markers are not rebuilt for it.
    if (_probes.empty()) return;
    _probes.pop_back();
    _names.pop_back();
    ++_revision;
}

void ProbeSet::clear()
{
    if (_probes.empty()) return;
    _probes.clear();
    _names.clear();
    ++_revision;
}

void ProbeSet::setShowingStage(bool stage)
{
    if (stage == _showingStage) return;
    _showingStage = stage;
    ++_revision;
}

osg::Vec4 ProbeSet::getColour(unsigned int probe)
{
    // The remainder keeps the index inside the palette: probe 8 would take the colour of probe 0.
    const unsigned char* c = PALETTE[probe % MAX_PROBES];
    return osg::Vec4(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
}

osg::Vec4Array* createColour(const osg::Vec4& colour)
{
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(colour);
    return colours.release();
}

std::string nameProbe(unsigned int number, double x, double y, const std::string& run, const std::string& name)
{
    return "probe " + std::to_string(number) + (name.empty() ? std::string() : " (" + name + ")") + " at " + formatExact(x) + " " + formatExact(y) +
           (run.empty() ? std::string() : " (" + run + ")");
}

// The step comes in counted from 0 and is printed from 1, while the number is already counted from
// 1.
std::string describeProbe(const ProbeSeries& probe, unsigned int number, unsigned int step, const std::string& run,
                          const std::string& name)
{
    std::string line = nameProbe(number, probe.x, probe.y, run, name) + ": bed " + formatFixed(probe.bed, 3);
    const unsigned int numSteps = probe.getNumSteps();
    if (numSteps == 0) return line + ", no time steps";
    // With 5 steps, a step of 7 becomes 4 and prints as "step 5". The return above is needed
    // first, as numSteps - 1 would wrap round at zero.
    step = std::min(step, numSteps - 1);
    // A NaN stage means there is no water level at this step and is printed as "none".
    const double stage = probe.stage[step];
    line += ", stage " + (std::isnan(stage) ? std::string("none") : formatFixed(stage, 3));
    line += ", depth " + formatFixed(probe.depth[step], 3);
    line += " at step " + std::to_string(step + 1) + " (time " + formatExact(probe.times[step]) + ")";
    return line;
}
