/*
 * Colours a copy of the first run's mesh by the difference between two runs and draws it in place
 * of both models. While it is shown, a callback on the surface recomputes it in each update
 * traversal: both runs' depths at their current steps, or the values of a map, are read per point,
 * classed as wet or dry, and turned into a range, heights, colours and legend texts. The
 * bed-change map takes a shorter path that needs the beds alone. Points are matched by index, so
 * the comparison has meaning only where both runs number their vertices alike.
 */
#include "DifferenceView.h"
#include "DepthLegend.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"

#include <osg/BlendFunc>
#include <osg/LineWidth>
#include <osg/NodeCallback>
#include <osg/Point>
#include <osg/PolygonOffset>
#include <osg/Sequence>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <utility>

namespace
{
    // Marks a point with no value, dry or never wet, in the per-point arrays. It must be tested
    // with isnan, since NaN compares unequal even to itself.
    const double NaN = std::numeric_limits<double>::quiet_NaN();

    // In the overlay's 1280 by 1024 frame, where the depth legend is.
    const float BAR_LEFT = 1190.0f, BAR_RIGHT = 1220.0f, BAR_BOTTOM = 420.0f, BAR_TOP = 780.0f;
    const float PANEL_LEFT = 1000.0f, PANEL_RIGHT = 1250.0f, PANEL_BOTTOM = 320.0f, PANEL_TOP = 835.0f;
    // The bed-changed entry, where there is one, lengthens the panel down.
    const float BED_ENTRY_HEIGHT = 40.0f;
    const int NUM_LABELS = 5;

    // A model root, or a single run's legend, hidden while the difference
    // is shown; its update traversal goes on, so that its steps are built
    // and followed.
    class HiddenWhileShown : public osg::NodeCallback
    {
    public:
        // The view is held weakly, so the callback does not keep it alive. Once the view is gone
        // the lock fails and the node is drawn as usual.
        explicit HiddenWhileShown(DifferenceView* view): _view(view) {}
        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            osg::ref_ptr<DifferenceView> view;
            if (!_view.lock(view) || !view->isShown()) traverse(node, nv);
        }

    private:
        osg::observer_ptr<DifferenceView> _view;
    };

    // Recomputes the surface before its own traversal goes on. With a node mask of 0 the update
    // visitor passes the surface by, so a hidden difference costs nothing per frame.
    class SurfaceUpdate : public osg::NodeCallback
    {
    public:
        explicit SurfaceUpdate(DifferenceView* view): _view(view) {}
        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            osg::ref_ptr<DifferenceView> view;
            if (_view.lock(view) && view->isShown()) view->update();
            traverse(node, nv);
        }

    private:
        osg::observer_ptr<DifferenceView> _view;
    };

    // A signed label of three significant digits: 0.25 gives "+0.25", -0.5 gives "-0.5", and 0
    // gives "0" without a sign.
    std::string number(double value)
    {
        std::ostringstream text;
        text.precision(3);
        if (value > 0.0) text << "+";
        text << value;
        return text.str();
    }

    osgText::Text* createLabel(osgText::Font* font, const std::string& label, const osg::Vec3& position,
                               osgText::Text::AlignmentType alignment)
    {
        osgText::Text* text = createLegendLabel(font, label, position, alignment);
        // The texts change during the update traversal. Marked dynamic, they are finished drawing
        // before the next frame's update may touch them when drawing runs in its own thread.
        text->setDataVariance(osg::Object::DYNAMIC);
        return text;
    }

    // Appends one rectangle, counter-clockwise from its lower-left corner. The first two corners
    // take the low colour and the last two the high one, so the blend runs upwards. Both arrays
    // grow by four together, as binding a colour to each vertex needs.
    void addQuad(osg::Vec3Array* vertices, osg::Vec4Array* colours, float left, float right, float bottom, float top,
                 const osg::Vec4& low, const osg::Vec4& high)
    {
        vertices->push_back(osg::Vec3(left, bottom, 0.0f));
        vertices->push_back(osg::Vec3(right, bottom, 0.0f));
        vertices->push_back(osg::Vec3(right, top, 0.0f));
        vertices->push_back(osg::Vec3(left, top, 0.0f));
        colours->push_back(low);
        colours->push_back(low);
        colours->push_back(high);
        colours->push_back(high);
    }

    // The geometry is returned without a reference held on it, so the caller must give it to a
    // ref_ptr or a geode at once.
    osg::Geometry* createQuads(osg::Vec3Array* vertices, osg::Vec4Array* colours)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(vertices);
        geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, vertices->size()));
        return geometry.release();
    }
}

DifferenceView::DifferenceView(osg::Group* first, osg::Group* second, VerticalScale* scale):
    _numBedChanges(0),
    _scale(scale),
    _range(0.01),
    _fixedRange(0.0),
    _labelledRange(-1.0),
    _shown(false)
{
    _models[0] = first;
    _models[1] = second;
    for (unsigned int m = 0; m < 2; ++m)
    {
        readBedMesh(_models[m], &_meshes[m]);
        // A model without a bed mesh gets an empty array, so that later code can dereference the
        // vertices of either run without a test.
        if (!_meshes[m].vertices.valid()) _meshes[m].vertices = new osg::Vec3Array;
    }
    const BedMesh& mesh = _meshes[0];
    double lowest = 0.0, highest = 0.0;
    // Beds are compared only where the point counts agree. Otherwise the count stays 0, and with
    // it the marks, their legend entry and the longer panel are left out.
    _numBedChanges = _meshes[1].vertices->size() == mesh.vertices->size()
                         ? findBedChanges(mesh, _meshes[1], &_bedChanged, &lowest, &highest) : 0;
    for (unsigned int m = 0; m < 2; ++m)
    {
        _wetThresholds[m] = KRMScene::DEFAULT_WET_THRESHOLD;
        osg::Sequence* sequence = KRMScene::getSequence(_models[m]);
        // Each run is judged by its own threshold; the default set above stands where the sequence
        // carries none.
        if (sequence) sequence->getUserValue(KRMScene::WET_THRESHOLD, _wetThresholds[m]);
        _models[m]->addCullCallback(new HiddenWhileShown(this));
    }
    const size_t npoints = mesh.vertices.valid() ? mesh.vertices->size() : 0;
    _classes.assign(npoints, DRY_IN_BOTH);
    _differences.assign(npoints, NaN);

    _geometry = new osg::Geometry;
    _geometry->setDataVariance(osg::Object::DYNAMIC);
    _geometry->setUseDisplayList(false);
    _geometry->setUseVertexBufferObjects(true);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(npoints);
    // A copy, because each update overwrites the heights in the geometry, while the mesh must keep
    // the bed that depths and bed differences are taken from.
    if (npoints) std::copy(mesh.vertices->begin(), mesh.vertices->end(), vertices->begin());
    _geometry->setVertexArray(vertices.get());
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array(npoints);
    std::fill(colours->begin(), colours->end(), DRY_IN_BOTH_COLOUR);
    _geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    _geometry->addPrimitiveSet(new osg::DrawElementsUInt(GL_TRIANGLES, mesh.indices.begin(), mesh.indices.end()));
    _surface = new osg::Geode;
    _surface->setName("difference");
    _surface->addDrawable(_geometry.get());
    if (_numBedChanges) addBedChangeMarks();
    // Its colours as they are: the classes must read as named in the legend.
    _surface->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED);
    // Hidden until setShown(true), which also lets the update callback run.
    _surface->setNodeMask(0);
    _surface->addUpdateCallback(new SurfaceUpdate(this));
}

void DifferenceView::addBedChangeMarks()
{
    // Each changed point, and the mesh's edges between two of them: the
    // line of a wall, the outline and hatching of a raised area. On the
    // surface's own vertices, which the surface is pushed back behind.
    std::set<std::pair<unsigned int, unsigned int> > edges;
    const std::vector<unsigned int>& indices = _meshes[0].indices;
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
        for (size_t c = 0; c < 3; ++c)
        {
            const unsigned int a = indices[t + c], b = indices[t + (c + 1) % 3];
            // Ordering the pair makes an edge shared by two triangles count once: triangles 4, 7,
            // 9 and 9, 7, 5 both give (7, 9), which the set keeps a single time. Without this,
            // shared edges would be drawn twice.
            if (_bedChanged[a] && _bedChanged[b]) edges.insert(std::make_pair(std::min(a, b), std::max(a, b)));
        }
    osg::ref_ptr<osg::DrawElementsUInt> lines = new osg::DrawElementsUInt(GL_LINES);
    for (const std::pair<unsigned int, unsigned int>& edge : edges)
    {
        lines->push_back(edge.first);
        lines->push_back(edge.second);
    }
    osg::ref_ptr<osg::DrawElementsUInt> points = new osg::DrawElementsUInt(GL_POINTS);
    for (size_t i = 0; i < _bedChanged.size(); ++i)
        if (_bedChanged[i]) points->push_back(static_cast<unsigned int>(i));

    _marks = new osg::Geometry;
    _marks->setName("bed changed");
    _marks->setDataVariance(osg::Object::DYNAMIC);
    _marks->setUseDisplayList(false);
    _marks->setUseVertexBufferObjects(true);
    // The array is shared, not copied, so the marks rise and fall with the surface whenever an
    // update writes new heights.
    _marks->setVertexArray(_geometry->getVertexArray());
    osg::ref_ptr<osg::Vec4Array> colour = new osg::Vec4Array;
    colour->push_back(BED_CHANGED_COLOUR);
    _marks->setColorArray(colour.get(), osg::Array::BIND_OVERALL);
    // There are no lines where no two changed points are neighbours. The points are not empty,
    // since this is called only when some bed changed.
    if (!lines->empty()) _marks->addPrimitiveSet(lines.get());
    _marks->addPrimitiveSet(points.get());
    osg::StateSet* state = _marks->getOrCreateStateSet();
    state->setAttributeAndModes(new osg::LineWidth(3.0f));
    state->setAttributeAndModes(new osg::Point(7.0f));
    _geometry->getOrCreateStateSet()->setAttributeAndModes(new osg::PolygonOffset(1.0f, 1.0f));
    _surface->addDrawable(_marks.get());
}

// Gives each point's depth at the step the run's sequence now stands on, NaN where it is dry. The
// result starts as all NaN, so each early return means a run that is dry everywhere. With a
// threshold of 0.1, a surface at 12.5 over a bed at 12.0 gives 0.5, while one at 12.05 stays NaN.
void DifferenceView::readDepths(unsigned int model, std::vector<double>* depths) const
{
    const size_t npoints = _classes.size();
    depths->assign(npoints, NaN);
    osg::Sequence* sequence = KRMScene::getSequence(_models[model]);
    if (!sequence) return;
    const int step = sequence->getValue();
    if (step < 0 || static_cast<unsigned int>(step) >= sequence->getNumChildren()) return;
    // A step not built holds no points: dry as far as can be told.
    std::vector<float> surface;
    if (!readStepHeights(sequence->getChild(step), npoints, &surface)) return;
    // Each run's depth over its own bed.
    const osg::Vec3Array& bed = *_meshes[model].vertices;
    if (bed.size() != npoints) return;
    for (size_t i = 0; i < npoints; ++i)
    {
        const double depth = double(surface[i]) - double(bed[i].z());
        if (std::isfinite(depth) && depth >= _wetThresholds[model]) (*depths)[i] = depth;
    }
}

// Reads a map's values, and the greatest depths that place the surface under them. A point without
// an arrival time was never wet and becomes NaN in both arrays, whatever number the map holds
// there. After a false return the outputs may be partly filled and must not be used; update() then
// fills them afresh.
bool DifferenceView::readMap(unsigned int model, MapView::View view, std::vector<double>* values,
                             std::vector<double>* depths) const
{
    osg::Sequence* sequence = KRMScene::getSequence(_models[model]);
    const size_t npoints = _classes.size();
    std::vector<double> arrival;
    if (!sequence || !hasMaps(sequence) || !readMapValues(sequence, KRMScene::ARRIVAL_TIME, npoints, &arrival) ||
        !readMapValues(sequence, KRMScene::MAX_DEPTH, npoints, depths))
        return false;
    const char* name = getMapKindRow(view).array;
    if (!name || !readMapValues(sequence, name, npoints, values)) return false;
    for (size_t i = 0; i < npoints; ++i)
        if (std::isnan(arrival[i])) (*values)[i] = (*depths)[i] = NaN;
    return true;
}

void DifferenceView::update()
{
    std::vector<double> first, second, firstDepths, secondDepths;
    osg::ref_ptr<MapView> maps;
    const MapView::View view = _maps.lock(maps) ? maps->getView() : NO_MAP;
    if (getMapKindRow(view).drawing == MAP_BED_CHANGE)
    {
        updateBeds();
        return;
    }
    // The maps whose row says they are differenced; else the step's depths.
    const MapDifference differenced = getMapKindRow(view).difference;
    // Both runs must have the map. If either lacks it, both fall back to the depths of their
    // steps, so that a map is never subtracted from a depth.
    bool mapped = (differenced == MAP_DIFFERENCED || differenced == MAP_DIFFERENCED_IN_WINDOW) &&
                  readMap(0, view, &first, &firstDepths) && readMap(1, view, &second, &secondDepths);
    if (!mapped)
    {
        readDepths(0, &first);
        readDepths(1, &second);
        firstDepths = first;
        secondDepths = second;
    }
    // A time has no value where a run was never wet: 0 stands for nothing.
    const bool times = mapped && getMapKindRow(view).corners == MAP_WET_CORNERS;
    const std::string units = getTimeUnits(KRMScene::getSequence(_models[0]));
    // Only the first word of the units goes into the title: "hours since midnight" gives
    // "(hours)". Units without a space are taken whole, as find() then returns npos.
    _titleText = !mapped ? "depth run 2 - run 1 (m)"
                 : view == MAX_DEPTH_MAP ? "max depth run 2 - run 1 (m)"
                 : std::string(view == ARRIVAL_MAP ? "arrival" : "time wet") + " run 2 - run 1" +
                       (units.empty() ? std::string() : " (" + units.substr(0, units.find(' ')) + ")");
    osg::Vec3Array* vertices = static_cast<osg::Vec3Array*>(_geometry->getVertexArray());
    osg::Vec4Array* colours = static_cast<osg::Vec4Array*>(_geometry->getColorArray());
    double largest = 0.0;
    for (size_t i = 0; i < _classes.size(); ++i)
    {
        const bool wet1 = !std::isnan(first[i]), wet2 = !std::isnan(second[i]);
        _classes[i] = wet1 ? (wet2 ? WET_IN_BOTH : WET_ONLY_IN_FIRST) : (wet2 ? WET_ONLY_IN_SECOND : DRY_IN_BOTH);
        // For depths a dry run counts as 0: NaN and 0.8 give +0.8, 0.5 and 0.8 give +0.3, and two
        // dry points give 0. For times the first of these is NaN instead, since a missing time is
        // no zero.
        _differences[i] = times && !(wet1 && wet2) ? NaN : (wet2 ? second[i] : 0.0) - (wet1 ? first[i] : 0.0);
        // Only points wet in both runs set the range, because only they are coloured by the ramp.
        // A deep newly flooded area would otherwise stretch it and pale the differences elsewhere.
        if (_classes[i] == WET_IN_BOTH) largest = std::max(largest, std::fabs(_differences[i]));
    }
    // The fixed range is in metres.
    const bool metres = !mapped || getMapKindRow(view).unit == MAP_DEPTH_METRES;
    _range = _fixedRange > 0.0 && metres ? _fixedRange : getDifferenceRange(largest);
    // A second pass, since no ramp colour can be chosen before the largest difference is known.
    // For the height, beds at 10 and 11 with depths 2 and 0.5 give surfaces at 12 and 11.5, so the
    // point is placed at 12.
    for (size_t i = 0; i < _classes.size(); ++i)
    {
        // The higher of the two water surfaces, each on its own bed (the
        // higher bed where both are dry).
        const double top = std::max(getBed(0, i) + (std::isnan(firstDepths[i]) ? 0.0 : firstDepths[i]),
                                    getBed(1, i) + (std::isnan(secondDepths[i]) ? 0.0 : secondDepths[i]));
        (*vertices)[i].z() = static_cast<float>(_scale.valid() ? _scale->toShown(top) : top);
        switch (_classes[i])
        {
            case WET_IN_BOTH: (*colours)[i] = getDifferenceRampColour(_differences[i], _range); break;
            case WET_ONLY_IN_FIRST: (*colours)[i] = NO_LONGER_FLOODED_COLOUR; break;
            case WET_ONLY_IN_SECOND: (*colours)[i] = NEWLY_FLOODED_COLOUR; break;
            default: (*colours)[i] = DRY_IN_BOTH_COLOUR; break;
        }
    }
    // Without dirty() the changed arrays would not be sent to the graphics card again, and without
    // new bounds the surface could be culled by its old heights. The marks share the vertices but
    // keep bounds of their own.
    vertices->dirty();
    colours->dirty();
    _geometry->dirtyBound();
    if (_marks.valid()) _marks->dirtyBound();
    updateLegend();
}

// Where the second run has fewer points, the first run's bed stands in. The index must lie within
// the first mesh, as it does for the per-point arrays, which are sized from it.
double DifferenceView::getBed(unsigned int model, size_t i) const
{
    const osg::Vec3Array& bed = *_meshes[model].vertices;
    return i < bed.size() ? double(bed[i].z()) : double((*_meshes[0].vertices)[i].z());
}

void DifferenceView::updateBeds()
{
    _titleText = "bed run 2 - run 1 (m)";
    osg::Vec3Array* vertices = static_cast<osg::Vec3Array*>(_geometry->getVertexArray());
    osg::Vec4Array* colours = static_cast<osg::Vec4Array*>(_geometry->getColorArray());
    double largest = 0.0;
    for (size_t i = 0; i < _classes.size(); ++i)
    {
        // Water plays no part here, so no class from an earlier depth or map update may remain.
        _classes[i] = DRY_IN_BOTH;
        _differences[i] = getBed(1, i) - getBed(0, i);
        largest = std::max(largest, std::fabs(_differences[i]));
    }
    // Its own range: a wall's metres are no depth's.
    _range = getDifferenceRange(largest);
    for (size_t i = 0; i < _classes.size(); ++i)
    {
        const double top = std::max(getBed(0, i), getBed(1, i));
        (*vertices)[i].z() = static_cast<float>(_scale.valid() ? _scale->toShown(top) : top);
        (*colours)[i] = getDifferenceRampColour(_differences[i], _range);
    }
    vertices->dirty();
    colours->dirty();
    _geometry->dirtyBound();
    if (_marks.valid()) _marks->dirtyBound();
    updateLegend();
}

// Called on each update, so texts are set only when the title or the range has changed, which
// spares laying them out every frame. Before the legend exists there is no title and no label, and
// nothing is done.
void DifferenceView::updateLegend()
{
    if (_title.valid() && _title->getText().createUTF8EncodedString() != _titleText) _title->setText(_titleText);
    if (_labels.size() != NUM_LABELS || _range == _labelledRange) return;
    _labelledRange = _range;
    // Spreads the labels evenly from minus to plus the range: 0.5 gives -0.5, -0.25, 0, +0.25 and
    // +0.5.
    for (int i = 0; i < NUM_LABELS; ++i)
        _labels[i]->setText(number(_range * (2.0 * i / (NUM_LABELS - 1) - 1.0)));
}

// Builds the legend and keeps it in the view, so that setShown() can switch it later. Its single
// child starts in the present state, so the legend may be made before or after the difference is
// first shown.
osg::Switch* DifferenceView::createLegend(osgText::Font* font)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    osg::ref_ptr<osg::Vec3Array> panel = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> panelColours = new osg::Vec4Array;
    const osg::Vec4 white(1.0f, 1.0f, 1.0f, 0.75f);
    const float panelBottom = PANEL_BOTTOM - (_numBedChanges ? BED_ENTRY_HEIGHT : 0.0f);
    addQuad(panel.get(), panelColours.get(), PANEL_LEFT, PANEL_RIGHT, panelBottom, PANEL_TOP, white, white);
    osg::ref_ptr<osg::Geometry> panelGeometry = createQuads(panel.get(), panelColours.get());
    panelGeometry->getOrCreateStateSet()->setAttributeAndModes(new osg::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    geode->addDrawable(panelGeometry.get());

    _title = createLabel(font, "depth run 2 - run 1 (m)",
                         osg::Vec3(0.5f * (PANEL_LEFT + PANEL_RIGHT), BAR_TOP + 22.0f, 0.0f),
                         osgText::Text::CENTER_BOTTOM_BASE_LINE);
    geode->addDrawable(_title.get());
    // The ramp in its stops, the two classes' swatches below it.
    osg::ref_ptr<osg::Vec3Array> bar = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> barColours = new osg::Vec4Array;
    // Eight slices approximate the ramp, with the colours blended linearly inside each. The even
    // count puts 0 on a boundary between slices, so the white of the middle is hit exactly.
    const int stops = 8;
    for (int i = 0; i < stops; ++i)
    {
        const float f0 = float(i) / stops, f1 = float(i + 1) / stops;
        addQuad(bar.get(), barColours.get(), BAR_LEFT, BAR_RIGHT, BAR_BOTTOM + f0 * (BAR_TOP - BAR_BOTTOM),
                BAR_BOTTOM + f1 * (BAR_TOP - BAR_BOTTOM), getDifferenceRampColour(2.0 * f0 - 1.0, 1.0),
                getDifferenceRampColour(2.0 * f1 - 1.0, 1.0));
    }
    // The tops fall at 400 and 360, so the swatches end at 376 and 336, above the panel's usual
    // bottom of 320. The bed entry's line is centred at 308, which is why the panel then reaches
    // down to 280.
    const float swatchHeight = 24.0f, newlyTop = BAR_BOTTOM - 20.0f, noLongerTop = newlyTop - 40.0f;
    addQuad(bar.get(), barColours.get(), BAR_LEFT, BAR_RIGHT, newlyTop - swatchHeight, newlyTop,
            NEWLY_FLOODED_COLOUR, NEWLY_FLOODED_COLOUR);
    addQuad(bar.get(), barColours.get(), BAR_LEFT, BAR_RIGHT, noLongerTop - swatchHeight, noLongerTop,
            NO_LONGER_FLOODED_COLOUR, NO_LONGER_FLOODED_COLOUR);
    // The marks' entry: a line of their colour.
    const float bedMiddle = noLongerTop - 40.0f - 0.5f * swatchHeight;
    if (_numBedChanges)
        addQuad(bar.get(), barColours.get(), BAR_LEFT, BAR_RIGHT, bedMiddle - 2.0f, bedMiddle + 2.0f,
                BED_CHANGED_COLOUR, BED_CHANGED_COLOUR);
    geode->addDrawable(createQuads(bar.get(), barColours.get()));
    geode->addDrawable(createLabel(font, "newly flooded", osg::Vec3(BAR_LEFT - 8.0f, newlyTop - 0.5f * swatchHeight, 0.0f),
                                   osgText::Text::RIGHT_CENTER));
    geode->addDrawable(createLabel(font, "no longer flooded",
                                   osg::Vec3(BAR_LEFT - 8.0f, noLongerTop - 0.5f * swatchHeight, 0.0f),
                                   osgText::Text::RIGHT_CENTER));
    if (_numBedChanges)
        geode->addDrawable(createLabel(font, "bed changed", osg::Vec3(BAR_LEFT - 8.0f, bedMiddle, 0.0f),
                                       osgText::Text::RIGHT_CENTER));
    _labels.clear();
    for (int i = 0; i < NUM_LABELS; ++i)
    {
        // The heights are 420, 510, 600, 690 and 780, so the middle label, 0, stands beside the
        // white of the bar.
        const float y = BAR_BOTTOM + i * (BAR_TOP - BAR_BOTTOM) / (NUM_LABELS - 1);
        _labels.push_back(createLabel(font, "", osg::Vec3(BAR_LEFT - 8.0f, y, 0.0f), osgText::Text::RIGHT_CENTER));
        geode->addDrawable(_labels.back().get());
    }
    // The new labels are blank. No range is negative, so this value makes updateLegend() fill them
    // even when the range is unchanged.
    _labelledRange = -1.0;
    updateLegend();

    _legend = new osg::Switch;
    _legend->setName("difference legend");
    _legend->addChild(geode.get(), _shown);
    return _legend.get();
}

// Switches the surface and the legend together. The models need no call, since their cull
// callbacks ask isShown() on each traversal. On showing, the data is computed at once, because
// nothing was followed while the surface was hidden.
void DifferenceView::setShown(bool shown)
{
    _shown = shown;
    _surface->setNodeMask(shown ? ~0u : 0u);
    if (_legend.valid()) _legend->setValue(0, shown);
    if (shown) update();
}

void DifferenceView::hideWhileShown(osg::Node* node)
{
    if (node) node->addCullCallback(new HiddenWhileShown(this));
}

bool DifferenceKeyHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&)
{
    // Other events are returned as not handled, so that they stay free for the other handlers.
    if (ea.getEventType() != osgGA::GUIEventAdapter::KEYDOWN || ea.getKey() != 'k') return false;
    _view->setShown(!_view->isShown());
    return true;
}

void DifferenceKeyHandler::getUsage(osg::ApplicationUsage& usage) const
{
    KEYS.addTo(usage);
}

const KeyUsage DifferenceKeyHandler::KEYS({
    {"k", "Two runs on one mesh (--difference): run 2 minus run 1, or the runs"},
});

// Sets up the difference when exactly two models are loaded; otherwise it returns 0 and changes
// nothing. The fixed range and the maps are set before setShown(true), whose first update already
// reads them.
DifferenceView* installDifferenceView(osgViewer::Viewer& viewer, osg::Group* loaded, osg::Group* overlayFrame,
                                      VerticalScale* scale, double fixedRange, MapView* maps)
{
    std::vector<osg::Group*> models = findModelRoots(loaded);
    if (models.size() != 2) return 0;
    osg::ref_ptr<DifferenceView> view = new DifferenceView(models[0], models[1], scale);
    view->setFixedRange(fixedRange);
    view->setMapView(maps);
    if (maps) maps->setBedDifferenceOffered(true);
    // Appended behind the children already there. A group updates its children in order, so the
    // surface is computed after the models below them have moved to this frame's step.
    loaded->addChild(view->getSurface());
    if (overlayFrame)
    {
        osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
        overlayFrame->addChild(view->createLegend(font.get()));
        // The single run's legends (the map's note among them) would show through.
        for (unsigned int i = 0; i < overlayFrame->getNumChildren(); ++i)
        {
            osg::Node* child = overlayFrame->getChild(i);
            if (child->getName() == DEPTH_LEGEND_NAME || child->getName() == MAP_LEGEND_NAME) view->hideWhileShown(child);
        }
    }
    // At the front of the list, the handler is offered the key before those installed earlier.
    viewer.getEventHandlers().push_front(new DifferenceKeyHandler(view.get()));
    view->setShown(true);
    // Gives up this function's reference without deleting the view.
    return view.release();
}
