// What the window shows of the loaded models: the animation, or one of the
// whole-run maps in its place (the maximum depth, the arrival time, the
// time wet, the hazard). A map is built from what the scene carries when its model has
// its maps (a model built as it is shown has them when its pass over the
// steps ends); until then the view shows the bed alone.
#ifndef KRM_MAP_VIEW_H
#define KRM_MAP_VIEW_H 1

#include "HazardMap.h"
#include "KeyUsage.h"
#include "MapKinds.h"
#include "MapSurface.h"
#include "ModelReading.h"
#include "ReadingKeyHandler.h"

#include <osg/ApplicationUsage>
#include <osg/Group>
#include <osg/Referenced>
#include <osgGA/GUIEventHandler>

#include <string>
#include <vector>

class MapView : public osg::Referenced
{
public:
    // The map shown (NO_MAP: the animation), one the window draws
    // (MapKinds.h). BED_DIFFERENCE_MAP, run 2's bed minus run 1's, is drawn
    // by the difference of two runs (DifferenceView) and offered only with it.
    typedef MapKind View;

    // Draws each model's map in place of its animation while one is shown.
    MapView(const std::vector<osg::Group*>& modelRoots, ModelReading* reading);

    View getView() const { return _view; }
    void setView(View view) { _view = view; }
    // The animation, the maps the window draws in their rows' order (the
    // bed difference where it is offered), and back.
    void showNextView();
    void setBedDifferenceOffered(bool offered) { _bedDifferenceOffered = offered; }
    bool isBedDifferenceOffered() const { return _bedDifferenceOffered; }

    // The word of a map the window draws, as --map takes it ("max-depth",
    // "arrival", "duration", "bed-difference"); false for any other word.
    static bool readViewWord(const std::string& word, View* view);
    // As the status line names the view, its row's name: "maximum depth",
    // "arrival time", "time wet", "bed difference"; empty for the animation.
    static std::string getViewName(View view);

    // Whether the first model's map is drawn; progress, if given, the share
    // of its steps read for the maps meanwhile. Builds the maps that have
    // come, so that whatever asks first in a traversal has them.
    // The bed difference waits for nothing; the hazard map is made here
    // when first shown (the update traversal asks, through the legends).
    bool isMapReady(double* progress = 0);
    // The depth colours the view draws with: a map of depth is never flat;
    // a time map has none (DEPTH_FLAT).
    ModelReading::DepthMode getShownDepthMode() const;
    // The first model's times at the two ends of the shown time map's ramp,
    // and the units of its times; false without a time map drawn.
    bool getTimeRange(double* low, double* high);
    std::string getTimeUnits() const;

    // The shown map's value at the point (the file's coordinates) of the
    // model (its index in file order), as the map draws it: the maximum
    // depth (0 where never wet), the arrival time (NaN where never wet) or
    // the time wet, in the model's time units; false while the animation is
    // shown or the model has no maps yet, and outside its mesh.
    bool getMapValue(unsigned int model, double x, double y, double* value);
    // The model's time units, for a time map's value.
    std::string getTimeUnits(unsigned int model) const;

    ModelReading* getReading() const { return _reading.get(); }

    // The hazard map's classes and debris factor (--hazard, -O debris=).
    void setHazardSettings(const HazardSettings& settings) { _hazardSettings = settings; }
    const HazardSettings& getHazardSettings() const { return _hazardSettings; }
    // Whether the first model's hazard map, once made, had the water's
    // speed from its file (false: depth-only classes).
    bool hasHazardVelocity() const { return !_models.empty() && _models.front().hazardVelocity; }

    // Builds the maps that have come and shows the view's among a model's;
    // false while it has none. The cull traversal runs it.
    bool drawMaps(osg::Switch& maps);

protected:
    virtual ~MapView();

    void buildArrivedMaps();

    struct Model
    {
        osg::Group* root;
        osg::Sequence* sequence;
        // The model's maps, drawn through its sequence, outside the scene's
        // children: the scene keeps its layout.
        osg::ref_ptr<osg::Switch> holder;
        MapSurfaces surfaces;
        bool failed = false;
        // The mesh and the maps a probe reads, taken from the scene once.
        bool sampled = false;
        osg::ref_ptr<osg::Vec3Array> vertices;
        std::vector<unsigned int> indices;
        std::vector<double> maxDepth, arrival, duration, hazard;
        std::vector<bool> wet;
        // The hazard map, made when first shown (it reads every point's
        // series through the probe).
        bool hazardTried = false, hazardVelocity = false;
    };

    void buildHazardMap(Model& model);

    bool readSampledMaps(Model& model);

    std::vector<Model> _models;
    osg::ref_ptr<ModelReading> _reading;
    View _view;
    bool _bedDifferenceOffered = false;
    HazardSettings _hazardSettings;
};

// The key that cycles the view, M, beside the reading keys.
// One handler with the reading keys, as the viewer lists its handlers.
class MapKeyHandler : public ReadingKeyHandler
{
public:
    explicit MapKeyHandler(MapView* view): ReadingKeyHandler(view->getReading()), _view(view) {}
    using ReadingKeyHandler::handle;
    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    virtual void getUsage(osg::ApplicationUsage& usage) const;
    // Its keys in the usage, declared once, here.
    static const KeyUsage KEYS;

protected:
    osg::ref_ptr<MapView> _view;
};

#endif
