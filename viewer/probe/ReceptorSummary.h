// What a receptor's series comes to over the whole run, by the rules the
// scene's whole-run maps follow (KRMSceneLayout.h): the deepest water and
// the first step at it, the first wet step, the time wet (each wet step
// half the interval to each neighbouring step) and whether it is wet at the
// last step, wet meaning a depth of at least the scene's wet threshold.
#ifndef KRM_RECEPTOR_SUMMARY_H
#define KRM_RECEPTOR_SUMMARY_H 1

#include "SceneReader.h"

struct ReceptorSummary
{
    double maxDepth = 0.0;      // 0 where never any water
    double maxStage = 0.0;      // the bed plus maxDepth
    double timeOfMax = 0.0;     // NaN where never any water
    double arrival = 0.0;       // NaN where never wet
    double duration = 0.0;      // 0 where never wet
    bool wetAtEnd = false;
};

ReceptorSummary summariseSeries(const ProbeSeries& series, double wetThreshold);

// The wet threshold of the model's maps (metres); of a scene without maps
// (loaded nopass), the one the plug-in's maps would take from the option
// string it was loaded with.
double getWetThreshold(osg::Group* modelRoot, const std::string& optionString);

#endif
