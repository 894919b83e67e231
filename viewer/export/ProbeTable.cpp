/*
 * Probes a list of points in the loaded models and writes their series as up to three CSV tables.
 * runProbeTables drives the work: it settles the runs' common time units, waits for the maps when
 * a summary is wanted, turns points and models into ProbeTableEntry rows, and hands these to the
 * format functions, which build text in memory and touch no file. Times must be converted before
 * formatting, because the wide table joins runs on equal times and the summary subtracts them. The
 * finished texts then go through OutputFile in two rounds, write and commit. writeProbeTable does
 * the same for a long table alone.
 */
#include "ProbeTable.h"
#include "CsvTables.h"
#include "SceneReader.h"
#include "KRMSceneLayout.h"
#include "MeshMatch.h"
#include "ModelTime.h"
#include "OutputFile.h"
#include "ProbeSet.h"
#include "ProbeNumbers.h"
#include "ReceptorSummary.h"
#include "HazardMap.h"

#include <osg/Sequence>
#include <osg/ValueObject>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <set>

namespace
{
    // Decides whether the tables get datetime columns. Units that cannot be read count as undated,
    // and parsed is looked at only after a successful read.
    bool isDated(const std::string& units)
    {
        ModelTimeUnits parsed;
        return readModelTimeUnits(units, &parsed) && parsed.hasReference;
    }

    // A value at the precision it is stored with; empty for none.
    std::string formatStored(double value, bool asFloat)
    {
        // NaN and infinity both become an empty field, which is how missing stages, arrivals and
        // differences reach the tables without a special case in the callers.
        if (!std::isfinite(value)) return std::string();
        // A float widened to double shows digits the file never held: 0.1 stored as a float is
        // 0.10000000149 as a double. Casting back first lets it be written as 0.1.
        return asFloat ? formatExactFloat(static_cast<float>(value)) : formatExact(value);
    }

    std::string getPointName(const ProbeTableEntry& entry)
    {
        return entry.name.empty() ? std::to_string(entry.point) : entry.name;
    }

    std::string getTimeHeader(const std::string& units)
    {
        // The units go inside the quoted field, so a comma in them cannot shift the columns after
        // it.
        return formatCsvField(units.empty() ? "time" : "time[" + units + "]");
    }

    // False for a null sequence, for a value that is not set and for one set to false, so a model
    // that says nothing about its precision is written as doubles.
    bool getFlag(osg::Sequence* sequence, const char* name)
    {
        bool flag = false;
        return sequence && sequence->getUserValue(name, flag) && flag;
    }
}

const std::string& ProbeTablePaths::getFirst() const
{
    // The order is long, wide, summary. With all three empty this gives the empty summary path, so
    // the reference returned is valid either way, as long as the ProbeTablePaths object lives.
    return !longTable.empty() ? longTable : !wideTable.empty() ? wideTable : summary;
}

std::string formatProbeTable(const std::vector<ProbeTableEntry>& entries, const std::string& timeUnits, bool runs)
{
    bool speeds = false;
    // One entry with speeds gives the whole table the column; entries without them then leave it
    // empty, so that each line has as many fields as the header.
    for (const ProbeTableEntry& entry : entries) speeds = speeds || entry.series.hasSpeed();
    const bool dated = isDated(timeUnits);
    // The optional columns stand here in the order in which the row below appends them: speed,
    // run, name, datetime. A change to one needs the same change to the other.
    std::string table = "probe,x,y,step," + getTimeHeader(timeUnits) + ",bed,stage,depth" +
                        (speeds ? ",speed[m/s]" : "") + (runs ? ",run" : "") + ",name" + (dated ? ",datetime" : "") +
                        "\n";
    for (const ProbeTableEntry& entry : entries)
    {
        const ProbeSeries& probe = entry.series;
        // What does not vary over the steps is formatted once per entry: the fields before the
        // step number, the bed, and the run and name that follow the speed.
        const std::string point =
            std::to_string(entry.point) + "," + formatExact(probe.x) + "," + formatExact(probe.y) + ",";
        const std::string bed = formatStored(probe.bed, entry.bedFloat);
        const std::string tail = (runs ? "," + formatCsvField(entry.run) : std::string()) + "," + formatCsvField(getPointName(entry));
        for (unsigned int t = 0; t < probe.getNumSteps(); ++t)
        {
            const double stage = probe.stage[t];
            // The speed series may be shorter than the stages or empty. A step beyond its end
            // takes NaN, which formatStored turns into an empty field.
            const double speed = t < probe.speed.size() ? probe.speed[t] : std::nan("");
            // A missing stage leaves the stage field empty but the depth is written as 0, and so
            // is a depth that is negative or NaN, since neither passes the test for greater than
            // 0. The depth follows the stage's precision flag.
            table += point + std::to_string(t + 1) + "," + formatStored(probe.times[t], entry.timeFloat) + "," + bed +
                     "," + formatStored(stage, entry.stageFloat) + "," +
                     formatStored(std::isfinite(stage) && probe.depth[t] > 0.0 ? probe.depth[t] : 0.0, entry.stageFloat) +
                     (speeds ? "," + formatStored(speed, false) : std::string()) + tail +
                     (dated ? "," + formatIsoDateTime(probe.times[t], timeUnits) : std::string()) + "\n";
        }
    }
    return table;
}

std::string formatWideProbeTable(const std::vector<ProbeTableEntry>& entries, const std::string& timeUnits, bool runs)
{
    const bool dated = isDated(timeUnits);
    std::string table = "step," + getTimeHeader(timeUnits) + (dated ? ",datetime" : "");
    // Every time some entry has, and each entry's step at it.
    std::vector<double> times;
    // The time column is shared by the entries, so one entry with times in double precision is
    // enough to have them all written as doubles.
    bool timeFloat = true;
    for (const ProbeTableEntry& entry : entries)
    {
        times.insert(times.end(), entry.series.times.begin(), entry.series.times.end());
        timeFloat = timeFloat && entry.timeFloat;
        const std::string name = entry.name.empty() ? "probe " + std::to_string(entry.point) : entry.name;
        // The column order is the order of entries, and the row loop below walks entries the same
        // way; the two must stay in step.
        table += "," + formatCsvField(name + " depth" + (runs ? " (" + entry.run + ")" : std::string()));
    }
    table += "\n";
    std::sort(times.begin(), times.end());
    // Times are joined by exact equality, with no tolerance. Runs with times 0, 60 and 0, 30, 60
    // give the rows 0, 30, 60, while two times that differ in the last bit get a row each.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<std::map<double, unsigned int> > steps(entries.size());
    for (size_t e = 0; e < entries.size(); ++e)
    {
        const std::vector<double>& own = entries[e].series.times;
        // The first step at a time a run holds twice.
        for (unsigned int t = static_cast<unsigned int>(own.size()); t-- > 0;) steps[e][own[t]] = t;
    }
    for (size_t row = 0; row < times.size(); ++row)
    {
        const double time = times[row];
        // The step column numbers the merged rows, so it need not match the step number the same
        // time has in the long table.
        table += std::to_string(row + 1) + "," + formatStored(time, timeFloat) +
                 (dated ? "," + formatIsoDateTime(time, timeUnits) : std::string());
        for (size_t e = 0; e < entries.size(); ++e)
        {
            table += ",";
            const std::map<double, unsigned int>::const_iterator step = steps[e].find(time);
            // The comma is already written, so skipping here leaves an empty field and keeps the
            // columns aligned. Empty means the run has no such time; a dry point at a time it does
            // have gets 0.
            if (step == steps[e].end()) continue;
            const ProbeSeries& probe = entries[e].series;
            const double stage = probe.stage[step->second], depth = probe.depth[step->second];
            table += formatStored(std::isfinite(stage) && depth > 0.0 ? depth : 0.0, entries[e].stageFloat);
        }
        table += "\n";
    }
    return table;
}

// Builds the header from the fixed columns and the receptors' own, then sorts a copy of the
// entries by point so that two runs of a point become neighbours, which is what the difference
// line relies on.
std::string formatProbeSummary(const std::vector<ProbeTableEntry>& given, const std::string& timeUnits,
                               bool difference, const HazardSettings& hazard)
{
    const bool dated = isDated(timeUnits);
    std::string table = "name,x,y,run,max_depth,max_stage,time_of_max,arrival,duration,wet_at_end";
    if (dated) table += ",time_of_max_datetime,arrival_datetime";
    table += ",max_hazard_rating,max_hazard_class,hazard_velocity";
    // The receptor files' own columns, each once, in the order first met.
    const std::set<std::string> standard = {"name", "x", "y", "run", "max_depth", "max_stage", "time_of_max",
                                            "arrival", "duration", "wet_at_end", "time_of_max_datetime",
                                            "arrival_datetime", "max_hazard_rating", "max_hazard_class",
                                            "hazard_velocity"};
    std::vector<std::string> columns;
    for (const ProbeTableEntry& entry : given)
        for (const std::pair<std::string, std::string>& attribute : entry.attributes)
            if (std::find(columns.begin(), columns.end(), attribute.first) == columns.end())
                columns.push_back(attribute.first);
    for (const std::string& column : columns)
        table += "," + formatCsvField(standard.count(column) ? column + " (receptor)" : column);
    table += "\n";
    auto attributes = [&](const ProbeTableEntry& entry) {
        std::string text;
        for (const std::string& column : columns)
        {
            text += ",";
            // The fields follow columns, not the entry's own order. The first attribute of a name
            // is taken and the rest ignored, so a column named twice still gives one field, and a
            // missing one gives an empty field.
            for (const std::pair<std::string, std::string>& attribute : entry.attributes)
                if (attribute.first == column)
                {
                    text += formatCsvField(attribute.second);
                    break;
                }
        }
        return text;
    };
    // The worst hazard of the point's own series, by the hazard map's rule;
    // a difference has none.
    auto hazardFields = [&](const ProbeTableEntry* entry) {
        // Three commas make three empty fields, matching the three hazard columns of the header.
        if (!entry) return std::string(",,,");
        const ProbeSeries& series = entry->series;
        // One length is passed for both arrays, so the speeds go along when there are exactly as
        // many as depths; otherwise a null pointer takes their place.
        const bool speeds = series.speed.size() == series.depth.size();
        const double worst = getWorstHazardValue(hazard, series.depth.data(), speeds ? series.speed.data() : 0,
                                                 series.depth.size(), entry->wetThreshold);
        // The rating is a number of the UK scheme. Under another scheme its field stays empty but
        // its comma is written, and the class name still comes from the same worst value.
        return "," + (hazard.scheme == HAZARD_UK ? formatStored(worst, false) : std::string()) + "," +
               getHazardClassName(hazard.scheme, classifyHazardValue(hazard.scheme, worst)) + "," +
               (series.hasSpeed() ? "file" : "none");
    };
    // A point's runs together, in file order.
    std::vector<ProbeTableEntry> entries = given;
    // Stability matters: entries of one point keep the order they came in, so the first run stays
    // first and the difference is the second minus the first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ProbeTableEntry& a, const ProbeTableEntry& b) { return a.point < b.point; });
    // Writes one line for a run or for a difference. With ofRun false the datetime fields are
    // empty, because a difference of two times is a span and has no date, and the hazard fields
    // are empty too.
    auto line = [&](const ProbeTableEntry& entry, const std::string& run, const ReceptorSummary& s, bool depthFloat,
                    bool timeFloat, const std::string& wet, bool ofRun) {
        std::string text = formatCsvField(getPointName(entry)) + "," + formatExact(entry.series.x) + "," +
                           formatExact(entry.series.y) + "," + formatCsvField(run) + "," +
                           formatStored(s.maxDepth, depthFloat) + "," + formatStored(s.maxStage, depthFloat) + "," +
                           formatStored(s.timeOfMax, timeFloat) + "," + formatStored(s.arrival, timeFloat) + "," +
                           formatStored(s.duration, timeFloat) + "," + wet;
        if (dated)
            text += "," + (ofRun ? formatIsoDateTime(s.timeOfMax, timeUnits) : std::string()) + "," +
                    (ofRun ? formatIsoDateTime(s.arrival, timeUnits) : std::string());
        return text + hazardFields(ofRun ? &entry : 0) + attributes(entry) + "\n";
    };
    for (size_t e = 0; e < entries.size(); ++e)
    {
        const ProbeTableEntry& entry = entries[e];
        const ReceptorSummary s = summariseSeries(entry.series, entry.wetThreshold);
        // The maxima count as floats when both stage and bed are stored as floats; if either is a
        // double they are written in full.
        const bool bedAndStageFloat = entry.stageFloat && entry.bedFloat;
        table += line(entry, entry.run, s, bedAndStageFloat, entry.timeFloat, s.wetAtEnd ? "1" : "0", true);
        // A point held by one of the two models has no neighbour with its number, so it gets its
        // single line and no difference.
        const bool pair = difference && e + 1 < entries.size() && entries[e + 1].point == entry.point;
        if (!pair) continue;
        // Advancing e here consumes the second entry, so the loop does not write it again as a
        // point of its own.
        const ProbeTableEntry& next = entries[++e];
        const ReceptorSummary s2 = summariseSeries(next.series, next.wetThreshold);
        table += line(next, next.run, s2, next.stageFloat && next.bedFloat, next.timeFloat, s2.wetAtEnd ? "1" : "0",
                      true);
        ReceptorSummary d;
        d.maxDepth = s2.maxDepth - s.maxDepth;
        d.maxStage = s2.maxStage - s.maxStage;
        // A time where both have one: NaN otherwise.
        d.timeOfMax = s2.timeOfMax - s.timeOfMax;
        d.arrival = s2.arrival - s.arrival;
        d.duration = s2.duration - s.duration;
        // 1 when the point ends wet in the second run alone, -1 when in the first alone, 0 when
        // both agree. For example, dry then wet gives 1 - 0 = 1.
        const int wet = static_cast<int>(s2.wetAtEnd) - static_cast<int>(s.wetAtEnd);
        table += line(entry, "difference", d, bedAndStageFloat && next.stageFloat && next.bedFloat,
                      entry.timeFloat && next.timeFloat, std::to_string(wet), false);
    }
    return table;
}

bool writeProbeTable(const std::string& path, const std::vector<ProbeTableEntry>& entries,
                     const std::string& timeUnits, bool runs, std::string* error)
{
    OutputFile file(path);
    // The commit is reached only after a successful write, so a failed write leaves the path as it
    // was.
    return file.write(formatProbeTable(entries, timeUnits, runs), error) && file.commit(error);
}

int runProbeTables(osg::Group* loaded, const std::vector<ProbePlace>& places, const std::vector<std::string>& names,
                   const ProbeTablePaths& paths, const HazardSettings& hazard, const std::string& optionString,
                   const std::string& app)
{
    const std::string& path = paths.getFirst();
    // The first model's times are those the table's time column counts;
    // another model's are put in its units, or the table would mix them.
    TableRuns models;
    // Fills models with parallel lists: roots, names, scales and offsets share one index, and that
    // index is later kept in series.model.
    if (!findTableRuns(loaded, names, path, app, "probe", &models)) return 1;
    const std::vector<osg::Group*>& roots = models.roots;
    const bool runs = roots.size() > 1;

    // The summary's wet steps are those of the maps, by their threshold:
    // a scene that makes maps (one followed) has it once its pass has ended;
    // one loaded without them takes it from the words it was loaded with.
    for (size_t m = 0; m < roots.size() && !paths.summary.empty(); ++m)
    {
        osg::Sequence* sequence = KRMScene::getSequence(roots[m]);
        double progress = 0.0;
        // A scene counts as making maps when it has them or holds a progress value for them. One
        // without a sequence, or with neither, is passed over and not waited for.
        const bool makesMaps = sequence && (hasMaps(sequence) || sequence->getUserValue(KRMScene::MAPS_PROGRESS, progress));
        if (!makesMaps || waitForMaps(loaded, sequence)) continue;
        std::cout << app << ": cannot write " << paths.summary << ": the whole-run maps of " << models.names[m]
                  << " could not be made (the summary counts wet steps as they do)" << std::endl;
        return 1;
    }

    // Each model's rows together, in file order.
    std::vector<std::vector<ProbeTableEntry> > byModel(roots.size());
    std::string error;
    unsigned int number = 0;
    for (const ProbePlace& place : places)
    {
        const osg::Vec2d& point = place.point;
        // number counts the points accepted so far, so a receptor left out does not use up a
        // number: with the second of three outside, the first is 1 and the third is 2.
        const std::string name = nameProbe(number + 1, point.x(), point.y(), std::string(), place.name);
        std::vector<ProbeTableEntry> found;
        for (size_t m = 0; m < roots.size(); ++m)
        {
            ProbeTableEntry entry;
            // A failed read in any model ends the whole run. A point outside a model is not a
            // failure: inside is then false and the model is skipped for this point.
            if (!readProbeSeries(roots[m], point.x(), point.y(), &entry.series, &error, true))
            {
                std::cout << app << ": " << name << ": " << error << std::endl;
                return 1;
            }
            if (!entry.series.inside) continue;
            osg::Sequence* sequence = KRMScene::getSequence(roots[m]);
            entry.point = number + 1;
            entry.name = place.name;
            entry.series.model = static_cast<unsigned int>(m);
            if (runs) entry.run = models.names[m];
            // Converted times are no longer the stored ones.
            entry.timeFloat =
                getFlag(sequence, KRMScene::TIME_FLOAT) && models.scales[m] == 1.0 && models.offsets[m] == 0.0;
            entry.bedFloat = getFlag(sequence, KRMScene::BED_FLOAT);
            entry.stageFloat = getFlag(sequence, KRMScene::STAGE_FLOAT);
            entry.wetThreshold = getWetThreshold(roots[m], optionString);
            entry.attributes = place.attributes;
            // Puts the times in the first model's units. With scale 3600 and offset 0 a stored 2
            // becomes 7200; with scale 1 and offset 0 the value is unchanged, which is why the
            // float flag can be kept in that case.
            for (double& t : entry.series.times) t = models.offsets[m] + t * models.scales[m];
            found.push_back(entry);
        }
        if (found.empty())
        {
            // A place without a source did not come from a receptor file, so missing the mesh with
            // it is an error that stops the run before any table is written.
            if (place.source.empty())
            {
                std::cout << app << ": " << name << " lies outside the mesh" << std::endl;
                return 1;
            }
            // One receptor off the model does not cost the others.
            std::cout << app << ": " << describeLeftOut(place) << std::endl;
            continue;
        }
        ++number;
        // series.model picks the list, so the rows of one model stay together although the loop
        // runs point by point.
        for (const ProbeTableEntry& entry : found) byModel[entry.series.model].push_back(entry);
    }
    // Reached when each receptor was left out, or when no places were given at all.
    if (number == 0)
    {
        std::cout << app << ": cannot write " << path << ": no point lies inside the mesh" << std::endl;
        return 1;
    }
    std::vector<ProbeTableEntry> entries;
    for (const std::vector<ProbeTableEntry>& model : byModel) entries.insert(entries.end(), model.begin(), model.end());

    // A difference of two runs needs the one mesh, as the window's does.
    std::string refusal;
    // The difference lines need a summary path, exactly two models and one shared mesh. A refused
    // mesh pair is reported below but does not fail the run: the summary is still written with a
    // line per run.
    const bool difference = !paths.summary.empty() && roots.size() == 2 && isOneMeshPair(roots, models.names, &refusal);
    if (!paths.summary.empty() && roots.size() == 2 && !difference)
    {
        // The refusal is worded for the window's option.
        const std::string option = "--difference: ";
        if (refusal.compare(0, option.size(), option) == 0) refusal.erase(0, option.size());
        std::cout << app << ": " << paths.summary << ": no difference lines: " << refusal << std::endl;
    }
    // Every table or none: a table written beside a refusal would pass for
    // the run's output.
    std::vector<std::pair<std::string, std::string> > tables;
    // The texts are all finished before the first OutputFile is made, so formatting does not
    // overlap with writing.
    if (!paths.longTable.empty()) tables.push_back({paths.longTable, formatProbeTable(entries, models.units, runs)});
    if (!paths.wideTable.empty()) tables.push_back({paths.wideTable, formatWideProbeTable(entries, models.units, runs)});
    if (!paths.summary.empty())
    {
        // The summary names the run of one file too.
        std::vector<ProbeTableEntry> named = entries;
        // Entries of a single run have an empty run name, which suits the other two tables. The
        // names are filled in on a copy, taken from the model index.
        for (ProbeTableEntry& entry : named) entry.run = models.names[entry.series.model];
        tables.push_back({paths.summary, formatProbeSummary(named, models.units, difference, hazard)});
    }
    // Each written whole under its temporary name before any is renamed.
    std::vector<std::unique_ptr<OutputFile> > files;
    for (const std::pair<std::string, std::string>& table : tables)
    {
        files.emplace_back(new OutputFile(table.first));
        // The objects stay in files until the function returns, which keeps each written table
        // pending until the commit loop. A failed write returns before that loop, so no table has
        // been renamed by then.
        if (files.back()->write(table.second, &error)) continue;
        std::cout << app << ": " << error << std::endl;
        return 1;
    }
    for (std::unique_ptr<OutputFile>& file : files)
    {
        if (file->commit(&error)) continue;
        std::cout << app << ": " << error << std::endl;
        return 1;
    }
    const std::string counted = std::to_string(number) + (number == 1 ? " point" : " points");
    for (const std::pair<std::string, std::string>& table : tables)
        std::cout << app << ": wrote " << table.first << " (" << counted << ")" << std::endl;
    return 0;
}
