// The points the engineer probes in a viewer run, up to MAX_PROBES, each
// with its series and its colour, in the order they were placed. The
// hydrograph, the readout and the markers draw from here; a revision count
// tells them when the set changed.
#ifndef KRM_PROBE_SET_H
#define KRM_PROBE_SET_H 1

#include "ProbeSeries.h"

#include <osg/Group>
#include <osg/Array>
#include <osg/Referenced>
#include <osg/Vec4>

#include <string>
#include <utility>
#include <vector>

class ProbeSet : public osg::Referenced
{
public:
    static const unsigned int MAX_PROBES = 8;

    explicit ProbeSet(const std::vector<osg::Group*>& modelRoots);

    const std::vector<osg::Group*>& getModelRoots() const { return _modelRoots; }

    // Probes the point (file coordinates) in the first model that holds it
    // and keeps it; false with the reason, in a sentence that names the
    // point, when it is outside every model, the set is full or the scene
    // cannot answer.
    bool add(double x, double y, std::string* error);
    // The same for a point of a given model, picked in its scene.
    bool addInModel(unsigned int model, double x, double y, std::string* error);
    void removeLast();
    void clear();

    // Probes again every point of a model whose steps changed since (a
    // followed run's steps come, and its newest may be written late), so
    // that the hydrograph and the readout take in every step the sequence
    // has. False with the reason, once for each change, when a model can no
    // longer answer (its file written over): its series stay as they were.
    bool refresh(std::string* error);

    unsigned int getNumProbes() const { return static_cast<unsigned int>(_probes.size()); }
    const ProbeSeries& getProbe(unsigned int i) const { return _probes[i]; }

    // Whether the hydrograph shows the stage, the bed drawn with it, rather
    // than the depth.
    bool isShowingStage() const { return _showingStage; }
    void setShowingStage(bool stage);

    unsigned int getRevision() const { return _revision; }

    // One colour per probe, told apart with any colour vision (Okabe and
    // Ito's palette), in the order they are placed.
    static osg::Vec4 getColour(unsigned int probe);

protected:
    virtual ~ProbeSet();

    bool keep(const ProbeSeries& series, std::string* error);
    // What says a model's steps changed: its times' modifications and its steps.
    std::pair<unsigned int, unsigned int> getStepsStamp(unsigned int model) const;

    std::vector<osg::Group*> _modelRoots;
    std::vector<std::pair<unsigned int, unsigned int> > _stamps;
    std::vector<ProbeSeries> _probes;
    bool _showingStage;
    unsigned int _revision;
};

// A probe's values at a step (its last for a step past it): the line the
// viewer prints, "probe N at X Y: bed B, stage S, depth D at step I (time
// T)", N and I counted from 1.
std::string describeProbe(const ProbeSeries& probe, unsigned int number, unsigned int step);

// A one-colour array, for a drawable of one colour.
osg::Vec4Array* createColour(const osg::Vec4& colour);

// "probe N at X Y", as messages name a point.
std::string nameProbe(unsigned int number, double x, double y);

#endif
