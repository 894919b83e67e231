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
        // A compact frame's stage stands for its vertices.
        const bool same = a.vertices.valid() ? isSameArray(a.vertices.get(), b.vertices.get())
                                             : a.stage.valid() && isSameArray(a.stage.get(), b.stage.get());
        return same && isSameArray(a.indices.get(), b.indices.get());
    }
}

bool KRMStepStreamer::startFollowing(double secondsApart)
{
    const unsigned int steps = static_cast<unsigned int>(_cache->getNumberOfSteps());
    _follow.reset(new KRMFollow(*_reader, *_bedNormals, steps, secondsApart));
    _following = _follow->start();
    if (!_following) _follow.reset();
    // The newest row may be half written: the maps end before it, and
    // before its time, until it is whole.
    if (_following && steps > 0) _runPass->limitMaps(_reader->getTimeValues(), steps - 1);
    return _following;
}

unsigned int KRMStepStreamer::getPassEnd() const
{
    // A followed file's newest row may yet change: a later pass reads it.
    const unsigned int steps = static_cast<unsigned int>(_cache->getNumberOfSteps());
    const bool newestOpen = _following && !_newestWhole && steps > 0;
    return steps - (newestOpen ? 1 : 0);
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
    if (_following && t + 1 >= _cache->getNumberOfSteps()) return;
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
            const size_t before = _cache->getNumberOfSteps();
            growSteps(sequence, records);
            const size_t after = _cache->getNumberOfSteps();
            if (after > before)
            {
                const double delay = std::chrono::duration<double>(std::chrono::steady_clock::now() - item.seen).count();
                _stepsAdded += static_cast<unsigned int>(after - before);
                _addDelaySum += delay * (after - before);
                _addDelayMost = std::max(_addDelayMost, delay);
            }
            for (const auto& frame : item.frames)
            {
                // Only a step that shows or holds its old row is given the new one.
                const bool inGeode = std::find(_shown.begin(), _shown.end(), frame.first) != _shown.end();
                _cache->place(frame.first, frame.second, inGeode);
            }
            noteNewest(item);
            reportOnce(item.newestMessage);
            continue;
        }
        // The scene keeps the steps it has; the file is no longer looked at.
        std::ostringstream line;
        line << records.message << "; the scene keeps its " << _cache->getNumberOfSteps()
             << " steps and no longer follows it";
        krmNotify(osg::WARN, line.str());
        _following = false;
    }
    markFollowed(sequence);
    if (!_following)
    {
        _follow.reset();
        _runPass->stopFollowing();
        return;
    }
    _runPass->extend(sequence, getPassEnd());
}

void KRMStepStreamer::noteNewest(const KRMFollow::News& item)
{
    if (item.records.state == KRMReader::Records::GREW) _newestWhole = false;
    const bool built = !item.frames.empty() && item.frames.back().first + 1 == _cache->getNumberOfSteps();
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
    const unsigned int before = static_cast<unsigned int>(_cache->getNumberOfSteps());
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
        _cache->resize(steps);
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
    if (sequence.getNumChildren() != _cache->getNumberOfSteps())
    {
        _cache->resize(std::min<size_t>(_cache->getNumberOfSteps(), sequence.getNumChildren()));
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
