#include "KRMRunPass.h"
#include "KRMDepthColouring.h"
#include "KRMNotify.h"
#include "KRMSceneLayout.h"

#include <osg/Uniform>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

namespace
{
    const char* const NO_MAPS = "[KRM Loader]  not enough memory for the whole run's maps: the scene has none";
    const char* const NO_FACE_MAPS = "[KRM Loader]  not enough memory for the faces' maps: the scene has the points' only";
    // At most so many threads read and map the rows: the reads queue for
    // the netCDF lock, and a few threads keep it busy.
    const unsigned int MAX_PASS_THREADS = 4;
    // The rows a thread takes at a time, each over the maps' values while
    // they are in the cache, within this many bytes of rows.
    const size_t BATCH_BYTES = 2 * 1024 * 1024;
    const unsigned int MAX_BATCH_ROWS = 8;
}

std::unique_ptr<KRMRunMaps> createFaceMaps(const KRMReader& reader, unsigned int steps, double wetThreshold,
                                           osg::ref_ptr<osg::FloatArray>& bed)
{
    std::unique_ptr<KRMRunMaps> maps;
    if (reader.getNumberOfWaterFaces() == 0) return maps;
    bed = reader.createFaceBedArray();
    if (bed.valid())
        maps.reset(new (std::nothrow) KRMRunMaps(&bed->front(), bed->size(), reader.getTimeValues(), steps, wetThreshold));
    if (maps && !maps->allocate()) maps.reset();
    if (!maps)
    {
        bed = 0;
        krmNotify(osg::WARN, NO_FACE_MAPS);
    }
    return maps;
}

KRMRunPass::KRMRunPass(const KRMReader& reader, osg::FloatArray* bedHeights, unsigned int steps,
                       double wetThreshold, const KRMRowPass::TurnWait& waitTurn, const StepReport& report,
                       unsigned int busyThreads):
    _reader(reader),
    _bedHeights(bedHeights),
    _waitTurn(waitTurn),
    _report(report),
    _deepest(0.0f),
    _busyThreads(busyThreads),
    _mapsPublished(false),
    _started(false),
    _rangeFinal(false),
    _progress(-1.0),
    _mapsProgress(0.0),
    _rows(0),
    _end(0),
    _rowsTaken(0)
{
    _maps.reset(new (std::nothrow) KRMRunMaps(_bedHeights->asVector().data(), _bedHeights->size(),
                                              _reader.getTimeValues(), steps, wetThreshold));
    if (_maps && !_maps->allocate())
    {
        _maps.reset();
        krmNotify(osg::WARN, NO_MAPS);
    }
    if (_maps) _faceMaps = createFaceMaps(_reader, steps, wetThreshold, _faceBed);
}

KRMRunPass::~KRMRunPass()
{
    resetPass();
}

void KRMRunPass::resetPass(KRMRowPass* pass)
{
    // The old pass is joined outside the lock: its threads may be waiting
    // for the reads of steps whose workers claim their rows through it.
    std::unique_ptr<KRMRowPass> old;
    {
        std::lock_guard<std::mutex> lock(_passMutex);
        old.swap(_pass);
        _pass.reset(pass);
    }
}

void KRMRunPass::prepare(unsigned int end)
{
    if (_pass) return;
    _end = end;
    // The cores the scene leaves free, and rows a batch for as many bytes.
    const unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned int threads = cores > _busyThreads + 1 ? std::min(cores - _busyThreads - 1, MAX_PASS_THREADS) : 1;
    const size_t rowBytes = std::max<size_t>(1, _bedHeights->size() * sizeof(float));
    const unsigned int batch =
        static_cast<unsigned int>(std::max<size_t>(1, std::min<size_t>(MAX_BATCH_ROWS, BATCH_BYTES / rowBytes)));
    std::unique_ptr<KRMRowPass> pass(new KRMRowPass(_reader, _end,
        [this](const unsigned int* steps, unsigned int count, const float* const* rows, float fill,
               const float* const* faces, std::string* messages) { visitRows(steps, count, rows, fill, faces, messages); },
        _waitTurn, threads, batch));
    pass->setFirstRow(_rows);
    // Its rows may be claimed from now on.
    if (pass->prepare()) resetPass(pass.release());
}

void KRMRunPass::start(unsigned int end)
{
    prepare(end);
    _started = true;
    // A pass that cannot run ends once its claimed rows are in; the range
    // stays the sampled one.
    if (_pass) _pass->start();
}

bool KRMRunPass::claimRow(unsigned int t)
{
    std::lock_guard<std::mutex> lock(_passMutex);
    return _pass && _pass->claimRow(t);
}

void KRMRunPass::takeRow(unsigned int t, const float* row, const float* faces)
{
    // A pass with a row claimed neither finishes nor ends before the row is
    // visited, and so stays until then.
    KRMRowPass* pass = 0;
    {
        std::lock_guard<std::mutex> lock(_passMutex);
        pass = _pass.get();
    }
    if (!pass) return;
    ++_rowsTaken;
    // A decoded row: no fill, and its message is the step's own to report.
    std::string message;
    try
    {
        visitRows(&t, 1, &row, std::numeric_limits<float>::quiet_NaN(),
                  faces && _reader.getNumberOfWaterFaces() > 0 ? &faces : 0, &message);
    }
    catch (const std::bad_alloc&)
    {
        pass->rowVisited(t, false);
        return;
    }
    pass->rowVisited(t);
}

void KRMRunPass::visitRows(const unsigned int* steps, unsigned int count, const float* const* rows, float fill,
                           const float* const* faces, std::string* messages)
{
    std::vector<float> deepest(count, 0.0f);
    std::vector<size_t> missing(count, 0);
    const size_t npoints = _bedHeights->size();
    if (_maps)
    {
        _maps->addRowsOf(steps, count, rows, fill, deepest.data(), missing.data());
    }
    else
    {
        for (unsigned int r = 0; r < count; ++r)
            if (rows[r]) deepest[r] = getDeepestStoredWater(rows[r], &_bedHeights->front(), npoints, fill, missing[r]);
    }
    if (_faceMaps && faces)
    {
        // A face row comes decoded: its dry faces are NaN, no fill.
        std::vector<float> faceDeepest(count, 0.0f);
        std::vector<size_t> faceMissing(count, 0);
        _faceMaps->addRowsOf(steps, count, faces, std::numeric_limits<float>::quiet_NaN(), faceDeepest.data(),
                             faceMissing.data());
    }
    for (unsigned int r = 0; r < count; ++r)
        if (rows[r] && npoints > 0 && missing[r] == npoints && messages[r].empty())
            messages[r] = _reader.describeEmptyRow(steps[r]);
    std::lock_guard<std::mutex> lock(_mutex);
    for (unsigned int r = 0; r < count; ++r)
    {
        _deepest = std::max(_deepest, deepest[r]);
        _depths.push_back(std::make_pair(steps[r], deepest[r]));
        if (!messages[r].empty()) _messages.push_back(std::make_pair(steps[r], messages[r]));
    }
}

void KRMRunPass::takeIn(osg::Sequence& sequence, unsigned int steps, bool following)
{
    if (_rangeFinal) return;
    // A range that can no longer change says so, for whoever waits for it.
    bool provisional = false;
    sequence.getUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional);
    auto stop = [&]() {
        _rangeFinal = true;
        if (provisional) sequence.setUserValue(KRMScene::DEPTH_RANGE_STOPPED, true);
        resetPass();
    };
    if (!_pass) return stop();   // no thread for it
    // Asked first: the pass leaves its last row's depth and message before
    // it says it has finished. Ended before finished: a pass that finished
    // has said so when it ends.
    const bool finished = _pass->isFinished();
    const bool ended = _pass->isEnded();
    // Before the rows' messages are taken: a row counted has left its own.
    const unsigned int rowsDone = _pass->getRowsDone();
    std::vector<std::pair<unsigned int, std::string> > messages;
    std::vector<std::pair<unsigned int, float> > depths;
    float deepest = 0.0f;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        messages.swap(_messages);
        depths.swap(_depths);
        deepest = _deepest;
    }
    // The rows come in any order; their messages in step order.
    _heldMessages.insert(_heldMessages.end(), messages.begin(), messages.end());
    std::stable_sort(_heldMessages.begin(), _heldMessages.end(),
                     [](const std::pair<unsigned int, std::string>& a, const std::pair<unsigned int, std::string>& b) {
                         return a.first < b.first;
                     });
    size_t told = 0;
    while (told < _heldMessages.size() && (finished || ended || _heldMessages[told].first < rowsDone))
    {
        _report(_heldMessages[told].first, _heldMessages[told].second);
        ++told;
    }
    _heldMessages.erase(_heldMessages.begin(), _heldMessages.begin() + told);
    osg::UserDataContainer* data = sequence.getUserDataContainer();
    osg::DoubleArray* stepDeepest =
        data ? dynamic_cast<osg::DoubleArray*>(data->getUserObject(KRMScene::STEP_DEEPEST)) : 0;
    for (const auto& depth : depths)
        if (stepDeepest && depth.first < stepDeepest->size()) (*stepDeepest)[depth.first] = depth.second;

    const double progress = steps == 0 ? 1.0 : static_cast<double>(rowsDone) / steps;
    // Below 1 until the maps are there; once there, a followed file's
    // are replaced as they grow.
    if (_maps && !_mapsPublished && !finished && progress != _mapsProgress)
    {
        _mapsProgress = progress;
        sequence.setUserValue(KRMScene::MAPS_PROGRESS, std::min(progress, 0.999));
    }
    // A range from every step already is not provisional to begin with.
    if (provisional && progress != _progress)
    {
        _progress = progress;
        sequence.setUserValue(KRMScene::DEPTH_RANGE_PROGRESS, progress);
    }
    if (!finished)
    {
        if (ended) stop();
        return;
    }
    _rangeFinal = true;
    osg::Uniform* range = sequence.getStateSet() ? sequence.getStateSet()->getUniform(KRMScene::DEPTH_RANGE) : 0;
    if (range) range->set(roundDepthRange(deepest));
    sequence.setUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, false);
    sequence.setUserValue(KRMScene::DEPTH_RANGE_PROGRESS, 1.0);
    _rows = _end;
    resetPass();
    // The faces' first: the points' say the maps are there.
    if (_maps && _faceMaps && !_faceMaps->publishArrays(sequence, KRMRunMaps::FACE_MAPS))
    {
        krmNotify(osg::WARN, NO_FACE_MAPS);
        _faceMaps.reset();
    }
    if (_maps && !_maps->publish(sequence))
    {
        krmNotify(osg::WARN, NO_MAPS);
        _maps.reset();
    }
    _mapsPublished = _mapsPublished || _maps != nullptr;
    if (!following)
    {
        _maps.reset();
        _faceMaps.reset();
    }
}

void KRMRunPass::extend(osg::Sequence& sequence, unsigned int end)
{
    // The appended rows get their own pass, as the first rows had theirs;
    // the depth range and the whole-run maps take them in. The newest row
    // waits until it is whole or the next one comes.
    if (!_started || _pass || end <= _rows) return;
    if (_maps)
    {
        osg::UserDataContainer* container = sequence.getUserDataContainer();
        osg::DoubleArray* times =
            container ? dynamic_cast<osg::DoubleArray*>(container->getUserObject(KRMScene::TIMES)) : 0;
        if (!times || times->size() < end) _maps.reset();
        else if (!_maps->setSteps(&times->front(), end)) dropMaps();
        if (_faceMaps && (!_maps || !_faceMaps->setSteps(&times->front(), end))) _faceMaps.reset();
    }
    _rangeFinal = false;
    _progress = -1.0;
    sequence.setUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, true);
    start(end);
}

void KRMRunPass::limitMaps(const double* times, unsigned int steps)
{
    if (_maps && !_maps->setSteps(times, steps)) dropMaps();
    if (_faceMaps && (!_maps || !_faceMaps->setSteps(times, steps))) _faceMaps.reset();
}

void KRMRunPass::stopFollowing()
{
    // A pass under way puts its maps on the sequence and lets them go.
    if (!_pass)
    {
        _maps.reset();
        _faceMaps.reset();
    }
}

void KRMRunPass::dropMaps()
{
    _maps.reset();
    _faceMaps.reset();
    krmNotify(osg::WARN, NO_MAPS);
}
