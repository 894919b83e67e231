// The points the engineer probes in a viewer run, up to MAX_PROBES, each
// with its colour and its series in every run (loaded model) that holds it,
// in the order they were placed. The hydrograph, the readout and the markers
// draw from here; a revision count tells them when the set changed.
#ifndef KRM_PROBE_SET_H
#define KRM_PROBE_SET_H 1

#include "SceneReader.h"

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

    // Probes the point (file coordinates) in every model that holds it and
    // keeps it; false with the reason, in a sentence that names the point,
    // when it is outside every model, the set is full or a scene cannot
    // answer.
    // A name given (a receptor's) goes on its pin, its readout row and its
    // lines; without one a point is known by its number.
    bool add(double x, double y, std::string* error, const std::string& name = std::string());
    // The same for a point of a given model, picked in its scene: outside
    // that model's mesh it is not kept.
    bool addInModel(unsigned int model, double x, double y, std::string* error);
    // Whether some model's mesh holds the point; true too when a model
    // cannot answer, so that add says why.
    bool isInsideSomeModel(double x, double y) const;
    void removeLast();
    void clear();

    // Probes again every point of a model whose steps changed since (a
    // followed run's steps come, and its newest may be written late), so
    // that the hydrograph and the readout take in every step the sequence
    // has. False with the reason, once for each change, when a model can no
    // longer answer (its file written over): its series stay as they were.
    bool refresh(std::string* error);

    unsigned int getNumProbes() const { return static_cast<unsigned int>(_probes.size()); }
    // The point's series in the first model that holds it.
    const ProbeSeries& getProbe(unsigned int i) const { return _probes[i].front(); }
    // Its series in every model that holds it, in file order (series.model).
    unsigned int getNumSeries(unsigned int i) const { return static_cast<unsigned int>(_probes[i].size()); }
    const ProbeSeries& getSeries(unsigned int i, unsigned int s) const { return _probes[i][s]; }
    // The series of every point, as the readout has a row for each.
    unsigned int getNumAllSeries() const;

    // The point's name as given; empty for one known by its number.
    const std::string& getName(unsigned int i) const { return _names[i]; }
    // Its number from 1 and its name, as its pin and its readout row say:
    // "3 Gauge A", or "3".
    std::string getLabel(unsigned int i) const;

    // Whether the runs are named beside the points' numbers: with several
    // models loaded.
    bool isNamingRuns() const { return _modelRoots.size() > 1; }
    // A model's file name as given, as the table of the series names it.
    std::string getRunName(unsigned int model) const;
    // "probe N at X Y", and " (run)" when the runs are named: how lines and
    // messages name a point's series.
    std::string nameSeries(unsigned int i, unsigned int s) const;
    // The step a model shows while the first shows leaderStep: the first's
    // own, another's that its sequence shows (it follows the first).
    unsigned int getShownStep(unsigned int model, unsigned int leaderStep) const;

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

    // Probes the point in every model; false with the reason when one
    // cannot answer.
    bool probeEveryRun(double x, double y, std::vector<ProbeSeries>* runs, std::string* error) const;
    bool keep(double x, double y, const std::vector<ProbeSeries>& runs, const std::string& name, std::string* error);
    // What says a model's steps changed: its times' modifications and its steps.
    std::pair<unsigned int, unsigned int> getStepsStamp(unsigned int model) const;

    std::vector<osg::Group*> _modelRoots;
    std::vector<std::pair<unsigned int, unsigned int> > _stamps;
    std::vector<std::vector<ProbeSeries> > _probes;   // per point, its runs' (never none)
    std::vector<std::string> _names;                  // per point, empty when unnamed
    bool _showingStage;
    unsigned int _revision;
};

// A probe's values at a step (its last for a step past it): the line the
// viewer prints, "probe N at X Y: bed B, stage S, depth D at step I (time
// T)", N and I counted from 1; "probe N at X Y (run): ..." for a named run.
std::string describeProbe(const ProbeSeries& probe, unsigned int number, unsigned int step,
                          const std::string& run = std::string(), const std::string& name = std::string());

// A one-colour array, for a drawable of one colour.
osg::Vec4Array* createColour(const osg::Vec4& colour);

// "probe N at X Y", as messages name a point; "probe N at X Y (run)" with
// a run's name; "probe N (NAME) at X Y" for a named point.
std::string nameProbe(unsigned int number, double x, double y, const std::string& run = std::string(),
                      const std::string& name = std::string());

#endif
