// The time series at a point of a loaded model, asked of the scene through
// its named probe method (KRMSceneLayout.h), as any program would: the
// viewer does not link the plug-in.
#ifndef KRM_PROBE_SERIES_H
#define KRM_PROBE_SERIES_H 1

#include <osg/Group>

#include <string>
#include <vector>

struct ProbeSeries
{
    // In the file's coordinates.
    double x = 0.0, y = 0.0;
    bool inside = false;
    double bed = 0.0;
    // One value per step: the model times, the stage (NaN where missing)
    // and the depth (0 there, never negative).
    std::vector<double> times, stage, depth;
    std::string timeUnits;
    // Which of the loaded models answered, in file order.
    unsigned int model = 0;

    unsigned int getNumSteps() const { return static_cast<unsigned int>(depth.size()); }
};

// The root's origin: what is added to the scene's x and y for the file's.
osg::Vec3d getModelOrigin(osg::Group* modelRoot);

// Asks the model for the series at the point (file coordinates). False with
// the reason when the scene cannot answer; true otherwise, series->inside
// telling whether the point is in the mesh (else no series).
bool readProbeSeries(osg::Group* modelRoot, double x, double y, ProbeSeries* series, std::string* error);

// The series at the point from the first of the models that holds it;
// false with the reason when one cannot answer. Outside them all, true
// with series->inside false.
bool findProbeSeries(const std::vector<osg::Group*>& modelRoots, double x, double y, ProbeSeries* series,
                     std::string* error);

#endif
