#include "KRMRunPass.h"
#include "KRMDepthColouring.h"
#include "KRMNotify.h"
#include "KRMSceneLayout.h"

#include <osg/Uniform>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <algorithm>
#include <new>

namespace
{
    const char* const NO_MAPS = "[KRM Loader]  not enough memory for the whole run's maps: the scene has none";
    const char* const NO_FACE_MAPS = "[KRM Loader]  not enough memory for the faces' maps: the scene has the points' only";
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
                       double wetThreshold, const KRMRowPass::TurnWait& waitTurn, const StepReport& report):
    _reader(reader),
    _bedHeights(bedHeights),
    _waitTurn(waitTurn),
    _report(report),
    _deepest(0.0f),
    _mapsPublished(false),
    _started(false),
    _rangeFinal(false),
    _progress(-1.0),
    _mapsProgress(0.0),
    _rows(0),
    _end(0)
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
    _pass.reset();
}

void KRMRunPass::start(unsigned int end)
{
    _started = true;
    _end = end;
    _pass.reset(new KRMRowPass(_reader, _end,
        [this](unsigned int t, const float* stage, const float* faces, const std::string& message) {
            visitRow(t, stage, faces, message);
        },
        _waitTurn));
    _pass->setFirstRow(_rows);
    if (!_pass->start()) _pass.reset();   // the range stays the sampled one
}

void KRMRunPass::visitRow(unsigned int t, const float* stage, const float* faces, const std::string& message)
{
    float deepest = _maps ? _maps->addRow(t, stage)
                   : stage ? getDeepestWater(stage, &_bedHeights->front(), _bedHeights->size()) : 0.0f;
    if (_faceMaps && faces) _faceMaps->addRow(t, faces);
    std::lock_guard<std::mutex> lock(_mutex);
    _deepest = std::max(_deepest, deepest);
    _depths.push_back(std::make_pair(t, deepest));
    if (!message.empty()) _messages.push_back(std::make_pair(t, message));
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
        _pass.reset();
    };
    if (!_pass) return stop();   // no thread for it
    // Asked first: the pass leaves its last row's depth and message before
    // it says it has finished. Ended before finished: a pass that finished
    // has said so when it ends.
    const bool finished = _pass->isFinished();
    const bool ended = _pass->isEnded();
    std::vector<std::pair<unsigned int, std::string> > messages;
    std::vector<std::pair<unsigned int, float> > depths;
    float deepest = 0.0f;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        messages.swap(_messages);
        depths.swap(_depths);
        deepest = _deepest;
    }
    for (const auto& message : messages) _report(message.first, message.second);
    osg::UserDataContainer* data = sequence.getUserDataContainer();
    osg::DoubleArray* stepDeepest =
        data ? dynamic_cast<osg::DoubleArray*>(data->getUserObject(KRMScene::STEP_DEEPEST)) : 0;
    for (const auto& depth : depths)
        if (stepDeepest && depth.first < stepDeepest->size()) (*stepDeepest)[depth.first] = depth.second;

    const double progress = steps == 0 ? 1.0 : static_cast<double>(_pass->getRowsDone()) / steps;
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
    _pass.reset();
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
