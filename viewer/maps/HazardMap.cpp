/*
 * Computes the worst flood hazard at each mesh point over a run and keeps it as a named array on
 * the scene's sequence. makeHazardMap probes depth and speed for a group of points at a time,
 * reduces each point's series with getWorstHazardValue, and attaches the array once all points are
 * done. Later calls and readHazardMap find that array by its name, so the map has to be made
 * before it can be read.
 */
#include "HazardMap.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"

#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
    osg::DoubleArray* findHazardArray(osg::Group* modelRoot)
    {
        osg::Sequence* sequence = KRMScene::getSequence(modelRoot);
        osg::UserDataContainer* data = sequence ? sequence->getUserDataContainer() : 0;
        return data ? dynamic_cast<osg::DoubleArray*>(data->getUserObject(HAZARD_ARRAY)) : 0;
    }
}

bool readDebrisOption(const std::string& optionString, DebrisFactor* debris, std::string* error)
{
    std::istringstream words(optionString);
    const std::string prefix = KRMScene::DEBRIS_OPTION;
    for (std::string word; words >> word;)
    {
        // Words with other prefixes belong to other readers and are passed over. When debris= is
        // given twice the last one holds; a bad one stops the reading at once.
        if (word.compare(0, prefix.size(), prefix) != 0) continue;
        if (readDebrisWord(word.substr(prefix.size()), debris)) continue;
        *error = "-O " + word + ": the debris factor must be pasture, woodland, urban or a number from 0 to 10";
        return false;
    }
    return true;
}

double getWorstHazardValue(const HazardSettings& settings, const double* depth, const double* speed, size_t steps,
                           double wetThreshold)
{
    // NaN marks "no wet step yet" and is the result if none comes.
    double worst = std::nan("");
    for (size_t t = 0; t < steps; ++t)
    {
        // Written as a negation so that a NaN depth is skipped too.
        if (!(depth[t] >= wetThreshold)) continue;
        const double value = getHazardValue(settings.scheme, depth[t], speed ? speed[t] : 0.0, settings.debris);
        // True also while worst is NaN, so the first wet step is taken. Values 0.6, 1.4, 0.9 leave
        // worst at 0.6, then 1.4, then still 1.4.
        if (!(worst >= value)) worst = value;
    }
    return worst;
}

bool makeHazardMap(osg::Group* modelRoot, const HazardSettings& settings, bool* velocity, std::string* error)
{
    // A map already made is returned as it stands, whatever settings this call brings.
    if (osg::DoubleArray* made = findHazardArray(modelRoot))
    {
        bool had = false;
        made->getUserValue(HAZARD_VELOCITY, had);
        if (velocity) *velocity = had;
        return true;
    }
    BedMesh mesh;
    osg::Sequence* sequence = KRMScene::getSequence(modelRoot);
    if (!sequence || !readBedMesh(modelRoot, &mesh))
    {
        *error = "the scene holds no model";
        return false;
    }
    double threshold = KRMScene::DEFAULT_WET_THRESHOLD;
    // The default remains when the sequence has no threshold of its own.
    sequence->getUserValue(KRMScene::WET_THRESHOLD, threshold);

    const osg::Vec3Array& vertices = *mesh.vertices;
    osg::ref_ptr<osg::DoubleArray> values = new osg::DoubleArray(vertices.size());
    bool anySpeed = false;
    std::vector<double> allX, allY, x, y;
    getProbePointsAtVertices(mesh, &allX, &allY);
    ProbeField field;
    const size_t group = getProbeFieldGroup(sequence);
    for (size_t first = 0; first < vertices.size(); first += group)
    {
        // The last group may be short: 10 points in groups of 4 are read as 4, 4 and 2.
        const size_t count = std::min(group, vertices.size() - first);
        x.assign(allX.begin() + first, allX.begin() + first + count);
        y.assign(allY.begin() + first, allY.begin() + first + count);
        // Nothing is attached yet, so after a failure here the next call starts from the
        // beginning.
        if (!readProbeField(modelRoot, x, y, true, &field, error)) return false;
        for (size_t i = 0; i < count; ++i)
        {
            if (!field.inside[i])
            {
                (*values)[first + i] = std::nan("");
                continue;
            }
            // The field holds each point's steps together: with 5 steps, point 2 has entries 10 to
            // 14. A speed array of another size than the depth's counts as no speed.
            const double* speed =
                field.speed.size() == field.depth.size() ? field.speed.data() + i * field.steps : 0;
            // One finite speed at any point and step is enough to say the file has velocity; the
            // search stops there.
            for (size_t t = 0; speed && t < field.steps && !anySpeed; ++t) anySpeed = std::isfinite(speed[t]);
            (*values)[first + i] =
                getWorstHazardValue(settings, field.depth.data() + i * field.steps, speed, field.steps, threshold);
        }
    }
    // The name must be set, as findHazardArray looks the array up by it.
    values->setName(HAZARD_ARRAY);
    values->setUserValue(HAZARD_VELOCITY, anySpeed);
    sequence->getOrCreateUserDataContainer()->addUserObject(values.get());
    if (velocity) *velocity = anySpeed;
    return true;
}

bool readHazardMap(osg::Group* modelRoot, std::vector<double>* values, bool* velocity)
{
    osg::DoubleArray* made = findHazardArray(modelRoot);
    if (!made) return false;
    values->assign(made->begin(), made->end());
    bool had = false;
    made->getUserValue(HAZARD_VELOCITY, had);
    if (velocity) *velocity = had;
    return true;
}
