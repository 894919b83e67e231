/*
 * Quotes single CSV fields and gathers the models one table is written from. The roots come first,
 * then a name for each, then the first model's time units, against which each later model gets a
 * scale and an offset. A scene without models, or units that do not convert, ends this with a
 * message and false, leaving the runs partly filled.
 */
#include "CsvTables.h"
#include "KRMSceneLayout.h"
#include "ModelTime.h"
#include "SceneReader.h"

#include <iostream>

namespace
{
    std::string describeUnits(const std::string& units)
    {
        return units.empty() ? std::string("no units") : "\"" + units + "\"";
    }
}

std::string formatCsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    // A quote inside the field is doubled: a"b,c comes out as "a""b,c".
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

bool findTableRuns(osg::Group* loaded, const std::vector<std::string>& names, const std::string& path,
                   const std::string& app, const std::string& purpose, TableRuns* runs)
{
    runs->roots = findModelRoots(loaded);
    const std::vector<osg::Group*>& roots = runs->roots;
    if (roots.empty())
    {
        std::cout << app << ": cannot write " << path << ": the scene holds no model to " << purpose << std::endl;
        return false;
    }
    runs->names.clear();
    for (size_t m = 0; m < roots.size(); ++m)
        runs->names.push_back(names.size() == roots.size() ? names[m] : roots[m]->getName());
    runs->units = getTimeUnits(KRMScene::getSequence(roots.front()));
    // The first model keeps scale 1 and offset 0, its times being the reference, so the loop
    // starts at the second.
    runs->scales.assign(roots.size(), 1.0);
    runs->offsets.assign(roots.size(), 0.0);
    for (size_t m = 1; m < roots.size(); ++m)
    {
        const std::string own = getTimeUnits(KRMScene::getSequence(roots[m]));
        if (getModelTimeConversion(own, runs->units, &runs->scales[m], &runs->offsets[m])) continue;
        std::cout << app << ": cannot write " << path << ": the times of " << runs->names[m] << " ("
                  << describeUnits(own) << ") cannot be put in the units of " << runs->names[0] << " ("
                  << describeUnits(runs->units) << ")" << std::endl;
        return false;
    }
    return true;
}
