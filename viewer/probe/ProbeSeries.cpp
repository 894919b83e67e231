/*
 * Asks the models in order and stops at the first that holds the point; a failed read ends the
 * search before later models are asked.
 */
#include "ProbeSeries.h"

bool findProbeSeries(const std::vector<osg::Group*>& modelRoots, double x, double y, ProbeSeries* series,
                     std::string* error)
{
    *series = ProbeSeries();
    series->x = x;
    series->y = y;
    for (unsigned int i = 0; i < modelRoots.size(); ++i)
    {
        if (!readProbeSeries(modelRoots[i], x, y, series, error)) return false;
        series->model = i;
        if (series->inside) return true;
    }
    return true;
}
