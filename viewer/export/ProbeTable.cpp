#include "ProbeTable.h"
#include "SceneReader.h"
#include "KRMSceneLayout.h"
#include "ModelTime.h"
#include "OutputFile.h"
#include "ProbeSet.h"
#include "ProbeNumbers.h"

#include <osg/Sequence>

#include <cmath>
#include <iostream>

namespace
{
    // A field with a comma, a quote or a line break is quoted.
    std::string csvField(const std::string& text)
    {
        if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
        std::string quoted = "\"";
        for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    }

    std::string getTimeUnits(osg::Group* root)
    {
        return ::getTimeUnits(KRMScene::getSequence(root));
    }

    std::string describeUnits(const std::string& units)
    {
        return units.empty() ? std::string("no units") : "\"" + units + "\"";
    }
}

std::string formatProbeTable(const std::vector<ProbeTableEntry>& entries, const std::string& timeUnits, bool runs)
{
    bool speeds = false;
    for (const ProbeTableEntry& entry : entries) speeds = speeds || entry.series.hasSpeed();
    std::string table = "probe,x,y,step," + csvField(timeUnits.empty() ? "time" : "time[" + timeUnits + "]") +
                        ",bed,stage,depth" + (speeds ? ",speed[m/s]" : "") + (runs ? ",run" : "") + "\n";
    for (const ProbeTableEntry& entry : entries)
    {
        const ProbeSeries& probe = entry.series;
        const std::string point =
            std::to_string(entry.point) + "," + formatExact(probe.x) + "," + formatExact(probe.y) + ",";
        const std::string bed = formatExact(probe.bed);
        const std::string run = runs ? "," + csvField(entry.run) : std::string();
        for (unsigned int t = 0; t < probe.getNumSteps(); ++t)
        {
            const double stage = probe.stage[t];
            const double speed = t < probe.speed.size() ? probe.speed[t] : std::nan("");
            table += point + std::to_string(t + 1) + "," + formatExact(probe.times[t]) + "," + bed + "," +
                     (std::isfinite(stage) ? formatExact(stage) : std::string()) + "," +
                     formatExact(std::isfinite(stage) && probe.depth[t] > 0.0 ? probe.depth[t] : 0.0) +
                     (speeds ? "," + (std::isfinite(speed) ? formatExact(speed) : std::string()) : std::string()) +
                     run + "\n";
        }
    }
    return table;
}

bool writeProbeTable(const std::string& path, const std::vector<ProbeTableEntry>& entries,
                     const std::string& timeUnits, bool runs, std::string* error)
{
    OutputFile file(path);
    return file.write(formatProbeTable(entries, timeUnits, runs), error) && file.commit(error);
}

int runProbeTable(osg::Group* loaded, const std::vector<osg::Vec2d>& points, const std::vector<std::string>& names,
                  const std::string& path, const std::string& app)
{
    const std::vector<osg::Group*> roots = findModelRoots(loaded);
    if (roots.empty())
    {
        std::cout << app << ": cannot write " << path << ": the scene holds no model to probe" << std::endl;
        return 1;
    }
    const bool runs = roots.size() > 1;
    std::vector<std::string> runNames;
    for (size_t m = 0; m < roots.size(); ++m)
        runNames.push_back(names.size() == roots.size() ? names[m] : roots[m]->getName());

    // The first model's times are those the table's time column counts;
    // another model's are put in its units, or the table would mix them.
    const std::string units = getTimeUnits(roots.front());
    std::vector<double> scales(roots.size(), 1.0), offsets(roots.size(), 0.0);
    for (size_t m = 1; m < roots.size(); ++m)
    {
        const std::string own = getTimeUnits(roots[m]);
        if (getModelTimeConversion(own, units, &scales[m], &offsets[m])) continue;
        std::cout << app << ": cannot write " << path << ": the times of " << runNames[m] << " ("
                  << describeUnits(own) << ") cannot be put in the units of " << runNames[0] << " ("
                  << describeUnits(units) << ")" << std::endl;
        return 1;
    }

    // Each model's rows together, in file order.
    std::vector<std::vector<ProbeTableEntry> > byModel(roots.size());
    std::string error;
    for (size_t p = 0; p < points.size(); ++p)
    {
        const osg::Vec2d& point = points[p];
        const std::string name = nameProbe(static_cast<unsigned int>(p + 1), point.x(), point.y());
        bool inside = false;
        for (size_t m = 0; m < roots.size(); ++m)
        {
            ProbeTableEntry entry;
            if (!readProbeSeries(roots[m], point.x(), point.y(), &entry.series, &error, true))
            {
                std::cout << app << ": " << name << ": " << error << std::endl;
                return 1;
            }
            if (!entry.series.inside) continue;
            inside = true;
            entry.point = static_cast<unsigned int>(p + 1);
            entry.series.model = static_cast<unsigned int>(m);
            if (runs) entry.run = runNames[m];
            for (double& t : entry.series.times) t = offsets[m] + t * scales[m];
            byModel[m].push_back(entry);
        }
        if (!inside)
        {
            std::cout << app << ": " << name << " lies outside the mesh" << std::endl;
            return 1;
        }
    }
    std::vector<ProbeTableEntry> entries;
    for (const std::vector<ProbeTableEntry>& model : byModel) entries.insert(entries.end(), model.begin(), model.end());
    if (!writeProbeTable(path, entries, units, runs, &error))
    {
        std::cout << app << ": " << error << std::endl;
        return 1;
    }
    std::cout << app << ": wrote " << path << " (" << points.size() << (points.size() == 1 ? " point" : " points")
              << ")" << std::endl;
    return 0;
}
