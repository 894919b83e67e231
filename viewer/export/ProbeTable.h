// The time series of the probed points as a table: a CSV file with a header
// line and one line per point per step, written as the other exports are
// (under a temporary name, renamed when complete).
#ifndef KRM_PROBE_TABLE_H
#define KRM_PROBE_TABLE_H 1

#include "ProbeSeries.h"

#include <osg/Group>
#include <osg/Vec2d>

#include <string>
#include <vector>

// "probe,x,y,step,time,bed,stage,depth", the time column followed by
// "[units]" when there are units; then the points counted from 1 in the
// order given, the steps from 1, every number in the fewest digits that
// read back as the value; a missing stage is an empty field.
std::string formatProbeTable(const std::vector<ProbeSeries>& probes, const std::string& timeUnits);

bool writeProbeTable(const std::string& path, const std::vector<ProbeSeries>& probes, const std::string& timeUnits,
                     std::string* error);

// Probes every point in the loaded models (the first that holds it) and
// writes the table; a point outside them all, a scene that cannot answer
// or a failed write is said on standard output, after the application's
// name, and nothing is left. Gives the exit status, 0 or 1.
int runProbeTable(osg::Group* loaded, const std::vector<osg::Vec2d>& points, const std::string& path,
                  const std::string& app);

#endif
