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
    const double DEFAULT_WET_THRESHOLD = 0.01;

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
        if (word.compare(0, prefix.size(), prefix) != 0) continue;
        if (readDebrisWord(word.substr(prefix.size()), debris)) continue;
        *error = "-O " + word + ": the debris factor must be pasture, woodland, urban or a number from 0 to 10";
        return false;
    }
    return true;
}

bool makeHazardMap(osg::Group* modelRoot, const HazardSettings& settings, bool* velocity, std::string* error)
{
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
    double threshold = DEFAULT_WET_THRESHOLD;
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
        const size_t count = std::min(group, vertices.size() - first);
        x.assign(allX.begin() + first, allX.begin() + first + count);
        y.assign(allY.begin() + first, allY.begin() + first + count);
        if (!readProbeField(modelRoot, x, y, true, &field, error)) return false;
        for (size_t i = 0; i < count; ++i)
        {
            double worst = std::nan("");
            for (size_t t = 0; field.inside[i] && t < field.steps; ++t)
            {
                const double depth = field.depth[i * field.steps + t];
                const double speed = field.speed[i * field.steps + t];
                anySpeed = anySpeed || std::isfinite(speed);
                if (!(depth >= threshold)) continue;
                const double value = getHazardValue(settings.scheme, depth, speed, settings.debris);
                if (!(worst >= value)) worst = value;
            }
            (*values)[first + i] = worst;
        }
    }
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
