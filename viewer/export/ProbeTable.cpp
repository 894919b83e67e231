/*
 * Turns probed points into one CSV text and writes it out as a whole. runProbeTable gets a series
 * for the points in turn and stops at the first that fails, so the output path is not touched
 * until every series is in hand. writeProbeTable then formats the whole table in memory before the
 * temporary file is created, and the commit puts it in place.
 */
#include "ProbeTable.h"
#include "KeyHandlerHookup.h"
#include "OutputFile.h"
#include "ProbeSet.h"
#include "ProbeNumbers.h"

#include <cmath>
#include <iostream>

std::string formatProbeTable(const std::vector<ProbeSeries>& probes, const std::string& timeUnits)
{
    std::string time = timeUnits.empty() ? "time" : "time[" + timeUnits + "]";
    // Units with a comma, a quote or a line break are one quoted field.
    if (time.find_first_of(",\"\r\n") != std::string::npos)
    {
        std::string quoted = "\"";
        // Inner quotes are doubled as CSV asks: units a"b give the field "time[a""b]".
        for (char c : time) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        time = quoted + "\"";
    }
    std::string table = "probe,x,y,step," + time + ",bed,stage,depth\n";
    for (size_t p = 0; p < probes.size(); ++p)
    {
        const ProbeSeries& probe = probes[p];
        // A point's position and bed do not change with time, so their text is made once and
        // repeated on each of its lines.
        const std::string point =
            std::to_string(p + 1) + "," + formatExact(probe.x) + "," + formatExact(probe.y) + ",";
        const std::string bed = formatExact(probe.bed);
        // times, stage and depth are indexed together, so each must hold at least getNumSteps()
        // values.
        for (unsigned int t = 0; t < probe.getNumSteps(); ++t)
        {
            // A stage that is not finite leaves its field empty and forces the depth to 0,
            // whatever probe.depth holds. A negative or NaN depth also comes out as 0, since it
            // fails the > 0.0 test.
            const double stage = probe.stage[t];
            table += point + std::to_string(t + 1) + "," + formatExact(probe.times[t]) + "," + bed + "," +
                     (std::isfinite(stage) ? formatExact(stage) : std::string()) + "," +
                     formatExact(std::isfinite(stage) && probe.depth[t] > 0.0 ? probe.depth[t] : 0.0) + "\n";
        }
    }
    return table;
}

bool writeProbeTable(const std::string& path, const std::vector<ProbeSeries>& probes, const std::string& timeUnits,
                     std::string* error)
{
    OutputFile file(path);
    // The commit runs only after a full write; otherwise the destructor of file removes the
    // temporary one.
    return file.write(formatProbeTable(probes, timeUnits), error) && file.commit(error);
}

int runProbeTable(osg::Group* loaded, const std::vector<osg::Vec2d>& points, const std::string& path,
                  const std::string& app)
{
    const std::vector<osg::Group*> roots = findModelRoots(loaded);
    if (roots.empty())
    {
        std::cout << app << ": cannot write " << path << ": the scene holds no model to probe" << std::endl;
        return 1;
    }
    std::vector<ProbeSeries> probes;
    std::string error;
    for (const osg::Vec2d& point : points)
    {
        ProbeSeries series;
        // Numbered from 1 like the table's probe column. The two agree because a point that fails
        // ends the run instead of being skipped.
        const std::string name = nameProbe(static_cast<unsigned int>(probes.size() + 1), point.x(), point.y());
        if (!findProbeSeries(roots, point.x(), point.y(), &series, &error))
        {
            std::cout << app << ": " << name << ": " << error << std::endl;
            return 1;
        }
        // A true result from findProbeSeries does not mean the point was found in a mesh;
        // series.inside says that.
        if (!series.inside)
        {
            std::cout << app << ": " << name << " lies outside the mesh" << std::endl;
            return 1;
        }
        probes.push_back(series);
    }
    // The first model's times are those the table's steps count; a model
    // of other units would be another table.
    if (!writeProbeTable(path, probes, probes.front().timeUnits, &error))
    {
        std::cout << app << ": " << error << std::endl;
        return 1;
    }
    std::cout << app << ": wrote " << path << " (" << probes.size() << (probes.size() == 1 ? " point" : " points")
              << ")" << std::endl;
    return 0;
}
