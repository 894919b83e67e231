/*
 * Drives the sequences of one or more models as one: a step, a speed change or a depth mode is
 * applied to each, while the step number, the step count and the pause state are read from the
 * first. The depth colouring lives in uniforms on the sequences' state sets, reached through
 * depthUniform. The constructor gives the models one common depth range; updateDepthRange has to
 * be called again to spread a range that has grown since.
 */
#include "ModelReading.h"
#include "KRMSceneLayout.h"
#include "VerticalScale.h"

#include <osg/Array>
#include <osg/UserDataContainer>

#include <algorithm>
#include <cmath>

namespace
{
    // Bounds the speed factor to between 1/64 and 64.
    const int MAX_SPEED_POWER = 6;
}

ModelReading::ModelReading(const std::vector<osg::Sequence*>& sequences, VerticalScale* verticalScale):
    _sequences(sequences),
    _exporting(false),
    _speedPower(0),
    _depthRange(0.0f),
    _verticalScale(verticalScale)
{
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        // The speeds at the start are kept, so that each change is worked out from them and not
        // from the last result.
        _baseSpeeds.push_back(_sequences[i]->getSpeed());
        osg::Uniform* range = depthUniform(KRMScene::DEPTH_RANGE, i);
        float value = 0.0f;
        if (range && range->get(value)) _depthRange = std::max(_depthRange, value);
    }
    // With no uniform, or none above 0, the range becomes 1.
    if (!(_depthRange > 0.0f)) _depthRange = 1.0f;
    // A second pass, since the greatest range is known only after the first: ranges of 2 and 5
    // both become 5.
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        osg::Uniform* range = depthUniform(KRMScene::DEPTH_RANGE, i);
        if (range) range->set(_depthRange);
    }
}

bool ModelReading::updateDepthRange()
{
    // A model's range only grows: one above the common range is new.
    float common = _depthRange;
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        osg::Uniform* range = depthUniform(KRMScene::DEPTH_RANGE, i);
        float value = 0.0f;
        if (range && range->get(value) && value > common) common = value;
    }
    // An exact comparison will do: common is either the old value itself or a greater one.
    if (common == _depthRange) return false;
    _depthRange = common;
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        osg::Uniform* range = depthUniform(KRMScene::DEPTH_RANGE, i);
        if (range) range->set(_depthRange);
    }
    return true;
}

// Gives the progress of the model furthest behind: provisional models at 0.4 and 0.7 give 0.4.
// Settled models do not count, a provisional one without a progress value counts as 0, and with
// none provisional the progress is 1.
bool ModelReading::isDepthRangeProvisional(double* progress) const
{
    bool provisional = false;
    double least = 1.0;
    for (osg::Sequence* sequence : _sequences)
    {
        bool flag = false;
        if (!sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, flag) || !flag) continue;
        provisional = true;
        double share = 0.0;
        sequence->getUserValue(KRMScene::DEPTH_RANGE_PROGRESS, share);
        least = std::min(least, share);
    }
    if (progress) *progress = provisional ? least : 1.0;
    return provisional;
}

// A range can stay provisional after its reading has stopped; such a model no longer counts here.
bool ModelReading::isReadingDepthRange() const
{
    for (osg::Sequence* sequence : _sequences)
    {
        bool provisional = false, stopped = false;
        sequence->getUserValue(KRMScene::DEPTH_RANGE_STOPPED, stopped);
        if (sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional) && provisional && !stopped)
            return true;
    }
    return false;
}

ModelReading::~ModelReading()
{
}

unsigned int ModelReading::getNumSteps() const
{
    return _sequences.empty() ? 0 : _sequences.front()->getNumChildren();
}

unsigned int ModelReading::getStep() const
{
    if (_sequences.empty()) return 0;
    int value = _sequences.front()->getValue();
    // The library's value is below 0 until a sequence has been started.
    return value < 0 ? 0 : static_cast<unsigned int>(value);
}

bool ModelReading::isPaused() const
{
    // During an export the reading does not count as paused, whatever the sequence's mode.
    return !_exporting && !_sequences.empty() && _sequences.front()->getMode() == osg::Sequence::PAUSE;
}

std::string describeStepCount(unsigned int numSteps)
{
    // One step reads "the model has 1 step, 1", five read "the model has 5 steps, 1 to 5".
    return "the model has " + std::to_string(numSteps) +
           (numSteps == 1 ? " step, 1" : " steps, 1 to " + std::to_string(numSteps));
}

void showSequenceStep(const std::vector<osg::Sequence*>& sequences, unsigned int step)
{
    for (osg::Sequence* sequence : sequences)
    {
        if (sequence->getNumChildren() == 0) continue;
        // The library pauses only a started sequence.
        if (sequence->getMode() == osg::Sequence::STOP) sequence->setMode(osg::Sequence::START);
        if (sequence->getMode() != osg::Sequence::PAUSE) sequence->setMode(osg::Sequence::PAUSE);
        // Set last, because starting a sequence resets its value. A model with fewer steps holds
        // its last one: step 9 of a model with five becomes 4.
        sequence->setValue(static_cast<int>(std::min(step, sequence->getNumChildren() - 1)));
    }
}

void ModelReading::showStep(unsigned int step)
{
    showSequenceStep(_sequences, step);
}

// Leaves step alone when it returns false. Of equal depths the first wins: -1, 2, 5, 5 gives step
// 2.
bool ModelReading::findDeepestStep(unsigned int* step) const
{
    if (_sequences.empty()) return false;
    const osg::UserDataContainer* data = _sequences.front()->getUserDataContainer();
    const osg::DoubleArray* deepest =
        data ? dynamic_cast<const osg::DoubleArray*>(data->getUserObject(KRMScene::STEP_DEEPEST)) : 0;
    if (!deepest) return false;
    // The array and the sequence may differ in length, so only the part they share is searched.
    const unsigned int count = std::min<unsigned int>(getNumSteps(), static_cast<unsigned int>(deepest->size()));
    bool found = false;
    for (unsigned int i = 0; i < count; ++i)
    {
        // Below 0: not read yet.
        if (!((*deepest)[i] >= 0.0) || (found && (*deepest)[i] <= (*deepest)[*step])) continue;
        *step = i;
        found = true;
    }
    return found;
}

void ModelReading::showNextStep()
{
    if (getNumSteps() == 0) return;
    // Stays at the last step instead of going round to the first.
    showStep(std::min(getStep() + 1, getNumSteps() - 1));
}

void ModelReading::showPreviousStep()
{
    // The steps are unsigned, so 0 must not be counted down.
    showStep(getStep() > 0 ? getStep() - 1 : 0);
}

void ModelReading::showLastStep()
{
    if (getNumSteps() > 0) showStep(getNumSteps() - 1);
}

double ModelReading::getSpeedFactor() const
{
    // Two to the power: 3 gives 8, -2 gives 0.25.
    return std::ldexp(1.0, _speedPower);
}

// The sum is held within the limits, so a power of 5 raised by 3 ends at 6. A base speed of 1 at a
// factor of 4 becomes 0.25, which shows each step for a quarter of the time.
void ModelReading::changeSpeed(int doublings)
{
    _speedPower = std::max(-MAX_SPEED_POWER, std::min(MAX_SPEED_POWER, _speedPower + doublings));
    // The sequence's speed scales the time each step is shown.
    for (size_t i = 0; i < _sequences.size(); ++i)
        _sequences[i]->setSpeed(static_cast<float>(_baseSpeeds[i] / getSpeedFactor()));
}

osg::Uniform* ModelReading::depthUniform(const char* name, unsigned int sequence) const
{
    // Null for a sequence that is not there or has no state set; callers must test for it.
    if (sequence >= _sequences.size() || !_sequences[sequence]->getStateSet()) return 0;
    return _sequences[sequence]->getStateSet()->getUniform(name);
}

ModelReading::DepthMode ModelReading::getDepthMode() const
{
    osg::Uniform* mode = depthUniform(KRMScene::DEPTH_MODE);
    int value = 0;
    if (!mode || !mode->get(value)) return DEPTH_FLAT;
    // A value that is none of the modes reads as flat.
    return value == DEPTH_RAMP ? DEPTH_RAMP : value == DEPTH_BANDS ? DEPTH_BANDS : DEPTH_FLAT;
}

void ModelReading::setDepthMode(DepthMode mode)
{
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        osg::Uniform* uniform = depthUniform(KRMScene::DEPTH_MODE, i);
        if (uniform) uniform->set(static_cast<int>(mode));
    }
}

std::vector<osg::Vec3> ModelReading::getDepthColours() const
{
    std::vector<osg::Vec3> colours;
    osg::Uniform* uniform = depthUniform(KRMScene::DEPTH_COLOURS);
    osg::Vec3 colour;
    // getElement fails on a uniform of another type, which ends the loop with an empty list.
    for (unsigned int i = 0; uniform && i < uniform->getNumElements() && uniform->getElement(i, colour); ++i)
        colours.push_back(colour);
    return colours;
}

std::vector<float> ModelReading::getDepthBands() const
{
    std::vector<float> bands;
    osg::Uniform* uniform = depthUniform(KRMScene::DEPTH_BANDS);
    float limit = 0.0f;
    for (unsigned int i = 0; uniform && i < uniform->getNumElements() && uniform->getElement(i, limit); ++i)
        bands.push_back(limit);
    return bands;
}
