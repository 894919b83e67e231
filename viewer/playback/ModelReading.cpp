/*
 * Applies each reading control to all the loaded sequences, while questions such as the step, the
 * pause or the depth mode are answered from the first one. Colours and ranges live in uniforms on
 * the sequences' state sets, and the depth range is kept common by writing the largest back to all
 * of them, until a fixed range set above the models ends that. Following a live run is a small
 * state machine over _waitingAt and _playedAt, driven by a pair of followLiveSteps calls around
 * every update traversal.
 */
#include "ModelReading.h"
#include "KRMSceneLayout.h"
#include "VerticalScale.h"

#include <osg/Array>
#include <osg/UserDataContainer>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
    // Two to the sixth is 64, the largest speed-up and slow-down.
    const int MAX_SPEED_POWER = 6;
}

ModelReading::ModelReading(const std::vector<osg::Sequence*>& sequences, VerticalScale* verticalScale):
    _sequences(sequences),
    _exporting(false),
    _speedPower(0),
    _depthRange(0.0f),
    _minDepth(0.0f),
    _verticalScale(verticalScale)
{
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        // Kept as loaded, because changeSpeed works from these values and not from the current
        // speed; repeated changes therefore do not build up.
        _baseSpeeds.push_back(_sequences[i]->getSpeed());
        osg::Uniform* range = depthUniform(KRMScene::DEPTH_RANGE, i);
        float value = 0.0f;
        if (range && range->get(value)) _depthRange = std::max(_depthRange, value);
    }
    // With no positive range found, 1 keeps the common range above zero.
    if (!(_depthRange > 0.0f)) _depthRange = 1.0f;
    // A second pass, as the largest is known only after all are read: ranges of 2.5 and 4 both
    // become 4.
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        osg::Uniform* range = depthUniform(KRMScene::DEPTH_RANGE, i);
        if (range) range->set(_depthRange);
    }
}

bool ModelReading::updateDepthRange()
{
    if (_fixedRange.valid()) return false;
    // A model's range only grows: one above the common range is new.
    float common = _depthRange;
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        osg::Uniform* range = depthUniform(KRMScene::DEPTH_RANGE, i);
        float value = 0.0f;
        // All models hold the common range after the last call, so a larger value must have been
        // set by a model since. With 4 in common and one model now at 5.2, every model gets 5.2.
        if (range && range->get(value) && value > common) common = value;
    }
    if (common == _depthRange) return false;
    _depthRange = common;
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        osg::Uniform* range = depthUniform(KRMScene::DEPTH_RANGE, i);
        if (range) range->set(_depthRange);
    }
    return true;
}

bool ModelReading::isDepthRangeProvisional(double* progress) const
{
    if (progress) *progress = 1.0;
    if (_fixedRange.valid()) return false;
    bool provisional = false;
    double least = 1.0;
    for (osg::Sequence* sequence : _sequences)
    {
        bool flag = false;
        if (!sequence->getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, flag) || !flag) continue;
        provisional = true;
        // A model that gives no progress counts as 0. The slowest model decides: shares of 0.3 and
        // 0.8 report 0.3.
        double share = 0.0;
        sequence->getUserValue(KRMScene::DEPTH_RANGE_PROGRESS, share);
        least = std::min(least, share);
    }
    if (progress) *progress = provisional ? least : 1.0;
    return provisional;
}

bool ModelReading::isReadingDepthRange() const
{
    for (osg::Sequence* sequence : _sequences)
    {
        bool provisional = false, stopped = false;
        // A missing entry leaves stopped false, so a provisional range counts as still being read
        // unless its model says otherwise.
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
    return value < 0 ? 0 : static_cast<unsigned int>(value);
}

bool ModelReading::isPaused() const
{
    // Waiting for a new step and exporting both leave the sequence in PAUSE mode, so the mode
    // alone does not tell a pause of the engineer's.
    return !_exporting && !_sequences.empty() && _sequences.front()->getMode() == osg::Sequence::PAUSE &&
           !isWaitingForSteps();
}

bool ModelReading::isLive() const
{
    bool followed = false;
    return !_sequences.empty() && _sequences.front()->getUserValue(KRMScene::FOLLOWED, followed) && followed;
}

bool ModelReading::isWaitingForSteps() const
{
    return !_waitingAt.empty() && _waitingAt.front() != 0;
}

void ModelReading::followLiveSteps(bool moved)
{
    // Sized on the first call; new entries start as not waiting and not played.
    _waitingAt.resize(_sequences.size(), 0);
    _playedAt.resize(_sequences.size(), -1);
    for (unsigned int i = 0; i < _sequences.size(); ++i)
    {
        osg::Sequence* sequence = _sequences[i];
        const unsigned int steps = sequence->getNumChildren();
        bool followed = false;
        sequence->getUserValue(KRMScene::FOLLOWED, followed);
        if (_waitingAt[i] != 0 && !followed)
        {
            // The file is no longer followed: the wait is a pause now.
            _waitingAt[i] = 0;
            continue;
        }
        if (_waitingAt[i] != 0)
        {
            // A key that plays or steps while it waits: the engineer's pause.
            if (sequence->getMode() != osg::Sequence::PAUSE ||
                sequence->getValue() != static_cast<int>(_waitingAt[i]) - 1)
            {
                // A play key has just set the sequence going; it is stopped again, so that the
                // press turns the wait into a pause and does not run past the newest step.
                if (sequence->getMode() != osg::Sequence::PAUSE) sequence->setMode(osg::Sequence::PAUSE);
                _waitingAt[i] = 0;
            }
            else if (moved && steps > _waitingAt[i])
            {
                sequence->setMode(osg::Sequence::RESUME);
                _waitingAt[i] = 0;
            }
            continue;
        }
        if (!moved) continue;
        const osg::Sequence::SequenceMode mode = sequence->getMode();
        const int value = sequence->getValue();
        const int played = _playedAt[i];
        // Cleared on every frame that does not play. Otherwise a step back by hand, followed by
        // playing, would look like a loop past the end.
        _playedAt[i] = -1;
        if (!followed || _exporting || steps == 0 || (mode != osg::Sequence::START && mode != osg::Sequence::RESUME))
            continue;
        _playedAt[i] = value;
        // Fast playing may pass the last step and go round in one frame.
        const int last = static_cast<int>(steps) - 1;
        // With 10 steps, 8 played at the last frame and 1 now, the sequence has gone round: it is
        // put back to index 9 and waits there.
        if (value == last || (played >= 0 && value < played))
        {
            sequence->setMode(osg::Sequence::PAUSE);
            sequence->setValue(last);
            // Stored as a count and not an index, so that 0 is free to mean no wait.
            _waitingAt[i] = steps;
            _playedAt[i] = -1;
        }
    }
}

std::string describeStepCount(unsigned int numSteps)
{
    return "the model has " + std::to_string(numSteps) +
           (numSteps == 1 ? " step, 1" : " steps, 1 to " + std::to_string(numSteps));
}

void showSequenceStep(const std::vector<osg::Sequence*>& sequences, unsigned int step)
{
    for (osg::Sequence* sequence : sequences)
    {
        // With no children, the count less one below would wrap round to a huge step.
        if (sequence->getNumChildren() == 0) continue;
        // The library pauses only a started sequence.
        if (sequence->getMode() == osg::Sequence::STOP) sequence->setMode(osg::Sequence::START);
        if (sequence->getMode() != osg::Sequence::PAUSE) sequence->setMode(osg::Sequence::PAUSE);
        // Step 7 on a sequence of 5 shows index 4, its last.
        sequence->setValue(static_cast<int>(std::min(step, sequence->getNumChildren() - 1)));
    }
}

void ModelReading::showStep(unsigned int step)
{
    showSequenceStep(_sequences, step);
}

bool ModelReading::findDeepestStep(unsigned int* step) const
{
    if (_sequences.empty()) return false;
    const osg::UserDataContainer* data = _sequences.front()->getUserDataContainer();
    const osg::DoubleArray* deepest =
        data ? dynamic_cast<const osg::DoubleArray*>(data->getUserObject(KRMScene::STEP_DEEPEST)) : 0;
    if (!deepest) return false;
    // The array and the sequence may differ in length; only steps present in both are compared.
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
    // Guards the subtraction below, which would wrap for a model without steps.
    if (getNumSteps() == 0) return;
    showStep(std::min(getStep() + 1, getNumSteps() - 1));
}

void ModelReading::showPreviousStep()
{
    showStep(getStep() > 0 ? getStep() - 1 : 0);
}

void ModelReading::showLastStep()
{
    if (getNumSteps() > 0) showStep(getNumSteps() - 1);
}

double ModelReading::getSpeedFactor() const
{
    return std::ldexp(1.0, _speedPower);
}

void ModelReading::changeSpeed(int doublings)
{
    // Clamped, so presses beyond the end are not stored up: one step back from 64 times gives 32
    // at once.
    _speedPower = std::max(-MAX_SPEED_POWER, std::min(MAX_SPEED_POWER, _speedPower + doublings));
    // The sequence's speed scales the time each step is shown.
    for (size_t i = 0; i < _sequences.size(); ++i)
        _sequences[i]->setSpeed(static_cast<float>(_baseSpeeds[i] / getSpeedFactor()));
}

osg::Uniform* ModelReading::depthUniform(const char* name, unsigned int sequence) const
{
    // Null for an index out of range or a sequence without a state set, so callers check before
    // use.
    if (sequence >= _sequences.size() || !_sequences[sequence]->getStateSet()) return 0;
    return _sequences[sequence]->getStateSet()->getUniform(name);
}

ModelReading::DepthMode ModelReading::getDepthMode() const
{
    osg::Uniform* mode = depthUniform(KRMScene::DEPTH_MODE);
    int value = 0;
    if (!mode || !mode->get(value)) return DEPTH_FLAT;
    // A value outside the known modes is read as flat.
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
    // A missing uniform gives an empty list, and an element that cannot be read as a colour ends
    // it.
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

void ModelReading::setDepthColourSettings(const DepthColourSettings& settings, osg::StateSet* aboveModels)
{
    // A negative minimum is taken as 0.
    _minDepth = std::max(0.0f, settings.minDepth);
    for (osg::Sequence* sequence : _sequences)
    {
        osg::StateSet* state = sequence->getOrCreateStateSet();
        osg::Uniform* minDepth = state->getUniform(KRMScene::MIN_DEPTH);
        if (minDepth) minDepth->set(_minDepth);
        else state->addUniform(new osg::Uniform(KRMScene::MIN_DEPTH, _minDepth));
        // An empty or too long list leaves the sequence's present bands in force; the minimum
        // depth above has been applied all the same.
        if (settings.bands.empty() || settings.bands.size() > KRMScene::DEPTH_BANDS_MAX) continue;
        // Another length: a new array in place of the scene's.
        const unsigned int count = static_cast<unsigned int>(settings.bands.size());
        osg::ref_ptr<osg::Uniform> bands = new osg::Uniform(osg::Uniform::FLOAT, KRMScene::DEPTH_BANDS, count);
        for (unsigned int i = 0; i < count; ++i) bands->setElement(i, settings.bands[i]);
        // The state set keys uniforms by name, so this replaces the array already there.
        state->addUniform(bands.get());
        osg::Uniform* bandCount = state->getUniform(KRMScene::DEPTH_BAND_COUNT);
        if (bandCount) bandCount->set(static_cast<int>(count));
        else state->addUniform(new osg::Uniform(KRMScene::DEPTH_BAND_COUNT, static_cast<int>(count)));
    }
    // A range of 0 leaves an earlier fixed range in place.
    if (settings.depthRange > 0.0f && aboveModels)
    {
        // Stored here too, so getDepthRange reports the fixed value; from now on updateDepthRange
        // returns at once.
        _depthRange = settings.depthRange;
        if (_fixedRange.valid()) aboveModels->removeUniform(_fixedRange.get());
        _fixedRange = new osg::Uniform(KRMScene::DEPTH_RANGE, _depthRange);
        aboveModels->addUniform(_fixedRange.get(), osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    }
}

std::string describeMinDepth(const ModelReading& reading)
{
    const float minDepth = reading.getMinDepth(), deepest = reading.getDepthRange();
    // An equal depth still gives the line: a minimum of 0.5 with the deepest water at 0.5 is
    // reported, with 0.6 it is not.
    if (!(minDepth > 0.0f) || reading.isDepthRangeFixed() || minDepth < deepest) return std::string();
    std::ostringstream text;
    text.precision(3);
    text << "--min-depth " << minDepth << ": no water ";
    if (reading.isDepthRangeProvisional())
        text << "in the steps read so far is as deep (the deepest is " << deepest
             << " m): none is drawn until deeper water is found";
    else
        text << "in the run is as deep (the deepest is " << deepest << " m): none is drawn";
    return text.str();
}
