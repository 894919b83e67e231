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
#include <cfloat>
#include <cmath>
#include <cstring>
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
    // A decoded row: the fill test finds nothing, NaN equalling nothing.
    float deepest = 0.0f;
    size_t missing = 0;
    addRows(t, 1, &stage, std::numeric_limits<float>::quiet_NaN(), &deepest, &missing);
    return deepest;
}

void KRMRunMaps::addRows(unsigned int first, unsigned int count, const float* const* rows, float fill, float* deepest,
                         size_t* missing)
{
    // Consecutive steps, so many at a time.
    const unsigned int CHUNK = 16;
    unsigned int steps[CHUNK];
    for (unsigned int done = 0; done < count; done += CHUNK)
    {
        const unsigned int n = std::min(CHUNK, count - done);
        for (unsigned int r = 0; r < n; ++r) steps[r] = first + done + r;
        addRowsOf(steps, n, rows + done, fill, deepest + done, missing + done);
    }
}

void KRMRunMaps::addRowsOf(const unsigned int* steps, unsigned int count, const float* const* rows, float fill,
                           float* deepest, size_t* missing)
{
    for (unsigned int r = 0; r < count; ++r)
    {
        deepest[r] = 0.0f;
        missing[r] = 0;
    }
    if (!_maxStage || _blocks == 0 || count == 0) return;
    for (size_t i = 0; i < _blocks; ++i) addBlock((steps[0] + i) % _blocks, steps, count, rows, fill, deepest, missing);
}

namespace
{
    // One row over a run of points: every step of the loop the same
    // arithmetic, selects rather than branches (where the water rises and
    // falls a branch is mispredicted half the time), no pointer the compiler
    // must fear aliases another, so that it runs a vector of points at a
    // time. A NaN compares false throughout: dry, and never the deepest.
    struct RowMaps
    {
        float* __restrict maxStage;
        uint32_t* __restrict maxStep;
        uint32_t* __restrict arrival;
        uint32_t* __restrict wet;
    };

    void mapRow(size_t n, const float* __restrict stored, const float* __restrict bed, float fill, uint32_t t,
                uint32_t quanta, float wetDepth, const RowMaps& maps, float& deepestOut, size_t& missingOut)
    {
        float* __restrict maxStage = maps.maxStage;
        uint32_t* __restrict maxStep = maps.maxStep;
        uint32_t* __restrict arrival = maps.arrival;
        uint32_t* __restrict wet = maps.wet;
        // The deepest water as the bits of a float: for depths of 0 and
        // above their order is the integers', and an integer maximum is a
        // reduction the vectoriser knows (a float one with NaN is not).
        int32_t deepest = 0;
        uint32_t missing = 0;
        // Truth values as 0 or 1 in 32 bits, the lanes' width: bools would
        // be short-circuited into branches.
        for (size_t i = 0; i < n; ++i)
        {
            const float value = stored[i];
            const float b = bed[i];
            // The reader's decoding of a row whose one marker is a fill value.
            const uint32_t isMissing =
                static_cast<uint32_t>(value == fill) | static_cast<uint32_t>(!(std::fabs(value) <= FLT_MAX));
            const float s = isMissing ? b : value;
            missing += isMissing;
            const float depth = s - b;
            int32_t bits;
            std::memcpy(&bits, &depth, sizeof(bits));
            deepest = std::max(deepest, depth == depth ? bits : 0);
            const float highest = maxStage[i];
            const uint32_t step = maxStep[i];
            const uint32_t higher = static_cast<uint32_t>(s > highest) |
                                    (static_cast<uint32_t>(s == highest) & static_cast<uint32_t>(t < step));
            maxStage[i] = higher ? s : highest;
            maxStep[i] = higher ? t : step;
            const uint32_t isWet = depth >= wetDepth;
            const uint32_t wetStep = isWet ? t : 0xffffffffu;
            const uint32_t arrived = arrival[i];
            arrival[i] = wetStep < arrived ? wetStep : arrived;
            wet[i] += isWet * quanta;
        }
        float water;
        std::memcpy(&water, &deepest, sizeof(water));
        deepestOut = water > deepestOut ? water : deepestOut;
        missingOut += missing;
    }

    // Whether the last step is wet, point by point.
    void markWet(size_t n, const float* __restrict stored, const float* __restrict bed, float fill, float wetDepth,
                 unsigned char* __restrict wetAtLast)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const float value = stored[i];
            const bool isMissing = (value == fill) | !(std::fabs(value) <= FLT_MAX);
            const float s = isMissing ? bed[i] : value;
            wetAtLast[i] = s - bed[i] >= wetDepth;
        }
    }
}

void KRMRunMaps::addBlock(size_t block, const unsigned int* steps, unsigned int count, const float* const* rows,
                          float fill, float* deepest, size_t* missing)
{
    // Every row of the block a tile at a time: the maps' values of a tile
    // stay in the cache while each row passes over them.
    const size_t TILE_POINTS = 2048;
    const size_t begin = block * BLOCK_POINTS;
    const size_t end = std::min(_npoints, begin + BLOCK_POINTS);
    std::lock_guard<std::mutex> lock(_blockLocks[block]);
    for (size_t tile = begin; tile < end; tile += TILE_POINTS)
    {
        const size_t n = std::min(end - tile, TILE_POINTS);
        const RowMaps maps = {_maxStage.get() + tile, _maxStep.get() + tile, _arrivalStep.get() + tile,
                              _wetQuanta.get() + tile};
        for (unsigned int r = 0; r < count; ++r)
        {
            const unsigned int t = steps[r];
            // A row that cannot be read is dry: nothing changes.
            if (!rows[r] || t >= _steps) continue;
            mapRow(n, rows[r] + tile, _bed + tile, fill, t, _stepQuanta[t], _wetDepth, maps, deepest[r], missing[r]);
            if (t + 1 == _steps) markWet(n, rows[r] + tile, _bed + tile, fill, _wetDepth, _wetAtLast.get() + tile);
        }
    }
}

const KRMRunMaps::MapNames KRMRunMaps::POINT_MAPS = {KRMScene::MAX_DEPTH, KRMScene::MAX_STAGE, KRMScene::TIME_OF_MAX,
                                                     KRMScene::ARRIVAL_TIME, KRMScene::WET_DURATION};
const KRMRunMaps::MapNames KRMRunMaps::FACE_MAPS = {KRMScene::FACE_MAX_DEPTH, KRMScene::FACE_MAX_STAGE,
                                                    KRMScene::FACE_TIME_OF_MAX, KRMScene::FACE_ARRIVAL_TIME,
                                                    KRMScene::FACE_WET_DURATION};

bool KRMRunMaps::publish(osg::Sequence& sequence) const
{
    if (!publishArrays(sequence, POINT_MAPS)) return false;
    sequence.setUserValue(KRMScene::WET_THRESHOLD, _threshold);
    sequence.setUserValue(KRMScene::MAPS_PROGRESS, 1.0);
    return true;
}

osg::Array* KRMRunMaps::makeMap(MapKind kind) const
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float* bed = _bed;
    const float* highest = _maxStage.get();
    const uint32_t* maxStep = _maxStep.get();
    const uint32_t* arrivalStep = _arrivalStep.get();
    const uint32_t* wet = _wetQuanta.get();
    const double* times = _times.data();
    const double quantum = _quantum;
    const size_t n = _npoints;
    switch (kind)
    {
        // The highest stage starts at the bed: never water, depth 0.
        case MAX_DEPTH_MAP:
            return makeGeneratedArray<osg::FloatArray>(
                [bed, highest](size_t i) { return highest[i] > bed[i] ? highest[i] - bed[i] : 0.0f; }, n);
        case MAX_STAGE_MAP: return new osg::FloatArray(highest, highest + n);
        case TIME_OF_MAX_MAP:
            return makeGeneratedArray<osg::DoubleArray>(
                [bed, highest, maxStep, times, nan](size_t i) { return highest[i] > bed[i] ? times[maxStep[i]] : nan; },
                n);
        case ARRIVAL_MAP:
            return makeGeneratedArray<osg::DoubleArray>(
                [arrivalStep, times, nan](size_t i) { return arrivalStep[i] != NO_STEP ? times[arrivalStep[i]] : nan; },
                n);
        case DURATION_MAP:
            return makeGeneratedArray<osg::DoubleArray>([wet, quantum](size_t i) { return wet[i] * quantum; }, n);
    }
    return 0;
}

void KRMRunMaps::setMaps(osg::Sequence& sequence, const MapNames& names, const osg::ref_ptr<osg::Array> made[MAP_KINDS])
{
    const char* const named[MAP_KINDS] = {names.maxDepth, names.maxStage, names.timeOfMax, names.arrival,
                                          names.duration};
    for (int kind = 0; kind < MAP_KINDS; ++kind) setArray(sequence, made[kind].get(), named[kind]);
}

bool KRMRunMaps::publishArrays(osg::Sequence& sequence, const MapNames& names) const
{
    if (!_maxStage) return false;
    osg::ref_ptr<osg::Array> made[MAP_KINDS];
    std::vector<std::function<void()> > jobs;
    for (int kind = 0; kind < MAP_KINDS; ++kind)
        jobs.push_back([this, &made, kind] { made[kind] = makeMap(static_cast<MapKind>(kind)); });
    if (!runTogether(jobs)) return false;
    setMaps(sequence, names, made);
    return true;
}

bool KRMRunMaps::publishWithFaces(osg::Sequence& sequence, const KRMRunMaps& faces, bool& facesPublished) const
{
    facesPublished = false;
    if (!_maxStage)
    {
        facesPublished = faces.publishArrays(sequence, FACE_MAPS);
        return false;
    }
    osg::ref_ptr<osg::Array> made[MAP_KINDS], faceMade[MAP_KINDS];
    std::vector<std::function<void()> > jobs;
    try
    {
        for (int kind = 0; kind < MAP_KINDS; ++kind)
        {
            if (faces._maxStage)
                jobs.push_back([&faces, &faceMade, kind] { faceMade[kind] = faces.makeMap(static_cast<MapKind>(kind)); });
            jobs.push_back([this, &made, kind] { made[kind] = makeMap(static_cast<MapKind>(kind)); });
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // A map that ran out of memory is left null.
    runTogether(jobs);
    auto complete = [](const osg::ref_ptr<osg::Array> maps[MAP_KINDS]) {
        for (int kind = 0; kind < MAP_KINDS; ++kind)
            if (!maps[kind]) return false;
        return true;
    };
    facesPublished = complete(faceMade);
    if (facesPublished) setMaps(sequence, FACE_MAPS, faceMade);
    if (!complete(made)) return false;
    setMaps(sequence, POINT_MAPS, made);
    sequence.setUserValue(KRMScene::WET_THRESHOLD, _threshold);
    sequence.setUserValue(KRMScene::MAPS_PROGRESS, 1.0);
    return true;
}

bool KRMRunMaps::publishLast(osg::Sequence& sequence)
{
    if (!_maxStage) return false;
    osg::ref_ptr<osg::Array> made[MAP_KINDS];
    try
    {
        // Each of the pass's arrays goes once the last map made from it
        // is there.
        made[DURATION_MAP] = makeMap(DURATION_MAP);
        _wetQuanta.reset();
        made[ARRIVAL_MAP] = makeMap(ARRIVAL_MAP);
        _arrivalStep.reset();
        made[TIME_OF_MAX_MAP] = makeMap(TIME_OF_MAX_MAP);
        _maxStep.reset();
        made[MAX_DEPTH_MAP] = makeMap(MAX_DEPTH_MAP);
        made[MAX_STAGE_MAP] = makeMap(MAX_STAGE_MAP);
    }
    catch (const std::bad_alloc&)
    {
        _maxStage.reset();
        return false;
    }
    _maxStage.reset();
    setMaps(sequence, POINT_MAPS, made);
    sequence.setUserValue(KRMScene::WET_THRESHOLD, _threshold);
    sequence.setUserValue(KRMScene::MAPS_PROGRESS, 1.0);
    return true;
}
