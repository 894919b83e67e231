// The time series at a point of the loaded models, from the first that
// holds it, each asked through the scene reader.
#ifndef KRM_PROBE_SERIES_H
#define KRM_PROBE_SERIES_H 1

#include "SceneReader.h"

#include <osg/Group>

#include <string>
#include <vector>

// The series at the point from the first of the models that holds it;
// false with the reason when one cannot answer. Outside them all, true
// with series->inside false.
bool findProbeSeries(const std::vector<osg::Group*>& modelRoots, double x, double y, ProbeSeries* series,
                     std::string* error);

#endif
