#include "KRMStepStreamer.h"
#include "KRMNotify.h"
#include "KRMSceneLayout.h"
#include "KRMStepGeometry.h"

#include <osg/Array>
#include <osg/Geode>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sstream>

namespace
{
    // A sequence that changes by at most this many steps from one update to
    // the next is playing (faster than it is drawn); more is a jump.
    const int MAX_STRIDE = 8;

    bool contains(const std::vector<unsigned int>& steps, unsigned int t)
    {
        return std::find(steps.begin(), steps.end(), t) != steps.end();
    }
}

KRMStepStreamer::KRMStepStreamer(std::unique_ptr<KRMReader> reader, osg::Vec3Array* bedNormals,
                                 osg::FloatArray* bedHeights, unsigned int steps, unsigned int workers,
                                 double wetThreshold, int ahead, bool rowPass):
    _reader(std::move(reader)),
    _bedNormals(bedNormals),
    _bedHeights(bedHeights),
    _emptyGeometry(new osg::Geometry),
    _ahead(ahead >= 0 ? static_cast<unsigned int>(ahead) : std::max(2u, workers + 1)),
    _lastValue(-1),
    _direction(1),
    _stride(1),
    _stepsShown(0),
    _stepsBuiltLate(0),
    _following(false),
    _newestWhole(false),
    _newestStep(0),
    _stepsAdded(0),
    _addDelaySum(0.0),
    _addDelayMost(0.0)
{
    if (rowPass)
    {
        _runPass.reset(new KRMRunPass(*_reader, _bedHeights.get(), steps, wetThreshold,
            [this]() { return _cache->waitTurn(); },
            [this](unsigned int t, const std::string& message) { reportStep(t, message); },
            std::min(workers, _ahead) + 1));
    }
    _emptyGeometry->setUseDisplayList(false);
    // The rows read for the steps shown feed the pass, which skips them.
    KRMStepCache::RowTaker taker;
    if (_runPass)
    {
        KRMRunPass* pass = _runPass.get();
        taker.claim = [pass](unsigned int t) { return pass->claimRow(t); };
        taker.take = [pass](unsigned int t, const float* row, const float* faces) { pass->takeRow(t, row, faces); };
    }
    // No worker idles for steps that are never asked for ahead.
    _cache.reset(new KRMStepCache(*_reader, *_bedNormals, steps, std::min(workers, _ahead), taker));
}

KRMStepStreamer::~KRMStepStreamer()
{
    // Its looks read through the reader.
    _follow.reset();
    _cache->stop();
    const unsigned int rowsTaken = _runPass ? _runPass->getRowsTaken() : 0;
    // Before the reader goes: the pass ends after the row it is reading.
    _runPass.reset();
    std::ostringstream summary;
    summary << "[KRM Loader]  streamed steps: " << _stepsShown << " shown, " << _stepsBuiltLate
            << " built while due, " << _cache->getStepsBuiltAhead() << " built ahead, " << rowsTaken
            << " of their rows taken by the pass";
    krmNotify(osg::INFO, summary.str());
    if (_stepsAdded > 0)
    {
        std::ostringstream added;
        added << "[KRM Loader]  followed steps: " << _stepsAdded << " added, "
              << 1000.0 * _addDelaySum / _stepsAdded << " ms after the look that found them on average, "
              << 1000.0 * _addDelayMost << " ms at most";
        krmNotify(osg::INFO, added.str());
    }
}

void KRMStepStreamer::operator()(osg::Node* node, osg::NodeVisitor* nv)
{
    // The sequence picks the step to show in its own traversal.
    traverse(node, nv);
    osg::Sequence* sequence = dynamic_cast<osg::Sequence*>(node);
    if (sequence && _follow) followFile(*sequence);
    const size_t steps = _cache->getNumberOfSteps();
    if (!sequence || sequence->getNumChildren() != steps) return;
    int value = sequence->getValue();
    if (value < 0 || value >= static_cast<int>(steps)) return;
    if (value != _lastValue) ++_stepsShown;
    followDirection(value, static_cast<int>(steps));
    // The steps asked for in the first traversal claim their rows from the
    // pass before it reads any.
    if (_runPass && !_runPass->isStarted()) _runPass->prepare(getPassEnd());
    update(*sequence, value, true);
    // After the first frame's step: the pass never comes before it.
    if (!_runPass) return;
    if (!_runPass->isStarted()) startPass();
    _runPass->takeIn(*sequence, static_cast<unsigned int>(steps), _following);
}

void KRMStepStreamer::showFirstStep(osg::Sequence& sequence, unsigned int t)
{
    if (t >= _cache->getNumberOfSteps()) return;
    _lastValue = static_cast<int>(t);
    showStep(sequence, t, false);
}

void KRMStepStreamer::followDirection(int value, int nsteps)
{
    if (_lastValue >= 0 && value != _lastValue)
    {
        int change = value - _lastValue;
        if (2 * std::abs(change) > nsteps) change += change > 0 ? -nsteps : nsteps;   // round the end
        // A small change is the playing speed; a larger one is a jump.
        if (change != 0 && std::abs(change) <= MAX_STRIDE)
        {
            _direction = change > 0 ? 1 : -1;
            _stride = std::abs(change);
        }
    }
    _lastValue = value;
}

void KRMStepStreamer::update(osg::Sequence& sequence, int value, bool due)
{
    const int nsteps = static_cast<int>(_cache->getNumberOfSteps());
    std::vector<unsigned int> ahead;
    for (unsigned int i = 1; i <= _ahead && static_cast<int>(i) < nsteps; ++i)
    {
        int t = ((value + _direction * _stride * static_cast<int>(i)) % nsteps + nsteps) % nsteps;
        if (!contains(ahead, t) && t != value) ahead.push_back(t);
    }
    std::vector<unsigned int> kept = ahead;
    kept.push_back(value);
    kept.push_back(((value - _direction * _stride) % nsteps + nsteps) % nsteps);

    // The steps ahead, nearest first; the shown step is served here.
    KRMStepCache::Messages leftBehind;
    _cache->ask(ahead, kept, leftBehind);
    for (const auto& message : leftBehind) reportStep(message.first, message.second);

    showStep(sequence, value, due);

    // Steps built ahead go into their geodes: their buffers are made when
    // they are first drawn.
    KRMStepCache::Frames ready;
    _cache->takeReady(ready);
    for (auto& built : ready)
    {
        reportStep(built.first, built.second.message);
        try
        {
            setStepGeometry(sequence, built.first, createStepGeometry(built.second, _bedHeights.get()));
        }
        catch (const std::bad_alloc&)
        {
            _cache->release(built.first);
        }
    }

    // Replaced geometries take their arrays and GL objects with them.
    for (unsigned int t : std::vector<unsigned int>(_shown))
    {
        if (contains(kept, t)) continue;
        setStepGeometry(sequence, t, _emptyGeometry.get());
        _cache->release(t);
    }
}

void KRMStepStreamer::showStep(osg::Sequence& sequence, unsigned int t, bool due)
{
    KRMStageFrame frame;
    bool late = false;
    if (!_cache->take(t, frame, late)) return;
    if (late && due)
    {
        ++_stepsBuiltLate;
        std::ostringstream line;
        line << "[KRM Loader]  step " << t << " built while due";
        krmNotify(osg::INFO, line.str());
    }
    reportStep(t, frame.message);
    try
    {
        setStepGeometry(sequence, t, createStepGeometry(frame, _bedHeights.get()));
    }
    catch (const std::bad_alloc&)
    {
        _cache->release(t);
        std::ostringstream line;
        line << "[KRM Loader]  not enough memory to show step " << t;
        krmNotify(osg::WARN, line.str());
    }
    // Its row feeds the pass once the step is in its geode.
    _cache->handOnTaken();
}

void KRMStepStreamer::reportOnce(const std::string& message)
{
    // A step built again after it was released says nothing new.
    if (message.empty() || !_reported.insert(message).second) return;
    krmNotify(osg::WARN, message);
}

void KRMStepStreamer::setStepGeometry(osg::Sequence& sequence, unsigned int t, osg::Geometry* geometry)
{
    osg::ref_ptr<osg::Geometry> held = geometry;
    osg::Geode* geode = sequence.getChild(t) ? sequence.getChild(t)->asGeode() : 0;
    if (!geode) return;
    if (geode->getNumDrawables() == 0)
    {
        geode->addDrawable(geometry);
    }
    else
    {
        // How a viewer has its bounds computed (a vertical scale) stays
        // with the step, whatever geometry holds it.
        osg::Drawable* replaced = geode->getDrawable(0);
        if (replaced != geometry && !geometry->getComputeBoundingBoxCallback())
            geometry->setComputeBoundingBoxCallback(replaced->getComputeBoundingBoxCallback());
        geode->setDrawable(0, geometry);
    }
    bool filled = geometry != _emptyGeometry.get();
    auto it = std::find(_shown.begin(), _shown.end(), t);
    if (filled && it == _shown.end()) _shown.push_back(t);
    if (!filled && it != _shown.end()) _shown.erase(it);
}

void KRMStepStreamer::startPass()
{
    _runPass->start(getPassEnd());
}
