#include "KRMRunMaps.h"
#include "KRMGeneratedValues.h"
#include "KRMRunTogether.h"
#include "KRMSceneLayout.h"

#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <cmath>
#include <limits>
#include <new>

namespace
{
    // Points a lock covers: a block's update is some tens of microseconds.
    const size_t BLOCK_POINTS = 64 * 1024;
    // The wet time is a sum of quanta below 2^31 in all, in 32 bits.
    const int QUANTUM_BITS = 31;

    void setArray(osg::Sequence& sequence, osg::Array* array, const char* name)
    {
        array->setName(name);
        osg::UserDataContainer* container = sequence.getOrCreateUserDataContainer();
        unsigned int i = container->getUserObjectIndex(name);
        if (i < container->getNumUserObjects()) container->setUserObject(i, array);
        else container->addUserObject(array);
    }
}

KRMRunMaps::KRMRunMaps(const float* bed, size_t npoints, const double* times, unsigned int steps, double threshold):
    _bed(bed),
    _npoints(npoints),
    _givenTimes(times),
    _steps(steps),
    _threshold(threshold),
    _wetDepth(static_cast<float>(threshold)),
    _quantum(1.0),
    _blocks((npoints + BLOCK_POINTS - 1) / BLOCK_POINTS)
{
}

void KRMRunMaps::shareTime()
{
    // Half of each interval to either of its steps; a quantum that is a
    // power of two keeps whole-second times exact.
    std::vector<double> shares(_steps, 0.0);
    double total = 0.0;
    for (unsigned int t = 0; t + 1 < _steps; ++t)
    {
        double interval = _times[t + 1] - _times[t];
        if (!(interval > 0.0) || !std::isfinite(interval)) continue;
        shares[t] += 0.5 * interval;
        shares[t + 1] += 0.5 * interval;
        total += interval;
    }
    _quantum = 1.0;
    if (total > 0.0 && std::isfinite(total))
    {
        int exponent = 0;
        std::frexp(total, &exponent);   // total < 2^exponent
        _quantum = std::ldexp(1.0, exponent - QUANTUM_BITS);
    }
    _stepQuanta.resize(_steps);
    for (unsigned int t = 0; t < _steps; ++t)
        _stepQuanta[t] = total > 0.0 && std::isfinite(total) ? static_cast<uint32_t>(std::llround(shares[t] / _quantum)) : 0u;
}

bool KRMRunMaps::allocate()
{
    try
    {
        _times.assign(_givenTimes, _givenTimes + _steps);
        shareTime();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    _maxStage.reset(new (std::nothrow) float[_npoints]);
    _maxStep.reset(new (std::nothrow) uint32_t[_npoints]);
    _arrivalStep.reset(new (std::nothrow) uint32_t[_npoints]);
    _wetQuanta.reset(new (std::nothrow) uint32_t[_npoints]);
    _wetAtLast.reset(new (std::nothrow) unsigned char[_npoints]);
    _blockLocks.reset(new (std::nothrow) std::mutex[std::max<size_t>(_blocks, 1)]);
    if (!_maxStage || !_maxStep || !_arrivalStep || !_wetQuanta || !_wetAtLast || !_blockLocks) return false;
    const size_t n = _npoints;
    float* maxStage = _maxStage.get();
    uint32_t* maxStep = _maxStep.get();
    uint32_t* arrival = _arrivalStep.get();
    uint32_t* wet = _wetQuanta.get();
    unsigned char* wetAtLast = _wetAtLast.get();
    const float* bed = _bed;
    return runTogether({
        [=] { std::fill(wetAtLast, wetAtLast + n, 0); },
        [=] { std::copy(bed, bed + n, maxStage); },
        [=] { std::fill(maxStep, maxStep + n, NO_STEP); },
        [=] { std::fill(arrival, arrival + n, NO_STEP); },
        [=] { std::fill(wet, wet + n, 0u); },
    });
}

bool KRMRunMaps::setSteps(const double* times, unsigned int steps)
{
    if (!_maxStage) return false;
    const unsigned int last = _steps > 0 ? _steps - 1 : 0;
    const double oldQuantum = _quantum;
    try
    {
        _times.assign(times, times + steps);
        _steps = steps;
        shareTime();
    }
    catch (const std::bad_alloc&)
    {
        _maxStage.reset();
        return false;
    }
    // The wet time so far in the new quanta: a ratio that is a power of two.
    uint32_t* wet = _wetQuanta.get();
    if (_quantum != oldQuantum)
    {
        const double scale = oldQuantum / _quantum;
        for (size_t i = 0; i < _npoints; ++i)
            wet[i] = static_cast<uint32_t>(std::llround(wet[i] * scale));
    }
    // The half interval after the step that was last, where it was wet.
    double interval = last + 1 < _steps ? _times[last + 1] - _times[last] : 0.0;
    const uint32_t after =
        interval > 0.0 && std::isfinite(interval) ? static_cast<uint32_t>(std::llround(0.5 * interval / _quantum)) : 0u;
    unsigned char* wetAtLast = _wetAtLast.get();
    if (last + 1 < _steps)
    {
        for (size_t i = 0; i < _npoints; ++i)
        {
            wet[i] += wetAtLast[i] ? after : 0u;
            wetAtLast[i] = 0;
        }
    }
    return true;
}

float KRMRunMaps::addRow(unsigned int t, const float* stage)
{
    // A row that cannot be read is dry: nothing changes.
    if (!stage || t >= _steps || !_maxStage) return 0.0f;
    float deepest = 0.0f;
    for (size_t i = 0; i < _blocks; ++i) deepest = std::max(deepest, addBlock((t + i) % _blocks, t, stage));
    return deepest;
}

float KRMRunMaps::addBlock(size_t block, unsigned int t, const float* stage)
{
    const size_t begin = block * BLOCK_POINTS;
    const size_t end = std::min(_npoints, begin + BLOCK_POINTS);
    const uint32_t quanta = _stepQuanta[t];
    const float* bed = _bed;
    float* maxStage = _maxStage.get();
    uint32_t* maxStep = _maxStep.get();
    uint32_t* arrival = _arrivalStep.get();
    uint32_t* wet = _wetQuanta.get();
    unsigned char* wetAtLast = t + 1 == _steps ? _wetAtLast.get() : nullptr;
    const float wetDepth = _wetDepth;
    float deepest = 0.0f;
    std::lock_guard<std::mutex> lock(_blockLocks[block]);
    // Selects rather than branches: where the water rises and falls they
    // would be mispredicted half the time. A NaN compares false throughout:
    // dry.
    for (size_t i = begin; i < end; ++i)
    {
        const float s = stage[i];
        const float depth = s - bed[i];
        deepest = depth > deepest ? depth : deepest;
        const bool higher = (s > maxStage[i]) | ((s == maxStage[i]) & (t < maxStep[i]));
        maxStage[i] = higher ? s : maxStage[i];
        maxStep[i] = higher ? t : maxStep[i];
        const bool isWet = depth >= wetDepth;
        arrival[i] = (isWet & (t < arrival[i])) ? t : arrival[i];
        wet[i] += isWet ? quanta : 0u;
        if (wetAtLast) wetAtLast[i] = isWet;
    }
    return deepest;
}

bool KRMRunMaps::publish(osg::Sequence& sequence) const
{
    if (!_maxStage) return false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float* bed = _bed;
    const float* highest = _maxStage.get();
    const uint32_t* maxStep = _maxStep.get();
    const uint32_t* arrivalStep = _arrivalStep.get();
    const uint32_t* wet = _wetQuanta.get();
    const double* times = _times.data();
    const double quantum = _quantum;
    // The highest stage starts at the bed: never water, depth 0.
    auto depthAt = [bed, highest](size_t i) { return highest[i] > bed[i] ? highest[i] - bed[i] : 0.0f; };
    auto timeOfMaxAt = [bed, highest, maxStep, times, nan](size_t i) {
        return highest[i] > bed[i] ? times[maxStep[i]] : nan;
    };
    auto arrivalAt = [arrivalStep, times, nan](size_t i) {
        return arrivalStep[i] != NO_STEP ? times[arrivalStep[i]] : nan;
    };
    auto durationAt = [wet, quantum](size_t i) { return wet[i] * quantum; };
    const size_t n = _npoints;
    osg::ref_ptr<osg::FloatArray> maxDepth, maxStage;
    osg::ref_ptr<osg::DoubleArray> timeOfMax, arrival, duration;
    bool made = runTogether({
        [&] { maxDepth = makeGeneratedArray<osg::FloatArray>(depthAt, n); },
        [&] { maxStage = new osg::FloatArray(highest, highest + n); },
        [&] { timeOfMax = makeGeneratedArray<osg::DoubleArray>(timeOfMaxAt, n); },
        [&] { arrival = makeGeneratedArray<osg::DoubleArray>(arrivalAt, n); },
        [&] { duration = makeGeneratedArray<osg::DoubleArray>(durationAt, n); },
    });
    if (!made) return false;
    setArray(sequence, maxDepth.get(), KRMScene::MAX_DEPTH);
    setArray(sequence, maxStage.get(), KRMScene::MAX_STAGE);
    setArray(sequence, timeOfMax.get(), KRMScene::TIME_OF_MAX);
    setArray(sequence, arrival.get(), KRMScene::ARRIVAL_TIME);
    setArray(sequence, duration.get(), KRMScene::WET_DURATION);
    sequence.setUserValue(KRMScene::WET_THRESHOLD, _threshold);
    sequence.setUserValue(KRMScene::MAPS_PROGRESS, 1.0);
    return true;
}
