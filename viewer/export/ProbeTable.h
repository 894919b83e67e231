// The time series of the probed points as a table: a CSV file with a header
// line and one line per point per step, written as the other exports are
// (under a temporary name, renamed when complete).
#ifndef KRM_PROBE_TABLE_H
#define KRM_PROBE_TABLE_H 1

#include "SceneReader.h"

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
};

// "probe,x,y,step,time,bed,stage,depth", the time column followed by
// "[units]" when there are units, ",speed[m/s]" when some entry has a
// speed (its file has velocity), and ",run" when the runs are named; then
// the entries in their order, the steps from 1, every number in the fewest
// digits that read back as the value; a missing stage or speed is an empty
// field.
std::string formatProbeTable(const std::vector<ProbeTableEntry>& entries, const std::string& timeUnits,
                             bool runs);

bool writeProbeTable(const std::string& path, const std::vector<ProbeTableEntry>& entries,
                     const std::string& timeUnits, bool runs, std::string* error);

// Probes every point in every loaded model (names: the files read, in
// order) and writes the table: of one model its series; of several, the
// series of each model that holds the point, a model's rows together and
// named in the run column, their times in the first model's units. A point
// outside them all, a scene that cannot answer, times that cannot be put in
// the first model's units or a failed write is said on standard output,
// after the application's name, and nothing is left. Gives the exit status,
// 0 or 1.
int runProbeTable(osg::Group* loaded, const std::vector<osg::Vec2d>& points, const std::vector<std::string>& names,
                  const std::string& path, const std::string& app);

#endif
