/*
 * Cuts lines across the loaded models and keeps a series for each model whose mesh the line
 * touches. A section's runs and models are parallel lists, so run r leads back to its scene root
 * through models[r], which getMaxLevels needs to find the depth map. Changes to the sections or
 * the draft raise the revision, by which a caller can tell that what it drew is stale.
 */
#include "SectionSet.h"
#include "KRMSceneLayout.h"
#include "ProbeNumbers.h"

#include <cmath>
#include <limits>
#include <sstream>

SectionSet::SectionSet(const std::vector<osg::Group*>& modelRoots):
    _modelRoots(modelRoots),
    _revision(0)
{
}

std::string SectionSet::getLabel(unsigned int i) const
{
    return getSectionLabel(_sections[i].line, i + 1);
}

bool SectionSet::add(const SectionLine& line, std::string* error)
{
    const unsigned int number = getNumSections() + 1;
    const std::string label = getSectionLabel(line, number);
    if (_sections.size() >= MAX_SECTIONS)
    {
        *error = label + ": " + std::to_string(MAX_SECTIONS) + " sections are shown at most (C removes the last)";
        return false;
    }
    Section section;
    section.line = line;
    // The section is built in a local and stored only after the loop, so a failure in a later
    // model leaves the set and its revision as they were.
    for (unsigned int m = 0; m < _modelRoots.size(); ++m)
    {
        SectionSeries series;
        std::string reason;
        if (!readSectionSeries(_modelRoots[m], line.points, &series, &reason))
        {
            *error = label + ": " + reason;
            return false;
        }
        if (!series.touchesMesh()) continue;
        section.runs.push_back(series);
        section.models.push_back(m);
    }
    if (section.runs.empty())
    {
        *error = label + " lies outside the mesh";
        return false;
    }
    _sections.push_back(section);
    ++_revision;
    return true;
}

void SectionSet::setDraft(const std::vector<osg::Vec3d>& points, unsigned int model)
{
    _draft = points;
    _draftModel = model;
    ++_revision;
}

void SectionSet::removeLast()
{
    // An empty set keeps its revision, since nothing changed.
    if (_sections.empty()) return;
    _sections.pop_back();
    ++_revision;
}

bool SectionSet::getMaxLevels(unsigned int i, unsigned int r, std::vector<double>* levels) const
{
    const SectionSeries& series = _sections[i].runs[r];
    osg::Sequence* sequence = KRMScene::getSequence(_modelRoots[_sections[i].models[r]]);
    osg::Array* map = sequence ? findMapArray(sequence, KRMScene::MAX_DEPTH) : 0;
    std::vector<double> depths;
    // On false, levels is left untouched.
    if (!map || !readMapValues(sequence, KRMScene::MAX_DEPTH, map->getNumElements(), &depths)) return false;
    const double none = std::numeric_limits<double>::quiet_NaN();
    levels->assign(series.getNumPoints(), none);
    for (size_t p = 0; p < series.getNumPoints(); ++p)
    {
        if (!series.inside[p]) continue;
        double depth = 0.0;
        bool known = true;
        for (int c = 0; c < 3; ++c)
        {
            const unsigned int corner = series.corners[3 * p + c];
            const double weight = series.weights[3 * p + c];
            // A corner without weight is skipped before its index is checked, so it cannot make
            // the point unknown. With weights 0.5, 0.3 and 0.2 on depths 1.0, 0.0 and 2.0 the
            // depth is 0.9, and over a bed of 10.0 the level is 10.9.
            if (!(weight > 0.0)) continue;
            if (corner >= depths.size()) known = false;
            else depth += weight * depths[corner];
        }
        if (known && depth > 0.0) (*levels)[p] = series.bed[p] + depth;
    }
    return true;
}

osg::Vec4 SectionSet::getRunColour(unsigned int model)
{
    static const osg::Vec4 COLOURS[] = {
        osg::Vec4(0.05f, 0.35f, 0.9f, 1.0f), osg::Vec4(0.9f, 0.4f, 0.0f, 1.0f),
        osg::Vec4(0.0f, 0.6f, 0.3f, 1.0f), osg::Vec4(0.7f, 0.1f, 0.6f, 1.0f)};
    // Chosen by model, not by place among a section's runs, so a run keeps its colour in every
    // section; model 5 shares that of model 1.
    return COLOURS[model % 4];
}

std::string describeSection(const SectionSet& sections, unsigned int i)
{
    const SectionLine& line = sections.getLine(i);
    // Run 0 exists because add refuses a section without runs.
    const SectionSeries& first = sections.getRun(i, 0);
    std::ostringstream text;
    text << sections.getLabel(i) << " from " << formatFixed(line.points.front().x(), 2) << " "
         << formatFixed(line.points.front().y(), 2) << " to " << formatFixed(line.points.back().x(), 2) << " "
         << formatFixed(line.points.back().y(), 2) << ": " << first.getNumPoints() << " points, "
         << formatFixed(first.chainage.empty() ? 0.0 : first.chainage.back(), 2) << " long";
    return text.str();
}
