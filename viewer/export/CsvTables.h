// What the CSV tables of the probes and of the sections share: the quoting
// of a field, and the runs a table is written from.
#ifndef KRM_CSV_TABLES_H
#define KRM_CSV_TABLES_H 1

#include <osg/Group>

#include <string>
#include <vector>

// A field with a comma, a quote or a line break is quoted.
std::string formatCsvField(const std::string& text);

// Each run's name (names, when there is one a root, else the root's own),
// the first model's time units, which the table counts in, and how each
// model's times read in them (t * scale + offset). False, said on the
// console as app's refusal to write path, when a model's times cannot be
// put in the first's units: the table would mix them.
bool getTableRunTimes(const std::vector<osg::Group*>& roots, const std::vector<std::string>& names,
                      const std::string& path, const std::string& app, std::vector<std::string>* runNames,
                      std::string* units, std::vector<double>* scales, std::vector<double>* offsets);

#endif
