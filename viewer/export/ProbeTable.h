// The time series of the probed points as tables, written as the other
// exports are (under a temporary name, renamed when complete): the long
// table, one line per point per step; the wide one, one line per step and
// a column per point and run, for a spreadsheet; and the summary, one line
// per point and run of what its series comes to over the run.
#ifndef KRM_PROBE_TABLE_H
#define KRM_PROBE_TABLE_H 1

#include "ProbePlace.h"
#include "SceneReader.h"
#include "HazardMap.h"

#include <osg/Group>
#include <osg/Vec2d>

#include <string>
#include <vector>

// One point's series from one run, its times in the table's units.
struct ProbeTableEntry
{
    // Counted from 1, in the order the points were given.
    unsigned int point = 0;
    ProbeSeries series;
    // The run's file name as given; empty in a table of one run.
    std::string run;
    // The point's name; empty for one known by its number.
    std::string name;
    // Whether the run's file stores its times (as the table has them: in
    // their own units), bed and stage at a float's precision: they are
    // written as the shortest text that reads back as the same float.
    bool timeFloat = false, bedFloat = false, stageFloat = false;
    // The run's wet threshold, metres, for the summary.
    double wetThreshold = 0.01;
    // The receptor file's other columns of the point, for the summary.
    std::vector<std::pair<std::string, std::string> > attributes;
};

// "probe,x,y,step,time,bed,stage,depth", the time column followed by
// "[units]" when there are units, ",speed[m/s]" when some entry has a
// speed (its file has velocity), ",run" when the runs are named, then
// ",name" (the point's name, else its number) and ",datetime" (ISO 8601)
// when the units have a reference date; then the entries in their order,
// the steps from 1, every number in the fewest digits that read back as the
// value as it is stored; a missing stage or speed is an empty field.
std::string formatProbeTable(const std::vector<ProbeTableEntry>& entries, const std::string& timeUnits,
                             bool runs);

// "step,time[units]" (",datetime" when dated), then a column per entry,
// "NAME depth" (" (RUN)" when the runs are named), NAME the point's name
// or "probe N"; a line per time any entry has, in order, an entry's field
// empty at a time it does not have.
std::string formatWideProbeTable(const std::vector<ProbeTableEntry>& entries, const std::string& timeUnits,
                                 bool runs);

// "name,x,y,run,max_depth,max_stage,time_of_max,arrival,duration,wet_at_end"
// (",time_of_max_datetime,arrival_datetime" when dated),
// ",max_hazard_rating,max_hazard_class,hazard_velocity" (the worst hazard
// of the series by the hazard map's rule and classes: the rating with the
// UK scheme only, the class's name, "file" or "none" as the series has a
// speed), then every other column the receptor files have (a column of a
// standard name followed by " (receptor)"), empty for a point without it:
// a line per entry, and with difference, after each point's two entries,
// their difference (run "difference", the second minus the first; a time
// where both have one, wet_at_end -1, 0 or 1, no hazard).
std::string formatProbeSummary(const std::vector<ProbeTableEntry>& entries, const std::string& timeUnits,
                               bool difference, const HazardSettings& hazard);

bool writeProbeTable(const std::string& path, const std::vector<ProbeTableEntry>& entries,
                     const std::string& timeUnits, bool runs, std::string* error);

// The tables one run writes: any of the three (empty paths are not written).
struct ProbeTablePaths
{
    std::string longTable, wideTable, summary;

    bool isEmpty() const { return longTable.empty() && wideTable.empty() && summary.empty(); }
    // The first named, for the messages about them all.
    const std::string& getFirst() const;
};

// Probes every point in every loaded model (names: the files read, in
// order) and writes the tables: of one model its series; of several, the
// series of each model that holds the point, a model's rows together and
// named in the run column, their times in the first model's units. A
// --probe point outside them all, a scene that cannot answer, times that
// cannot be put in the first model's units or a failed write is said on
// standard output, after the application's name, and nothing is left; a
// receptor file's point outside them all is left out with a line, and the
// tables are written of the others (refused when none is left). The
// summary's hazard takes the hazard map's settings, and a model without
// maps the wet threshold of optionString, the words it was loaded with.
// Gives the exit status, 0 or 1.
int runProbeTables(osg::Group* loaded, const std::vector<ProbePlace>& places, const std::vector<std::string>& names,
                   const ProbeTablePaths& paths, const HazardSettings& hazard, const std::string& optionString,
                   const std::string& app);

#endif
