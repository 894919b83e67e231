// The water along the sections as a table: a CSV file with a header line and
// one line per section point per step, written as the other exports are
// (under a temporary name, renamed when complete).
#ifndef KRM_SECTION_TABLE_H
#define KRM_SECTION_TABLE_H 1

#include "SceneReader.h"
#include "SectionLines.h"

#include <osg/Group>

#include <string>
#include <vector>

// One section's points from one run, its times in the table's units.
struct SectionTableEntry
{
    // The section's own name, else its number from 1.
    std::string section;
    SectionSeries series;
    // The run's file name as given; empty in a table of one run.
    std::string run;
};

// "section,chainage,x,y,step,time,bed,stage,depth", the time column
// followed by "[units]" when there are units, and ",run" when the runs are
// named; then each entry's points step by step (steps from 1). Chainage and
// coordinates in the fewest digits that read back as the value; bed, stage
// and depth at float precision, the file's own. Dry: no stage, depth 0;
// outside the mesh: no bed, stage or depth.
std::string formatSectionTable(const std::vector<SectionTableEntry>& entries, const std::string& timeUnits,
                               bool runs);

// Cuts every section in every loaded model (names: the files read, in order)
// and writes the table: a model's rows together, named in the run column
// when there are several, their times in the first model's units. A
// section that misses every mesh, a scene that cannot answer, times that
// cannot be put in the first model's units or a failed write is said on
// standard output after the application's name, and nothing is left.
// Gives the exit status, 0 or 1.
int runSectionTable(osg::Group* loaded, const std::vector<SectionLine>& lines, const std::vector<std::string>& names,
                    const std::string& path, const std::string& app);

#endif
