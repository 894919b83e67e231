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
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

bool getTableRunTimes(const std::vector<osg::Group*>& roots, const std::vector<std::string>& names,
                      const std::string& path, const std::string& app, std::vector<std::string>* runNames,
                      std::string* units, std::vector<double>* scales, std::vector<double>* offsets)
{
    runNames->clear();
    for (size_t m = 0; m < roots.size(); ++m)
        runNames->push_back(names.size() == roots.size() ? names[m] : roots[m]->getName());
    *units = roots.empty() ? std::string() : getTimeUnits(KRMScene::getSequence(roots.front()));
    scales->assign(roots.size(), 1.0);
    offsets->assign(roots.size(), 0.0);
    for (size_t m = 1; m < roots.size(); ++m)
    {
        const std::string own = getTimeUnits(KRMScene::getSequence(roots[m]));
        if (getModelTimeConversion(own, *units, &(*scales)[m], &(*offsets)[m])) continue;
        std::cout << app << ": cannot write " << path << ": the times of " << (*runNames)[m] << " ("
                  << describeUnits(own) << ") cannot be put in the units of " << (*runNames)[0] << " ("
                  << describeUnits(*units) << ")" << std::endl;
        return false;
    }
    return true;
}
