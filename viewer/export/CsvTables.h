// What the CSV tables of the probes and of the sections share: the quoting
// of a field, and the runs a table is written from.
#ifndef KRM_CSV_TABLES_H
#define KRM_CSV_TABLES_H 1

#include <osg/Group>

#include <string>
#include <vector>

// A field with a comma, a quote or a line break is quoted.
std::string formatCsvField(const std::string& text);

// The models a table is written from: their roots, each run's name (the
// names given, when there is one a root, else the root's own), the first
// model's time units, which the table counts in, and how each model's
// times read in them (t * scales[m] + offsets[m]).
struct TableRuns
{
    std::vector<osg::Group*> roots;
    std::vector<std::string> names;
    std::string units;
    std::vector<double> scales, offsets;
};

// The runs of the loaded scene. False, said on the console as app's refusal
// to write path, when it holds no model (to cut or to probe: the purpose)
// or a model's times cannot be put in the first's units: the table would
// mix them.
bool findTableRuns(osg::Group* loaded, const std::vector<std::string>& names, const std::string& path,
                   const std::string& app, const std::string& purpose, TableRuns* runs);

#endif
