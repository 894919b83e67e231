// A streamed scene of a file still being written: the records appended to
// it join the sequence, in the update traversal, as KRMFollow finds them.
#include "KRMStepStreamer.h"
#include "KRMNotify.h"
#include "KRMPointProbe.h"
#include "KRMSceneLayout.h"

#include <osg/Geode>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <algorithm>
#include <new>
#include <cstring>
#include <sstream>

namespace
{
    template<class A>
    bool isSameArray(const A* a, const A* b)
    {
        if (!a || !b) return a == b;
        return a->size() == b->size() &&
               (a->empty() || std::memcmp(a->getDataPointer(), b->getDataPointer(), a->getTotalDataSize()) == 0);
    }

    bool isSameFrame(const KRMStageFrame& a, const KRMStageFrame& b)
    {
        return a.vertices.valid() && isSameArray(a.vertices.get(), b.vertices.get()) &&
               isSameArray(a.indices.get(), b.indices.get());
    }
}

bool KRMStepStreamer::startFollowing(double secondsApart)
{
    _follow.reset(new KRMFollow(*_reader, *_bedNormals, static_cast<unsigned int>(_state.size()), secondsApart));
    _following = _follow->start();
    if (!_following) _follow.reset();
    // The newest row may be half written: the maps end before it, and
    // before its time, until it is whole.
    if (_following && _maps && !_state.empty() &&
        !_maps->setSteps(_reader->getTimeValues(), static_cast<unsigned int>(_state.size()) - 1))
        dropMaps();
    return _following;
}

unsigned int KRMStepStreamer::getPassEnd() const
{
    // A followed file's newest row may yet change: a later pass reads it.
    const bool newestOpen = _following && !_newestWhole && !_state.empty();
    return static_cast<unsigned int>(_state.size()) - (newestOpen ? 1 : 0);
}

void KRMStepStreamer::dropMaps()
{
    _maps.reset();
    krmNotify(osg::WARN, "[KRM Loader]  not enough memory for the whole run's maps: the scene has none");
}

void KRMStepStreamer::markFollowed(osg::Sequence& sequence)
{
    bool followed = false;
    if (!sequence.getUserValue(KRMScene::FOLLOWED, followed) || followed != _following)
        sequence.setUserValue(KRMScene::FOLLOWED, _following);
}

void KRMStepStreamer::reportStep(unsigned int t, const std::string& message)
{
    // The newest step of a followed file may be being written: KRMFollow
    // says its message once the step stays as it is.
    if (_following && t + 1 >= _state.size()) return;
    reportOnce(message);
}

void KRMStepStreamer::followFile(osg::Sequence& sequence)
{
    std::vector<KRMFollow::News> news;
    _follow->takeNews(news);
    for (const KRMFollow::News& item : news)
    {
        const KRMReader::Records& records = item.records;
        if (records.state == KRMReader::Records::GREW || records.state == KRMReader::Records::SAME)
        {
            const size_t before = _state.size();
            growSteps(sequence, records);
            if (_state.size() > before)
            {
                const double delay = std::chrono::duration<double>(std::chrono::steady_clock::now() - item.seen).count();
                _stepsAdded += static_cast<unsigned int>(_state.size() - before);
                _addDelaySum += delay * (_state.size() - before);
                _addDelayMost = std::max(_addDelayMost, delay);
            }
            for (const auto& frame : item.frames) placeFrame(frame.first, frame.second);
            noteNewest(item);
            reportOnce(item.newestMessage);
            continue;
        }
        // The scene keeps the steps it has; the file is no longer looked at.
        std::ostringstream line;
        line << records.message << "; the scene keeps its " << _state.size() << " steps and no longer follows it";
        krmNotify(osg::WARN, line.str());
        _following = false;
    }
    markFollowed(sequence);
    if (!_following)
    {
        _follow.reset();
        // A pass under way puts its maps on the sequence and lets them go.
        if (!_pass) _maps.reset();
        return;
    }
    extendPass(sequence);
}

void KRMStepStreamer::noteNewest(const KRMFollow::News& item)
{
    if (item.records.state == KRMReader::Records::GREW) _newestWhole = false;
    const bool built = !item.frames.empty() && item.frames.back().first + 1 == _state.size();
    if (!built)
    {
        _newestFrame = KRMStageFrame();
        return;
    }
    const unsigned int t = item.frames.back().first;
    const KRMStageFrame& frame = item.frames.back().second;
    if (item.records.state == KRMReader::Records::SAME && frame.message.empty() && t == _newestStep &&
        isSameFrame(frame, _newestFrame))
        _newestWhole = true;
    _newestFrame = frame;
    _newestStep = t;
}

void KRMStepStreamer::growSteps(osg::Sequence& sequence, const KRMReader::Records& records)
{
    const unsigned int before = static_cast<unsigned int>(_state.size());
    const unsigned int steps = static_cast<unsigned int>(std::max<size_t>(records.steps, before));
    osg::UserDataContainer* container = sequence.getOrCreateUserDataContainer();
    osg::DoubleArray* times = dynamic_cast<osg::DoubleArray*>(container->getUserObject(KRMScene::TIMES));
    try
    {
        if (times)
        {
            times->resize(steps, 0.0);
            for (size_t i = 0; i < records.times.size() && records.first + i < steps; ++i)
                (*times)[records.first + i] = records.times[i];
            times->dirty();
            // The probe answers for every step the sequence has.
            KRMPointProbe* probe = dynamic_cast<KRMPointProbe*>(container->getUserObject(KRMScene::PROBE));
            if (probe && !times->empty()) probe->setSteps(&times->front(), times->size());
        }
        if (steps == before) return;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _state.resize(steps, IDLE);
        }
        // The new steps play as the others do.
        const float duration = before > 0 ? static_cast<float>(sequence.getTime(before - 1)) : 0.1f;
        for (unsigned int t = before; t < steps; ++t)
        {
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            geode->addDrawable(_emptyGeometry.get());
            sequence.addChild(geode.get());
            sequence.setTime(t, duration);
        }
    }
    catch (const std::bad_alloc&)
    {
        krmNotify(osg::WARN, "[KRM Loader]  not enough memory for the new steps of the followed file");
    }
    // Children and states must agree for the streamer to go on.
    if (sequence.getNumChildren() != _state.size())
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _state.resize(std::min<size_t>(_state.size(), sequence.getNumChildren()));
        _following = false;
    }
    // A sequence started without children plays backwards until told again.
    if (before == 0 && sequence.getNumChildren() > 0)
    {
        osg::Sequence::LoopMode mode;
        int begin = 0, end = -1;
        sequence.getInterval(mode, begin, end);
        sequence.setInterval(mode, begin, end);
    }
}

void KRMStepStreamer::placeFrame(unsigned int t, const KRMStageFrame& frame)
{
    // Only a step that shows or holds its old row is given the new one; the
    // others read theirs when they are shown.
    std::lock_guard<std::mutex> lock(_mutex);
    if (t >= _state.size()) return;
    const bool held = _state[t] == SHOWN || _state[t] == BUILT ||
                      (_state[t] == IDLE && std::find(_shown.begin(), _shown.end(), t) != _shown.end());
    if (!held) return;
    _frames[t] = frame;
    _state[t] = BUILT;
}

void KRMStepStreamer::extendPass(osg::Sequence& sequence)
{
    // The appended rows get their own pass, as the first rows had theirs;
    // the depth range and the whole-run maps take them in. The newest row
    // waits until it is whole or the next one comes.
    const unsigned int end = getPassEnd();
    if (!_passStarted || _pass || end <= _passRows) return;
    if (_maps)
    {
        osg::UserDataContainer* container = sequence.getUserDataContainer();
        osg::DoubleArray* times =
            container ? dynamic_cast<osg::DoubleArray*>(container->getUserObject(KRMScene::TIMES)) : 0;
        if (!times || times->size() < end) _maps.reset();
        else if (!_maps->setSteps(&times->front(), end)) dropMaps();
    }
    _rangeFinal = false;
    _passProgress = -1.0;
    sequence.setUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, true);
    startPass();
}
