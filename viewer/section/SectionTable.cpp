/*
 * Turns section lines into CSV text and writes it to a file. runSectionTable cuts the lines in
 * each model, shifts the times to the table's units and gathers the entries by model;
 * formatSectionTable then makes the whole text in memory before the file is written and committed.
 * A line that cannot be cut, or that touches no mesh, ends the run before the output is opened.
 */
#include "SectionTable.h"
#include "CsvTables.h"
#include "KRMSceneLayout.h"
#include "ModelTime.h"
#include "OutputFile.h"
#include "ProbeNumbers.h"

#include <charconv>
#include <cmath>
#include <iostream>

namespace
{
    // The file stores floats: the value at their precision, in the fewest
    // digits that read back as that float.
    std::string formatFloat(double value)
    {
        char buffer[64];
        // Narrowing to float first matters: 0.1 stored as a float and widened would otherwise
        // print as 0.10000000149011612 instead of 0.1. to_chars adds no terminating zero, so the
        // string is built from the end pointer.
        std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<float>(value));
        return std::string(buffer, result.ptr);
    }
}

std::string formatSectionTable(const std::vector<SectionTableEntry>& entries, const std::string& timeUnits,
                               bool runs)
{
    std::string table = "section,chainage,x,y,step," +
                        formatCsvField(timeUnits.empty() ? "time" : "time[" + timeUnits + "]") + ",bed,stage,depth" +
                        (runs ? ",run" : "") + "\n";
    for (const SectionTableEntry& entry : entries)
    {
        const SectionSeries& section = entry.series;
        const size_t steps = section.getNumSteps();
        const std::string name = formatCsvField(entry.section) + ",";
        const std::string run = runs ? "," + formatCsvField(entry.run) : std::string();
        for (size_t p = 0; p < section.getNumPoints(); ++p)
        {
            const std::string point = name + formatExact(section.chainage[p]) + "," + formatExact(section.x[p]) +
                                      "," + formatExact(section.y[p]) + ",";
            const std::string bed = section.inside[p] ? formatFloat(section.bed[p]) : std::string();
            for (size_t t = 0; t < steps; ++t)
            {
                // Outside the mesh the bed is empty and one more comma follows below, which leaves
                // three empty fields and keeps the columns aligned.
                table += point + std::to_string(t + 1) + "," + formatExact(section.times[t]) + "," + bed + ",";
                if (section.inside[p])
                {
                    // Values lie point by point with all steps together: with 10 steps, point 2 at
                    // t = 3 is element 23, written as step 4.
                    const double stage = section.stage[p * steps + t];
                    const double depth = section.depth[p * steps + t];
                    // A depth that is NaN fails the comparison, so it is written as dry.
                    const bool wet = std::isfinite(stage) && depth > 0.0;
                    table += (wet ? formatFloat(stage) : std::string()) + "," + formatFloat(wet ? depth : 0.0);
                }
                else table += ",";
                table += run + "\n";
            }
        }
    }
    return table;
}

int runSectionTable(osg::Group* loaded, const std::vector<SectionLine>& lines, const std::vector<std::string>& names,
                    const std::string& path, const std::string& app)
{
    // The first model's times are those the table counts.
    TableRuns models;
    if (!findTableRuns(loaded, names, path, app, "cut", &models)) return 1;
    const std::vector<osg::Group*>& roots = models.roots;
    const bool runs = roots.size() > 1;

    // The loops below go by section first, but a model's rows must stay together. Sections A and B
    // in models 0 and 1 come out as A0, B0, A1, B1.
    std::vector<std::vector<SectionTableEntry> > byModel(roots.size());
    std::string error;
    for (size_t s = 0; s < lines.size(); ++s)
    {
        const std::string label = getSectionLabel(lines[s], static_cast<unsigned int>(s + 1));
        bool touches = false;
        for (size_t m = 0; m < roots.size(); ++m)
        {
            SectionTableEntry entry;
            if (!readSectionSeries(roots[m], lines[s].points, &entry.series, &error))
            {
                std::cout << app << ": " << label << ": " << error << std::endl;
                return 1;
            }
            // One model may miss the line and simply gives no rows; only a line missed by all of
            // them is an error.
            if (!entry.series.touchesMesh()) continue;
            touches = true;
            entry.section = lines[s].name.empty() ? std::to_string(s + 1) : lines[s].name;
            if (runs) entry.run = models.names[m];
            // Changes the entry's own times before it is stored: with offset 30 and scale 60, a
            // time of 2 becomes 150.
            for (double& t : entry.series.times) t = models.offsets[m] + t * models.scales[m];
            byModel[m].push_back(entry);
        }
        if (!touches)
        {
            std::cout << app << ": " << label << " lies outside the mesh" << std::endl;
            return 1;
        }
    }
    std::vector<SectionTableEntry> entries;
    for (const std::vector<SectionTableEntry>& model : byModel) entries.insert(entries.end(), model.begin(), model.end());
    OutputFile file(path);
    // The commit is tried only after a successful write, and error holds the message of whichever
    // step failed.
    if (!file.write(formatSectionTable(entries, models.units, runs), &error) || !file.commit(&error))
    {
        std::cout << app << ": " << error << std::endl;
        return 1;
    }
    std::cout << app << ": wrote " << path << " (" << lines.size() << (lines.size() == 1 ? " section" : " sections")
              << ")" << std::endl;
    return 0;
}
