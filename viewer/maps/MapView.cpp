/*
 * Holds which view is shown and puts a map in the animation's place when the scene is culled. The
 * constructor hangs a callback on each model's sequence, and that callback either lets the
 * traversal go on or sends it to the model's switch of maps. The switch is filled once the
 * sequence has its maps, by whichever of isMapReady and drawMaps runs first, and the hazard map is
 * added later by isMapReady alone. Probes do not use the drawn surfaces: getMapValue interpolates
 * in arrays read from the scene on first need.
 */
#include "MapView.h"
#include "KRMSceneLayout.h"
#include "MapSample.h"
#include "SceneReader.h"
#include "VerticalScale.h"

#include <osg/Geode>
#include <osg/NodeCallback>
#include <osg/Uniform>
#include <osg/Notify>
#include <osg/ValueObject>

#include <cmath>

namespace
{
    // While a map is shown, the cull traversal goes to it in place of the
    // animation, under the sequence's state (the water program and its
    // colours); the update traversal, which builds the steps and the maps,
    // goes on as before.
    class DrawMapInstead : public osg::NodeCallback
    {
    public:
        // Holds references to the view and the switch, so both live as long as the sequence that
        // carries the callback. The view keeps its sequences by plain pointer, so this makes no
        // ring of references.
        DrawMapInstead(MapView* view, osg::Switch* maps): _view(view), _maps(maps) {}
        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            // If drawMaps has nothing to show, neither the animation nor a map is traversed.
            if (_view->getView() == NO_MAP) traverse(node, nv);
            else if (_view->drawMaps(*_maps)) _maps->accept(*nv);
        }

    private:
        osg::ref_ptr<MapView> _view;
        osg::ref_ptr<osg::Switch> _maps;
    };
}

MapView::MapView(const std::vector<osg::Group*>& modelRoots, ModelReading* reading):
    _reading(reading),
    _view(NO_MAP)
{
    for (osg::Group* root : modelRoots)
    {
        Model model;
        model.root = root;
        model.sequence = KRMScene::getSequence(root);
        // Without a sequence there is no animation to replace and nowhere to hang the callback.
        if (!model.sequence) continue;
        model.holder = new osg::Switch;
        model.holder->setName("whole-run maps");
        // Added, not set, so that a cull callback already on the sequence is kept.
        model.sequence->addCullCallback(new DrawMapInstead(this, model.holder.get()));
        _models.push_back(model);
    }
}

MapView::~MapView()
{
}

void MapView::showNextView()
{
    // Looks only at the kinds after the present one; when none is left the view falls back to
    // NO_MAP, and the next call starts from there.
    for (int i = _view + 1; i < MAP_KIND_COUNT; ++i)
    {
        const MapKindRow& row = getMapKindRow(static_cast<MapKind>(i));
        if (row.drawing == MAP_NOT_DRAWN || (row.drawing == MAP_BED_CHANGE && !_bedDifferenceOffered)) continue;
        _view = row.kind;
        return;
    }
    _view = NO_MAP;
}

bool MapView::readViewWord(const std::string& word, View* view)
{
    MapKind kind = NO_MAP;
    // The view is written only on success, so a caller's default survives an unknown word.
    if (!findMapKind(word, &kind) || getMapKindRow(kind).drawing == MAP_NOT_DRAWN) return false;
    *view = kind;
    return true;
}

std::string MapView::getViewName(View view)
{
    return getMapKindRow(view).name;
}

bool MapView::isMapReady(double* progress)
{
    // Stands for every early return; only a model still waiting for its maps gets another figure
    // from hasMaps below.
    if (progress) *progress = 1.0;
    if (_models.empty()) return false;
    buildArrivedMaps();
    if (getMapKindRow(_view).drawing == MAP_BED_CHANGE) return true;
    // The hazard map reads the file through the probe: made here, in the
    // update traversal, never in the cull.
    if (_view == HAZARD_MAP)
        for (Model& each : _models)
            if (!each.hazardTried && each.holder->getNumChildren() == MapSurfaces::HAZARD_CHILD) buildHazardMap(each);
    const Model& model = _models.front();
    // Three children mean that the hazard map was tried and could not be made, four that it is
    // there. With none, the basic maps are still to come and the progress is asked for below.
    if (_view == HAZARD_MAP && model.holder->getNumChildren() > 0)
        return model.holder->getNumChildren() > MapSurfaces::HAZARD_CHILD;
    if (model.holder->getNumChildren() > 0) return true;
    // Called for the progress alone; its answer is not used.
    hasMaps(model.sequence, progress);
    return false;
}

// The reading's own mode is left as it is, so going back to the animation brings back the colours
// chosen for it.
ModelReading::DepthMode MapView::getShownDepthMode() const
{
    const ModelReading::DepthMode mode = _reading->getDepthMode();
    switch (getMapKindRow(_view).drawing)
    {
        case MAP_DEPTH_RAMP: return mode == ModelReading::DEPTH_FLAT ? ModelReading::DEPTH_RAMP : mode;
        case MAP_TIME_RAMP:
        case MAP_HAZARD_CLASSES:
        case MAP_BED_CHANGE: return ModelReading::DEPTH_FLAT;
        default: return mode;
    }
}

bool MapView::getTimeRange(double* low, double* high)
{
    // isMapReady comes before the surfaces are read because it builds them, and it is false when
    // there is no model, which makes front() valid. On false the outputs are not written.
    if (getMapKindRow(_view).drawing != MAP_TIME_RAMP || !isMapReady()) return false;
    const MapSurfaces& surfaces = _models.front().surfaces;
    *low = _view == ARRIVAL_MAP ? surfaces.firstArrival : 0.0;
    *high = _view == ARRIVAL_MAP ? surfaces.lastArrival : surfaces.longestDuration;
    return true;
}

std::string MapView::getTimeUnits() const
{
    // The leading :: reaches the free function; the plain name would find the members, which take
    // no sequence.
    return _models.empty() ? std::string() : ::getTimeUnits(_models.front().sequence);
}

// Reads the mesh and maps once they have come. A failed try is repeated at the next call, since
// sampled is set only after everything has been read.
bool MapView::readSampledMaps(Model& model)
{
    if (model.sampled) return true;
    if (!hasMaps(model.sequence)) return false;
    // An earlier try may have failed after reading the mesh, so both start empty.
    model.vertices = 0;
    model.indices.clear();
    if (!readMesh(model.root, &model.vertices, &model.indices)) return false;
    const size_t count = model.vertices->size();
    if (!readMapValues(model.sequence, KRMScene::MAX_DEPTH, count, &model.maxDepth) ||
        !readMapValues(model.sequence, KRMScene::ARRIVAL_TIME, count, &model.arrival) ||
        !readMapValues(model.sequence, KRMScene::WET_DURATION, count, &model.duration))
        return false;
    model.wet.resize(count);
    // A point counts as wet when it has an arrival time, and sampleMap leaves out triangles with
    // none such.
    for (size_t i = 0; i < count; ++i) model.wet[i] = !std::isnan(model.arrival[i]);
    model.sampled = true;
    return true;
}

bool MapView::getMapValue(unsigned int model, double x, double y, double* value)
{
    if (_view == NO_MAP || model >= _models.size() || !readSampledMaps(_models[model])) return false;
    Model& m = _models[model];
    // Starts at zero, so a scene without an origin is sampled in its own coordinates. With an
    // origin of 500000, an x of 500010 is looked up at 10.
    osg::Vec3d origin;
    m.root->getUserValue(KRMScene::ORIGIN, origin);
    // Depths and durations are 0 at a dry corner; times have none there.
    if (_view == HAZARD_MAP && m.hazard.empty())
    {
        bool velocity = false;
        // Read once and kept. The map is not made here, so a probe gets no hazard until
        // buildHazardMap has run.
        if (!readHazardMap(m.root, &m.hazard, &velocity)) return false;
        // One NaN corner with a weight would make the whole interpolated value NaN.
        for (double& h : m.hazard)
            if (std::isnan(h)) h = 0.0;
    }
    const std::vector<double>& values = _view == MAX_DEPTH_MAP ? m.maxDepth
                                      : _view == ARRIVAL_MAP   ? m.arrival
                                      : _view == HAZARD_MAP    ? m.hazard
                                                               : m.duration;
    const MapValueKind kind = getMapKindRow(_view).corners;
    if (!sampleMap(*m.vertices, m.indices, values, m.wet, kind, x - origin.x(), y - origin.y(), value)) return false;
    // sampleMap gives NaN where no corner was ever wet: that is 0 for a depth or duration, while
    // an arrival time stays NaN.
    if (std::isnan(*value) && kind == MAP_ALL_CORNERS) *value = 0.0;
    // The hazard's class, as the map colours it.
    if (_view == HAZARD_MAP) *value = classifyHazardValue(_hazardSettings.scheme, *value);
    return true;
}

std::string MapView::getTimeUnits(unsigned int model) const
{
    return model < _models.size() ? ::getTimeUnits(_models[model].sequence) : std::string();
}

// Cheap to call in each traversal: a model is passed over once it has its maps, has failed or is
// still waiting for them.
void MapView::buildArrivedMaps()
{
    for (Model& model : _models)
    {
        if (model.holder->getNumChildren() > 0 || model.failed || !hasMaps(model.sequence)) continue;
        // A failure is remembered, or the whole mesh would be read again at every call.
        model.failed = !createMapSurfaces(model.root, model.sequence, model.holder.get(), &model.surfaces);
        if (model.failed) continue;
        VerticalScale* scale = _reading->getVerticalScale();
        // Drawable 0 is the single geometry createMapGeode puts in a geode. The scale may be null,
        // which ends the loop at once.
        for (unsigned int i = 0; scale && i < model.holder->getNumChildren(); ++i)
            scale->addSurface(model.holder->getChild(i)->asGeode()->getDrawable(0));
    }
}

void MapView::buildHazardMap(Model& model)
{
    // Set before the work, so that a failure is not tried and reported again at each update.
    model.hazardTried = true;
    std::string error;
    std::vector<double> hazard;
    // The order matters: the map is read back only once it has been made.
    if (!makeHazardMap(model.root, _hazardSettings, &model.hazardVelocity, &error) ||
        !readHazardMap(model.root, &hazard, 0))
    {
        OSG_WARN << "The hazard map cannot be made: " << error << std::endl;
        return;
    }
    osg::ref_ptr<osg::Geode> geode = createHazardSurface(model.root, model.sequence, hazard, _hazardSettings.scheme);
    if (!geode.valid()) return;
    // Must be the fourth child to land on HAZARD_CHILD, which is why isMapReady waits for exactly
    // three before calling.
    model.holder->addChild(geode.get(), false);
    if (VerticalScale* scale = _reading->getVerticalScale()) scale->addSurface(geode->getDrawable(0));
}

bool MapView::drawMaps(osg::Switch& maps)
{
    buildArrivedMaps();
    // setValue on a place past the end would grow the switch's list, so nothing is set before all
    // three basic maps are in.
    if (maps.getNumChildren() <= MapSurfaces::DURATION_CHILD) return false;
    maps.setValue(MapSurfaces::MAX_DEPTH_CHILD, _view == MAX_DEPTH_MAP);
    maps.setValue(MapSurfaces::ARRIVAL_CHILD, _view == ARRIVAL_MAP);
    maps.setValue(MapSurfaces::DURATION_CHILD, _view == DURATION_MAP);
    // Until the hazard map is made, choosing it turns the other three off and leaves only the bed
    // in sight.
    if (maps.getNumChildren() > MapSurfaces::HAZARD_CHILD) maps.setValue(MapSurfaces::HAZARD_CHILD, _view == HAZARD_MAP);
    // The depth map's own mode, over the animation's flat colour.
    osg::StateSet* state = maps.getChild(MapSurfaces::MAX_DEPTH_CHILD)->getOrCreateStateSet();
    osg::Uniform* mode = state->getUniform(KRMScene::DEPTH_MODE);
    if (!mode)
    {
        // The uniform's value changes between frames; DYNAMIC makes a threaded viewer finish
        // drawing with it before the next update.
        state->setDataVariance(osg::Object::DYNAMIC);
        state->addUniform(mode = new osg::Uniform(KRMScene::DEPTH_MODE, 0));
    }
    // Set at every call, because the reading's depth mode can change while the map is shown.
    mode->set(static_cast<int>(getShownDepthMode()));
    return true;
}

bool MapKeyHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa)
{
    // Compares with the capital letter, so a plain m goes on to the reading keys along with all
    // other events.
    if (ea.getEventType() != osgGA::GUIEventAdapter::KEYDOWN || ea.getKey() != 'M')
        return ReadingKeyHandler::handle(ea, aa);
    _view->showNextView();
    return true;
}

void MapKeyHandler::getUsage(osg::ApplicationUsage& usage) const
{
    ReadingKeyHandler::getUsage(usage);
    KEYS.addTo(usage);
}

const KeyUsage MapKeyHandler::KEYS({
    {"M", "Show the animation, or the maximum depth, arrival time, time wet or hazard map"},
});
