// What the engineer changes while reading a run: the step shown, the
// playback speed, the water colours and the vertical scale, applied to every
// loaded model together. The scene keeps all of it but the speed's and the
// scale's position in their series; the sequences and their state sets are
// the scene's, and only pointed at.
#ifndef KRM_MODEL_READING_H
#define KRM_MODEL_READING_H 1

#include "KRMSceneLayout.h"

#include <osg/Referenced>
#include <osg/Sequence>
#include <osg/StateSet>
#include <osg/Uniform>
#include <osg/Vec3>

#include <string>
#include <vector>

class VerticalScale;

// The depth colours as the engineer sets them, for the depth modes.
struct DepthColourSettings
{
    // Water shallower than this is not drawn, and the ramp starts here.
    float minDepth = 0.0f;
    // The band limits, increasing (1 to KRMScene::DEPTH_BANDS_MAX); empty
    // for the scene's own.
    std::vector<float> bands;
    // The ramp's deep end, metres; 0 for the deepest water's.
    float depthRange = 0.0f;
};

// Shows the step on every sequence (a shorter one at its last), paused so
// that it stays there whatever the clock says.
void showSequenceStep(const std::vector<osg::Sequence*>& sequences, unsigned int step);

// "the model has 10 steps, 1 to 10", for a step asked for that is not there.
std::string describeStepCount(unsigned int numSteps);

class ModelReading : public osg::Referenced
{
public:
    enum DepthMode { DEPTH_FLAT = KRMScene::DEPTH_FLAT, DEPTH_RAMP = KRMScene::DEPTH_RAMP, DEPTH_BANDS = KRMScene::DEPTH_BANDED };

    // The sequences in file order (the first is the one the overlay
    // follows). Their depth ranges become one: the largest of them.
    ModelReading(const std::vector<osg::Sequence*>& sequences, VerticalScale* verticalScale);

    const std::vector<osg::Sequence*>& getSequences() const { return _sequences; }

    // Steps of the first sequence, and the one shown (0 before the first
    // frame). Showing a step pauses a running animation first; each
    // sequence shows the step, or its last when it has fewer.
    unsigned int getNumSteps() const;
    unsigned int getStep() const;
    bool isPaused() const;

    // An export steps the sequences by hand: they are paused, but the run
    // it shows is not, so isPaused is false while it lasts.
    void setExporting(bool exporting) { _exporting = exporting; }
    void showStep(unsigned int step);
    void showNextStep();
    void showPreviousStep();
    void showLastStep();

    // The step of the first model with the deepest water over the model
    // (the earliest of equals), among the steps whose depth is known yet;
    // false when none is.
    bool findDeepestStep(unsigned int* step) const;

    // Playback speed, a power of two from 1/64 to 64 times the model's.
    double getSpeedFactor() const;
    void changeSpeed(int doublings);

    // Water colours: flat, ramp over the depth range, or bands.
    DepthMode getDepthMode() const;
    void setDepthMode(DepthMode mode);
    float getDepthRange() const { return _depthRange; }
    // A model built as it is shown reads all its steps in the background
    // and widens its range when it has (see KRMSceneLayout.h). Takes a
    // range that grew for every model; true when the common one changed.
    bool updateDepthRange();
    // True while a model's range is still the one of a sample of its
    // steps; progress, if given, is the least share of steps read.
    bool isDepthRangeProvisional(double* progress = 0) const;
    // True while a provisional range may still grow: its model goes on
    // reading steps for it (its reading has not stopped short).
    bool isReadingDepthRange() const;
    std::vector<osg::Vec3> getDepthColours() const;
    std::vector<float> getDepthBands() const;

    // Applies the settings to every model. A fixed range goes on the state
    // set above the models, overriding theirs: a model built as it is shown
    // sets its own when it has read its steps.
    void setDepthColourSettings(const DepthColourSettings& settings, osg::StateSet* aboveModels);
    float getMinDepth() const { return _minDepth; }
    bool isDepthRangeFixed() const { return _fixedRange.valid(); }

    VerticalScale* getVerticalScale() const { return _verticalScale.get(); }

    // A run still being written (KRMScene::FOLLOWED on the first sequence).
    // Playing, a followed sequence waits at its newest step rather than
    // loop back, and plays on when a step is added; a pause of the
    // engineer's own ends the wait. Called in each update traversal before
    // the sequences move (moved false: a key pressed while it waits is
    // taken before the sequence would play on) and after (LiveSteps.h).
    bool isLive() const;
    bool isWaitingForSteps() const;
    void followLiveSteps(bool moved);

protected:
    virtual ~ModelReading();

    osg::Uniform* depthUniform(const char* name, unsigned int sequence = 0) const;

    std::vector<osg::Sequence*> _sequences;
    bool _exporting;
    std::vector<float> _baseSpeeds;
    int _speedPower;
    float _depthRange;
    float _minDepth;
    osg::ref_ptr<osg::Uniform> _fixedRange;
    osg::ref_ptr<VerticalScale> _verticalScale;
    // Per sequence: the step count it waits to see grow, 0 when it does not wait.
    std::vector<unsigned int> _waitingAt;
    // Per sequence: the step it played at the last frame, -1 when it did not play.
    std::vector<int> _playedAt;
};

// A line that says so when no water is as deep as the minimum depth (none
// is drawn then, and a ramp from it has nowhere to go): of the whole run,
// or of the steps read so far while a model still reads them; empty when
// there is such water, and for a fixed --depth-range, which the options
// check against the minimum themselves. A picture of the bed alone is
// still the engineer's to ask for.
std::string describeMinDepth(const ModelReading& reading);

#endif
