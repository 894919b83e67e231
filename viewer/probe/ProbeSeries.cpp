/*
 * Asks a model's sequence, through a named callback, for the time series at a point and unpacks
 * the answer into a ProbeSeries. readProbeSeries checks the answer's count, types and lengths
 * before it copies any series; findProbeSeries runs it over the models in order until one holds
 * the point. Both reset the series first, so values of an earlier probe cannot survive a failure,
 * and both write the error text only when they return false.
 */
#include "ProbeSeries.h"
#include "KRMSceneLayout.h"

#include <osg/Array>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <algorithm>
#include <cmath>

namespace
{
    // Null for an index past the end as well as for another type, so one test in the caller covers
    // both.
    const osg::DoubleArray* doubles(const osg::Parameters& out, size_t i)
    {
        return i < out.size() ? dynamic_cast<const osg::DoubleArray*>(out[i].get()) : 0;
    }
}

osg::Vec3d getModelOrigin(osg::Group* modelRoot)
{
    osg::Vec3d origin;
    // A root without the value leaves the origin at zero, so scene and file coordinates then
    // coincide.
    if (modelRoot) modelRoot->getUserValue(KRMScene::ORIGIN, origin);
    return origin;
}

bool readProbeSeries(osg::Group* modelRoot, double x, double y, ProbeSeries* series, std::string* error)
{
    *series = ProbeSeries();
    series->x = x;
    series->y = y;
    osg::Sequence* sequence = KRMScene::getSequence(modelRoot);
    if (!sequence)
    {
        *error = "the scene holds no model";
        return false;
    }
    osg::Parameters in, out;
    in.push_back(new osg::DoubleValueObject("x", x));
    in.push_back(new osg::DoubleValueObject("y", y));
    if (!osg::runNamedCallbackObjects(sequence, KRMScene::PROBE, in, out))
    {
        const osg::StringValueObject* reason =
            out.empty() ? 0 : dynamic_cast<const osg::StringValueObject*>(out[0].get());
        *error = reason ? reason->getValue() : "the scene cannot be probed (it was not read from a model file)";
        return false;
    }
    // The answer is read by position: inside, times, bed, stage, depth. Any count but five leaves
    // inside and bed null and is refused below.
    const osg::BoolValueObject* inside = out.size() == 5 ? dynamic_cast<const osg::BoolValueObject*>(out[0].get()) : 0;
    const osg::DoubleValueObject* bed = out.size() == 5 ? dynamic_cast<const osg::DoubleValueObject*>(out[2].get()) : 0;
    const osg::DoubleArray* times = doubles(out, 1);
    const osg::DoubleArray* stage = doubles(out, 3);
    const osg::DoubleArray* depth = doubles(out, 4);
    if (!inside || !bed || !times || !stage || !depth)
    {
        *error = "the scene's probe gave an answer of another form";
        return false;
    }
    sequence->getUserValue(KRMScene::TIME_UNITS, series->timeUnits);
    series->inside = inside->getValue();
    // Outside the mesh is an answer, not a failure: the series stay empty and their lengths are
    // not compared.
    if (!series->inside) return true;
    if (stage->size() != times->size() || depth->size() != times->size())
    {
        *error = "the scene's probe gave series of different lengths";
        return false;
    }
    series->bed = bed->getValue();
    series->times.assign(times->begin(), times->end());
    series->stage.assign(stage->begin(), stage->end());
    // The test is negated so that NaN, which fails every comparison, also becomes 0; a NaN stage
    // is kept as it is.
    series->depth.assign(depth->begin(), depth->end());
    // The contract says so; a reader of ours never shows less than nothing.
    for (double& d : series->depth)
        if (!(d > 0.0)) d = 0.0;
    return true;
}

bool findProbeSeries(const std::vector<osg::Group*>& modelRoots, double x, double y, ProbeSeries* series,
                     std::string* error)
{
    *series = ProbeSeries();
    series->x = x;
    series->y = y;
    for (unsigned int i = 0; i < modelRoots.size(); ++i)
    {
        // A model that cannot answer ends the search, even if a later one holds the point.
        if (!readProbeSeries(modelRoots[i], x, y, series, error)) return false;
        // Set after the read, which resets the whole series, model index included.
        series->model = i;
        if (series->inside) return true;
    }
    return true;
}
