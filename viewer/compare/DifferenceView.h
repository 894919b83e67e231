// The difference of two runs on one mesh, step by step: one surface, the
// bed's triangles with each point at the higher of the two water surfaces
// (at the higher bed where both are dry), coloured by run 2's depth minus
// run 1's, each over its own bed (a scheme may change the bed),
// on a ramp symmetric about 0 where both are wet, and in a colour of its own
// where only one is (DifferenceColours.h). Computed in the update traversal
// from the steps the two sequences show then (built by then, streamed or
// not; run 2 follows run 1 by time as the time lock has it), so the models
// themselves are hidden, not stopped, while it is shown. A legend in
// metres, its range the step's largest absolute difference rounded up
// (or one fixed). While the window shows a whole-run map (MapView), the
// difference is that of the maps: the maximum depth (in metres, the surface
// at the higher maximum), the arrival or the time wet (in the model's time
// units, only where both runs were ever wet), or the bed difference (run
// 2's bed minus run 1's at every point, on its own range). The points
// whose bed changed are marked on the surface, and the legend names the
// marks, whenever there are some.
#ifndef KRM_DIFFERENCE_VIEW_H
#define KRM_DIFFERENCE_VIEW_H 1

#include "KeyUsage.h"
#include "DifferenceColours.h"
#include "MapView.h"
#include "MeshMatch.h"
#include "VerticalScale.h"

#include <osg/ApplicationUsage>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Switch>
#include <osgGA/GUIEventHandler>
#include <osgText/Font>
#include <osgText/Text>
#include <osgViewer/Viewer>

#include <string>
#include <vector>

class DifferenceView : public osg::Referenced
{
public:
    // The two models' roots, on one mesh (isOneMeshPair), and the scale the
    // heights are shown at (may be null).
    DifferenceView(osg::Group* first, osg::Group* second, VerticalScale* scale);

    // The surface, for the scene beside the models, and the legend, for
    // the overlay's frame; both follow setShown.
    osg::Geode* getSurface() { return _surface.get(); }
    osg::Switch* createLegend(osgText::Font* font);

    // The surface and legend in place of the models, or the models.
    void setShown(bool shown);
    // Leaves the node (a single run's legend, which the difference's
    // replaces) undrawn while the difference is shown.
    void hideWhileShown(osg::Node* node);
    bool isShown() const { return _shown; }

    // The legend's range in metres, above 0, in place of the step's largest
    // difference rounded up; 0 for that again.
    void setFixedRange(double range) { _fixedRange = range; }

    // The view whose map, when it shows one, is differenced instead of
    // the steps (may be null).
    void setMapView(MapView* maps) { _maps = maps; }

    // From the steps the sequences show now.
    void update();

    // At mesh point i (the bed's vertex order), as last updated. In the bed
    // difference, no water is compared: every point DRY_IN_BOTH, its
    // difference the bed's.
    DifferenceClass getClass(size_t i) const { return _classes[i]; }
    double getDifference(size_t i) const { return _differences[i]; }
    double getRange() const { return _range; }
    // The points whose bed height differs between the runs: their count,
    // and the marks drawn on them (null when there are none).
    size_t getNumBedChanges() const { return _numBedChanges; }
    bool isBedChanged(size_t i) const { return i < _bedChanged.size() && _bedChanged[i]; }
    osg::Geometry* getBedChangeMarks() { return _marks.get(); }

protected:
    virtual ~DifferenceView() {}

    // The depth per point of the step the model's sequence shows; NaN
    // where dry (below the wet depth) or not known.
    void readDepths(unsigned int model, std::vector<double>* depths) const;
    // The map's values per point, NaN where never wet, and the maximum
    // depth for the surface; false while the model has no maps.
    bool readMap(unsigned int model, MapView::View view, std::vector<double>* values,
                 std::vector<double>* depths) const;
    void updateLegend();
    void updateBeds();
    void addBedChangeMarks();
    // The model's bed height at mesh point i.
    double getBed(unsigned int model, size_t i) const;

    osg::Group* _models[2];   // the scene's
    double _wetThresholds[2];
    BedMesh _meshes[2];
    std::vector<bool> _bedChanged;
    size_t _numBedChanges;
    osg::ref_ptr<osg::Geometry> _marks;
    osg::ref_ptr<VerticalScale> _scale;
    osg::ref_ptr<osg::Geode> _surface;
    osg::ref_ptr<osg::Geometry> _geometry;
    osg::ref_ptr<osg::Switch> _legend;
    std::vector<osg::ref_ptr<osgText::Text> > _labels;
    osg::ref_ptr<osgText::Text> _title;
    std::string _titleText;
    osg::observer_ptr<MapView> _maps;
    std::vector<DifferenceClass> _classes;
    std::vector<double> _differences;
    double _range;
    double _fixedRange;
    double _labelledRange;
    bool _shown;
};

// The key k: the difference on and off.
class DifferenceKeyHandler : public osgGA::GUIEventHandler
{
public:
    explicit DifferenceKeyHandler(DifferenceView* view): _view(view) {}

    using osgGA::GUIEventHandler::handle;
    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    virtual void getUsage(osg::ApplicationUsage& usage) const;
    // Its keys in the usage, declared once, here.
    static const KeyUsage KEYS;

protected:
    osg::ref_ptr<DifferenceView> _view;
};

// The difference of the loaded root's two models hooked into the scene (the
// surface under the root, the legend in the overlay's frame when there is
// one, the key at the front of the handlers, the frame's depth and map
// legends hidden under it), shown from the start; the
// legend's range fixed when above 0 (--depth-range), the maps' difference
// shown while the view shows a map.
DifferenceView* installDifferenceView(osgViewer::Viewer& viewer, osg::Group* loaded, osg::Group* overlayFrame,
                                      VerticalScale* scale, double fixedRange, MapView* maps = 0);

#endif
