/*
 * Plots the probes' depth or stage against time, with a cursor and rows of readings below, and
 * answers how much room the whole takes. One update callback drives the drawing: a new probe
 * revision rebuilds the plot with its ranges and time conversions, and a change of revision, step
 * or map rewrites the rows and moves the cursor. The cursor is placed with the ranges of the last
 * rebuild, so the plot has to come first. The extent queries work from the number of rows instead
 * of the drawn geometry, and so give an answer before the first update.
 */
#include "HydrographPanel.h"
#include "AspectFrame.h"
#include "DepthLegend.h"
#include "KRMSceneLayout.h"
#include "ModelTime.h"
#include "OverlayLayout.h"
#include "OverlayText.h"
#include "PanelDrawing.h"
#include "ProbeNumbers.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineStipple>
#include <osg/MatrixTransform>
#include <osg/NodeCallback>
#include <osg/Sequence>
#include <osgText/Text>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace
{
    // In the aspect frame's square units, from its upper-left corner.
    const float LEFT = 20.0f, TOP = PANEL_TOP_UNDER_NOTHING, WIDTH = 520.0f, HEIGHT = 300.0f;
    // The plot spans x 100 to 520 and lies 36 to 240 units below TOP; the 80 at its left hold the
    // value labels, the 60 beneath it the time labels.
    const float PLOT_LEFT = LEFT + 80.0f, PLOT_RIGHT = LEFT + WIDTH - 20.0f;
    const float PLOT_BOTTOM = TOP - HEIGHT + 60.0f, PLOT_TOP = TOP - 36.0f;
    const float TEXT_SIZE = PANEL_TEXT_SIZE, READOUT_SIZE = 16.0f;
    const osg::Vec4 INK = PANEL_INK;

    // The runs' lines told apart: the first solid, then long dashes, dots
    // and dash-dots (the bed of the stage plot has dashes of its own).
    void setRunStyle(osg::StateSet* state, unsigned int model)
    {
        // A factor repeats every bit of its pattern: the twelve set bits of 0x0FFF at factor 3
        // make a dash of 36 pixels and a gap of 12. The two arrays are read with the same index
        // and must stay equally long.
        static const GLushort PATTERNS[] = {0xFFFF, 0x0FFF, 0x3333, 0x18FF};
        static const GLint FACTORS[] = {1, 3, 1, 2};
        // Styles repeat after four models, so model 4 is solid like model 0. A longer table needs
        // a larger divisor here.
        const unsigned int style = model % 4;
        if (style == 0) return;
        state->setAttributeAndModes(new osg::LineStipple(FACTORS[style], PATTERNS[style]));
    }

    // The readout's rows keep their size up to this many; more are drawn
    // smaller, in the room these take.
    const unsigned int FULL_SIZE_ROWS = 16;

    // Up to 16 rows give 1. With 32 rows it is 0.5, and their pitch of 11.5 fills the same 368
    // units as 16 rows at 23.
    float getRowShrink(unsigned int rows) { return rows > FULL_SIZE_ROWS ? float(FULL_SIZE_ROWS) / rows : 1.0f; }
    float getRowPitch(unsigned int rows) { return (READOUT_SIZE + 7.0f) * getRowShrink(rows); }
    // The middle of row i, and the lowest edge of the rows' paper.
    float getRowMiddle(unsigned int rows, unsigned int i)
    {
        return TOP - HEIGHT - 14.0f * getRowShrink(rows) - getRowPitch(rows) * i;
    }
    float getReadoutBottom(unsigned int rows)
    {
        // rows - 1 would wrap round without rows, so the panel's own lower edge is given then. The
        // 11 is how far a row's paper reaches below its middle in rebuildReadout (11.5 less the
        // shift of 0.5), and has to change with it.
        return rows == 0 ? TOP - HEIGHT : getRowMiddle(rows, rows - 1) - 11.0f * getRowShrink(rows);
    }

    // What the panel is drawn from, taken again when the probes change.
    struct Ranges
    {
        // t0 and t1 are in the axis' unit, while x() takes a time in the first model's unit and
        // divides it by timeFactor itself. Both spans are divisors, so rebuildPanel widens an
        // empty one before drawing.
        double t0 = 0.0, t1 = 1.0, v0 = 0.0, v1 = 1.0, timeFactor = 1.0;
        float x(double t) const { return PLOT_LEFT + static_cast<float>((t / timeFactor - t0) / (t1 - t0)) * (PLOT_RIGHT - PLOT_LEFT); }
        float y(double v) const { return PLOT_BOTTOM + static_cast<float>((v - v0) / (v1 - v0)) * (PLOT_TOP - PLOT_BOTTOM); }
    };

    // Remembers the revision, steps and map it last drew and redraws when one of them differs. The
    // three nodes are plain pointers, valid as long as the frame that carries this callback keeps
    // them as children.
    class PanelUpdate : public osg::NodeCallback
    {
    public:
        PanelUpdate(osgText::Font* font, ProbeSet* probes, ModelReading* reading, MapView* maps, osg::Geode* panel,
                    osg::MatrixTransform* cursor, osg::Geode* readout):
            _font(font), _probes(probes), _reading(reading), _maps(maps), _panel(panel), _cursor(cursor),
            _readout(readout), _revision(~0u), _map(NO_MAP)
        {
        }

        ProbeSet* getProbes() const { return _probes.get(); }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            // Under the title and the names above it, as they are now.
            AspectFrame* aspect = dynamic_cast<AspectFrame*>(node);
            if (aspect && node->getNumParents() > 0)
                aspect->setTopOffset(PANEL_TOP_UNDER_NOTHING - getPanelTop(node->getParent(0)));
            const unsigned int step = _reading.valid() ? _reading->getStep() : 0;
            // Every model's step: the followers' may change on their own.
            std::vector<unsigned int> steps(1, step);
            // Element 0 is the reading's own step, hence the start at 1; the vector has an entry
            // even without models.
            for (unsigned int m = 1; m < _probes->getModelRoots().size(); ++m)
                steps.push_back(_probes->getShownStep(m, step));
            if (_probes->getRevision() != _revision)
            {
                _revision = _probes->getRevision();
                // The frame itself stays traversed, for this callback.
                osg::Group* frame = node->asGroup();
                for (unsigned int i = 0; i < frame->getNumChildren(); ++i)
                    frame->getChild(i)->setNodeMask(_probes->getNumProbes() > 0 ? ~0u : 0u);
                // Has to come before moveCursor below, which reads the ranges and time conversions
                // set in here.
                rebuildPanel();
                // steps has at least one element, so it cannot equal an empty _steps: readout and
                // cursor follow in this same update.
                _steps.clear();
            }
            // A map that has not come yet is no map: its values come with it.
            const MapView::View map =
                _maps.valid() && _maps->getView() != NO_MAP && _maps->isMapReady() ? _maps->getView()
                                                                                           : NO_MAP;
            if (steps != _steps || map != _map)
            {
                _steps = steps;
                // Stored before the calls, since rebuildReadout chooses its text by _map.
                _map = map;
                rebuildReadout(step);
                moveCursor(step);
            }
            // A node callback takes the place of the node's own traversal; without this call the
            // children would get no update visit.
            traverse(node, nv);
        }

    private:
        // Goes over the series twice: first to find the ranges, then to draw with them once
        // _ranges is final. Without probes it stops after clearing, and _ranges keeps its former
        // values.
        void rebuildPanel()
        {
            _panel->removeDrawables(0, _panel->getNumDrawables());
            if (_probes->getNumProbes() == 0) return;
            const bool stage = _probes->isShowingStage();

            // The ranges of every series, the times in the first model's units.
            prepareTimes();
            // The ranges start inside out, so that the first value sets both ends. One that is
            // still inside out after the loops has met no value.
            double t0 = std::numeric_limits<double>::max(), t1 = -t0, v0 = t0, v1 = -t0;
            const std::string& units = _units;
            for (unsigned int i = 0; i < _probes->getNumProbes(); ++i)
            {
                for (unsigned int s = 0; s < _probes->getNumSeries(i); ++s)
                {
                    const ProbeSeries& probe = _probes->getSeries(i, s);
                    for (double t : probe.times) { t = toFirstModel(probe, t); t0 = std::min(t0, t); t1 = std::max(t1, t); }
                    const std::vector<double>& values = stage ? probe.stage : probe.depth;
                    for (double v : values)
                        if (std::isfinite(v)) { v0 = std::min(v0, v); v1 = std::max(v1, v); }
                    // The bed counts for the range too, or its dashed line could fall outside the
                    // plot under deep water.
                    if (stage) { v0 = std::min(v0, probe.bed); v1 = std::max(v1, probe.bed); }
                }
            }
            if (!(t1 >= t0)) t0 = t1 = 0.0;
            if (!(v1 >= v0)) v0 = v1 = 0.0;
            if (!stage) v0 = 0.0;
            // A nearly constant series gets a range of its own: a stage fixed at 12.3 is shown
            // from 11.8 to 12.8, a depth of 0 from 0 to 1.
            if (v1 - v0 < 1e-3) { v1 += stage ? 0.5 : 1.0; if (stage) v0 -= 0.5; }
            else if (stage) { const double pad = 0.05 * (v1 - v0); v0 -= pad; v1 += pad; }
            // Room above the highest value, so that no line runs along the frame.
            else v1 *= 1.05;

            _ranges = Ranges();
            // Sets timeFactor, so it must precede the divisions by it. Times from 0 to 14400 in
            // seconds give the factor 3600 and an axis from 0 to 4 hours.
            const std::string timeLabel = getTimeAxisLabel(units, t1 - t0, &_ranges.timeFactor);
            _ranges.t0 = t0 / _ranges.timeFactor;
            _ranges.t1 = t1 / _ranges.timeFactor;
            // A single time has no span; one unit more keeps the divisor in x() above zero.
            if (_ranges.t1 <= _ranges.t0) _ranges.t1 = _ranges.t0 + 1.0;
            double spacing = 1.0;
            // This call is for the spacing. Depths up to 2.2 have the range 0 to 2.31 and the
            // spacing 0.5, so the top is rounded out to 2.5; the second call makes the ticks of
            // the widened range and may settle on another spacing. The 1e-9 keeps a bound already
            // on a multiple from moving out a whole step through rounding error.
            std::vector<double> valueTicks = getAxisTicks(v0, v1, 5, &spacing);
            _ranges.v0 = std::floor(v0 / spacing + 1e-9) * spacing;
            _ranges.v1 = std::ceil(v1 / spacing - 1e-9) * spacing;
            if (_ranges.v1 <= _ranges.v0) _ranges.v1 = _ranges.v0 + spacing;
            valueTicks = getAxisTicks(_ranges.v0, _ranges.v1, 5, &spacing);

            // The paper, then the axes with their ticks and units.
            osg::ref_ptr<osg::Geometry> paper = createPanelLines(
                {osg::Vec3(LEFT, TOP - HEIGHT, 0.0f), osg::Vec3(LEFT + WIDTH, TOP - HEIGHT, 0.0f),
                 osg::Vec3(LEFT + WIDTH, TOP, 0.0f), osg::Vec3(LEFT, TOP, 0.0f)},
                GL_QUADS, osg::Vec4(1.0f, 1.0f, 1.0f, 0.85f));
            _panel->addDrawable(paper.get());

            std::vector<osg::Vec3> axes = {osg::Vec3(PLOT_LEFT, PLOT_TOP, 0.0f), osg::Vec3(PLOT_LEFT, PLOT_BOTTOM, 0.0f),
                                           osg::Vec3(PLOT_LEFT, PLOT_BOTTOM, 0.0f), osg::Vec3(PLOT_RIGHT, PLOT_BOTTOM, 0.0f)};
            for (double v : valueTicks)
            {
                const float y = _ranges.y(v);
                axes.push_back(osg::Vec3(PLOT_LEFT - 6.0f, y, 0.0f));
                axes.push_back(osg::Vec3(PLOT_LEFT, y, 0.0f));
                _panel->addDrawable(createPanelLabel(_font.get(), formatTick(v, spacing), osg::Vec3(PLOT_LEFT - 9.0f, y, 0.0f),
                                                osgText::Text::RIGHT_CENTER));
            }
            double timeSpacing = 1.0;
            // The time range is not rounded out as the values are, so the first and last ticks may
            // lie inside the plot.
            for (double t : getAxisTicks(_ranges.t0, _ranges.t1, 5, &timeSpacing))
            {
                // Ticks come in the axis' unit and x() divides by timeFactor, so they are
                // multiplied by it first.
                const float x = _ranges.x(t * _ranges.timeFactor);
                axes.push_back(osg::Vec3(x, PLOT_BOTTOM, 0.0f));
                axes.push_back(osg::Vec3(x, PLOT_BOTTOM - 6.0f, 0.0f));
                _panel->addDrawable(createPanelLabel(_font.get(), formatTick(t, timeSpacing),
                                                osg::Vec3(x, PLOT_BOTTOM - 9.0f, 0.0f), osgText::Text::CENTER_TOP));
            }
            _panel->addDrawable(createPanelLines(axes, GL_LINES, INK));
            _panel->addDrawable(createPanelLabel(_font.get(), timeLabel,
                                            osg::Vec3(0.5f * (PLOT_LEFT + PLOT_RIGHT), TOP - HEIGHT + 8.0f, 0.0f),
                                            osgText::Text::CENTER_BOTTOM));
            osg::ref_ptr<osgText::Text> valueLabel =
                createPanelLabel(_font.get(), stage ? "stage (m), bed dashed" : "depth (m)",
                            osg::Vec3(PLOT_LEFT, TOP - 10.0f, 0.0f), osgText::Text::LEFT_TOP, TEXT_SIZE + 2.0f);
            _panel->addDrawable(valueLabel.get());
            // The legend starts after the label's measured width, which differs between the stage
            // and the depth title.
            if (_probes->isNamingRuns()) addRunLegend(valueLabel->getBoundingBox().xMax() + 16.0f);

            // A line per point and run, broken where its stage is missing.
            for (unsigned int i = 0; i < _probes->getNumProbes(); ++i)
            {
                for (unsigned int s = 0; s < _probes->getNumSeries(i); ++s)
                {
                    const ProbeSeries& probe = _probes->getSeries(i, s);
                    const std::vector<double>& values = stage ? probe.stage : probe.depth;
                    osg::ref_ptr<osg::Geometry> line = new osg::Geometry;
                    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
                    unsigned int runStart = 0;
                    // Closes the vertices since runStart as one strip; a lone vertex becomes a
                    // point, as a strip of one draws nothing. The values 1, missing, 2, 3 give a
                    // point at vertex 0 and a strip of two from vertex 1. Missing values in a row
                    // find count at 0 and add nothing.
                    auto endRun = [&]() {
                        const unsigned int count = vertices->size() - runStart;
                        if (count > 0) line->addPrimitiveSet(new osg::DrawArrays(count == 1 ? GL_POINTS : GL_LINE_STRIP, runStart, count));
                        runStart = vertices->size();
                    };
                    // Bounded by both lengths, so a series with fewer times than values, or the
                    // reverse, is drawn as far as both reach.
                    for (size_t t = 0; t < values.size() && t < probe.times.size(); ++t)
                    {
                        if (!std::isfinite(values[t])) { endRun(); continue; }
                        vertices->push_back(osg::Vec3(_ranges.x(toFirstModel(probe, probe.times[t])), _ranges.y(values[t]), 0.0f));
                    }
                    // The last stretch has no missing value after it to close it.
                    endRun();
                    line->setVertexArray(vertices.get());
                    // Colour tells the probes apart and line style the runs, so the runs of one
                    // probe share its colour.
                    line->setColorArray(createColour(ProbeSet::getColour(i)), osg::Array::BIND_OVERALL);
                    if (probe.model > 0) setRunStyle(line->getOrCreateStateSet(), probe.model);
                    _panel->addDrawable(line.get());
                    if (!stage) continue;
                    osg::ref_ptr<osg::Geometry> bed = createPanelLines(
                        {osg::Vec3(PLOT_LEFT, _ranges.y(probe.bed), 0.0f), osg::Vec3(PLOT_RIGHT, _ranges.y(probe.bed), 0.0f)},
                        GL_LINES, ProbeSet::getColour(i));
                    bed->getOrCreateStateSet()->setAttributeAndModes(new osg::LineStipple(2, 0x0F0F));
                    _panel->addDrawable(bed.get());
                }
            }
        }

        // "run N" for each model, with its line's style, on the title's row
        // from left to the plot's right edge.
        void addRunLegend(float left)
        {
            const unsigned int runs = static_cast<unsigned int>(_probes->getModelRoots().size());
            // The runs share the row evenly: from 280 to the plot's edge at 520, three runs get 80
            // units each, 22 of them for the line sample.
            const float each = (PLOT_RIGHT - left) / runs, sample = 22.0f, y = TOP - 19.0f;
            for (unsigned int m = 0; m < runs; ++m)
            {
                const float x = left + each * m;
                osg::ref_ptr<osg::Geometry> line =
                    createPanelLines({osg::Vec3(x, y, 0.0f), osg::Vec3(x + sample, y, 0.0f)}, GL_LINES, INK);
                setRunStyle(line->getOrCreateStateSet(), m);
                _panel->addDrawable(line.get());
                osg::ref_ptr<osgText::Text> name = createPanelLabel(_font.get(), "run " + std::to_string(m + 1),
                                                               osg::Vec3(x + sample + 4.0f, y, 0.0f),
                                                               osgText::Text::LEFT_CENTER, TEXT_SIZE - 2.0f);
                // The name starts 26 units into its share, so this width leaves 6 before the next
                // run's sample.
                fitTextWidth(name.get(), each - sample - 10.0f);
                _panel->addDrawable(name.get());
            }
        }

        // The first model's time units, and how each model's times read in them.
        void prepareTimes()
        {
            const std::vector<osg::Group*>& roots = _probes->getModelRoots();
            _units.clear();
            osg::Sequence* first = roots.empty() ? 0 : KRMScene::getSequence(roots.front());
            if (first) first->getUserValue(KRMScene::TIME_UNITS, _units);
            // While runs are not named, the first probe's own units replace those read from the
            // first model's sequence.
            if (_probes->getNumProbes() > 0 && !_probes->isNamingRuns()) _units = _probes->getProbe(0).timeUnits;
            // Sized anew from the roots with scale 1 and offset 0, which the first model keeps, as
            // the loop starts at 1.
            _timeScales.assign(roots.size(), 1.0);
            _timeOffsets.assign(roots.size(), 0.0);
            for (unsigned int m = 1; m < roots.size(); ++m)
            {
                std::string own;
                // With "hours" here and "seconds" in the first model the scale becomes 3600, so
                // this model's time 2 is plotted at 7200.
                osg::Sequence* sequence = KRMScene::getSequence(roots[m]);
                if (sequence) sequence->getUserValue(KRMScene::TIME_UNITS, own);
                // Units that cannot be put on one scale compare as raw numbers, as the time lock does.
                if (!getModelTimeConversion(own, _units, &_timeScales[m], &_timeOffsets[m]))
                    _timeScales[m] = 1.0, _timeOffsets[m] = 0.0;
            }
        }

        double toFirstModel(const ProbeSeries& probe, double t) const
        {
            // An index beyond the prepared scales passes the time through instead of reading past
            // the arrays.
            if (probe.model == 0 || probe.model >= _timeScales.size()) return t;
            return _timeOffsets[probe.model] + t * _timeScales[probe.model];
        }

        // The first probe's times place the cursor, at the step its own model shows. It reads
        // _ranges and the conversions as the last rebuildPanel left them.
        void moveCursor(unsigned int step)
        {
            if (_probes->getNumProbes() == 0) return;
            const ProbeSeries& probe = _probes->getProbe(0);
            const std::vector<double>& times = probe.times;
            // On an empty list size() - 1 below would wrap round; otherwise it holds a step past
            // the end at the last time.
            if (times.empty()) return;
            const double t =
                toFirstModel(probe, times[std::min<size_t>(_probes->getShownStep(probe.model, step), times.size() - 1)]);
            _cursor->setMatrix(osg::Matrixd::translate(_ranges.x(t), 0.0, 0.0));
        }

        void rebuildReadout(unsigned int step)
        {
            _readout->removeDrawables(0, _readout->getNumDrawables());
            const unsigned int rows = _probes->getNumAllSeries();
            // Many runs' rows are smaller, in the room of the most at full size.
            const float shrink = getRowShrink(rows), half = 11.5f * shrink;
            // Counts on across the probes, so the rows of different probes follow one another at
            // one pitch.
            unsigned int row = 0;
            for (unsigned int i = 0; i < _probes->getNumProbes(); ++i)
            {
                for (unsigned int s = 0; s < _probes->getNumSeries(i); ++s, ++row)
                {
                    const ProbeSeries& probe = _probes->getSeries(i, s);
                    const unsigned int n = probe.getNumSteps();
                    const unsigned int modelStep = _probes->getShownStep(probe.model, step);
                    // A step past the end reads the last entry; a series without steps reads as
                    // stage "none" and depth 0.000. stage and depth must have an entry for every
                    // step that getNumSteps() counts.
                    const unsigned int shown = n == 0 ? 0 : std::min(modelStep, n - 1);
                    const double stage = n == 0 ? std::nan("") : probe.stage[shown];
                    std::ostringstream line;
                    line << _probes->getLabel(i);
                    if (_probes->isNamingRuns()) line << "  run " << probe.model + 1;
                    line << "  x " << formatFixed(probe.x, 2) << "  y " << formatFixed(probe.y, 2) << "  bed "
                         << formatFixed(probe.bed, 3);
                    double value = 0.0;
                    // _map differs from NO_MAP only once operator() has found _maps valid, so the
                    // pointer is not tested again. A map that gives no value for this point and
                    // run is named as missing, and the stage and depth do not stand in for it.
                    if (_map != NO_MAP && _maps->getMapValue(probe.model, probe.x, probe.y, &value))
                        line << "  " << formatMapValue(_map, value, _maps->getTimeUnits(probe.model),
                                                       _maps->getHazardSettings().scheme);
                    else if (_map != NO_MAP)
                        line << "  no " << MapView::getViewName(_map) << " map";
                    else
                        line << "  stage " << (std::isnan(stage) ? std::string("none") : formatFixed(stage, 3))
                             << "  depth " << formatFixed(n == 0 ? 0.0 : probe.depth[shown], 3) << " m";
                    const osg::Vec4 colour = ProbeSet::getColour(i);
                    const float y = getRowMiddle(rows, row);
                    // The text starts 32 units in, behind the line sample; the width of 478 it is
                    // fitted to ends 10 short of the panel's right edge.
                    osg::ref_ptr<osgText::Text> text = createPanelLabel(_font.get(), line.str(), osg::Vec3(LEFT + 32.0f, y, 0.0f),
                                                                  osgText::Text::LEFT_CENTER, READOUT_SIZE * shrink);
                    // As wide as the panel: projected coordinates make a long row.
                    fitTextWidth(text.get(), WIDTH - 42.0f);
                    // On the paper's colour, so that it reads over the model.
                    const float right = LEFT + WIDTH;
                    // At full size the paper reaches 11 below and 12 above the row's middle,
                    // together the pitch of 23, so neighbouring rows meet without gap or overlap.
                    _readout->addDrawable(createPanelLines(
                        {osg::Vec3(LEFT, y - half + 0.5f * shrink, 0.0f), osg::Vec3(right, y - half + 0.5f * shrink, 0.0f),
                         osg::Vec3(right, y + half + 0.5f * shrink, 0.0f), osg::Vec3(LEFT, y + half + 0.5f * shrink, 0.0f)},
                        GL_QUADS, osg::Vec4(1.0f, 1.0f, 1.0f, 0.85f)));
                    osg::ref_ptr<osg::Geometry> swatch =
                        createPanelLines({osg::Vec3(LEFT + 6.0f, y, 0.0f), osg::Vec3(LEFT + 26.0f, y, 0.0f)}, GL_LINES, colour);
                    if (probe.model > 0) setRunStyle(swatch->getOrCreateStateSet(), probe.model);
                    _readout->addDrawable(swatch.get());
                    _readout->addDrawable(text.get());
                }
            }
        }

        osg::ref_ptr<osgText::Font> _font;
        osg::ref_ptr<ProbeSet> _probes;
        osg::ref_ptr<ModelReading> _reading;
        osg::ref_ptr<MapView> _maps;
        osg::Geode* _panel;            // the panel's own
        osg::MatrixTransform* _cursor;
        osg::Geode* _readout;
        // Starts at ~0u, so that a probe set at any other revision is drawn on the first update.
        unsigned int _revision;
        std::vector<unsigned int> _steps;   // each model's, as the readout gives them
        MapView::View _map;            // the map the readout gives, or the animation
        // Written by rebuildPanel and kept, since the cursor moves at later steps without a
        // rebuild.
        Ranges _ranges;
        std::string _units;                            // the first model's times'
        std::vector<double> _timeScales, _timeOffsets; // each model's into them
    };
}

namespace
{
    // Keeps the first AspectFrame named "hydrograph" it meets and does not descend into it. The
    // pointer is borrowed from the scene.
    class FindPanel : public osg::NodeVisitor
    {
    public:
        // The mask override takes the visitor through nodes whose mask is 0, so a panel below a
        // hidden node is found too.
        FindPanel(): osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) { setNodeMaskOverride(~0u); }
        virtual void apply(osg::Transform& node)
        {
            if (!found && node.getName() == "hydrograph" && dynamic_cast<AspectFrame*>(&node)) found = static_cast<AspectFrame*>(&node);
            else traverse(node);
        }
        AspectFrame* found = 0;
    };
}

// Sets the aspect ratio and top offset on the frame itself as it measures, so the call changes the
// scene. *cover is left as it was when the result is false.
bool getHydrographCover(osg::Node* scene, double aspectRatio, osg::BoundingBox* cover)
{
    FindPanel find;
    if (scene) scene->accept(find);
    AspectFrame* frame = find.found;
    PanelUpdate* update = frame ? dynamic_cast<PanelUpdate*>(frame->getUpdateCallback()) : 0;
    // The negated comparison also turns away an aspect ratio that is not a number.
    if (!update || update->getProbes()->getNumProbes() == 0 || !(aspectRatio > 0.0)) return false;
    // Placed as the first frame will place it.
    frame->setAspectRatio(aspectRatio);
    // Must stay the same offset as in the update callback, or the cover and the drawn panel would
    // differ.
    if (frame->getNumParents() > 0) frame->setTopOffset(PANEL_TOP_UNDER_NOTHING - getPanelTop(frame->getParent(0)));
    const osg::Matrixd matrix = frame->getFrameMatrix();
    *cover = osg::BoundingBox();
    // Two opposite corners are enough while the frame's matrix only scales and shifts.
    cover->expandBy(osg::Vec3(LEFT, TOP, 0.0f) * matrix);
    cover->expandBy(osg::Vec3(LEFT + WIDTH, getReadoutBottom(update->getProbes()->getNumAllSeries()), 0.0f) * matrix);
    return true;
}

bool getHydrographBottom(const ProbeSet& probes, float* bottom)
{
    if (probes.getNumProbes() == 0) return false;
    *bottom = getReadoutBottom(probes.getNumAllSeries());
    return true;
}

double getHydrographFrameWidth()
{
    // 20 + 520 + 20 = 560: the margin at the right equals LEFT.
    return LEFT + WIDTH + 20.0f;
}

std::vector<double> getAxisTicks(double low, double high, int count, double* spacing)
{
    std::vector<double> ticks;
    *spacing = 1.0;
    // Also catches bounds that are not numbers. The caller then gets no ticks and a spacing of 1,
    // which it can still divide by.
    if (!(high > low) || !std::isfinite(high - low) || count < 1) return ticks;
    const double raw = (high - low) / count;
    // The power of ten at or below the raw step. From 0 to 12 with count 5 the raw step is 2.4 and
    // the power 1, so the spacing becomes 2.5 and the ticks 0, 2.5, 5, 7.5 and 10.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double nice = 10.0;
    // The slack lets a raw step that is round but for rounding error keep its value instead of
    // passing to the next larger one.
    for (double step : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= step * power * (1.0 + 1e-9)) { nice = step; break; }
    *spacing = nice * power;
    // Starts at the first multiple not below low; the slack at both ends keeps a tick that lies on
    // a bound. Repeated adding can end a hair off zero, and such a tick is stored as 0.
    for (double v = std::ceil(low / *spacing - 1e-9) * *spacing; v <= high + 1e-9 * *spacing; v += *spacing)
        ticks.push_back(std::fabs(v) < 1e-12 * *spacing ? 0.0 : v);
    return ticks;
}

std::string getTimeAxisLabel(const std::string& units, double span, double* factor)
{
    *factor = 1.0;
    if (units.empty()) return "time";
    const std::string::size_type blank = units.find(' ');
    // rest keeps its leading blank and a reference date, so a changed unit word can be put before
    // it as it is.
    const std::string word = units.substr(0, blank), rest = blank == std::string::npos ? "" : units.substr(blank);
    double seconds = 0.0;
    // Words are matched in lower case as written. Days and unknown words leave seconds at 0 and
    // keep the stored unit.
    if (word == "s" || word == "sec" || word == "secs" || word == "second" || word == "seconds") seconds = 1.0;
    else if (word == "min" || word == "mins" || word == "minute" || word == "minutes") seconds = 60.0;
    else if (word == "h" || word == "hr" || word == "hrs" || word == "hour" || word == "hours") seconds = 3600.0;
    if (seconds == 0.0) return "time (" + units + ")";
    const double total = span * seconds;
    const char* larger = 0;
    double size = seconds;
    // A larger unit needs a span of three of it: "seconds since 2020-01-01" over 14400 is four
    // hours, which gives "time (hours since 2020-01-01)" and the factor 3600.
    if (total >= 3.0 * 86400.0) { larger = "days"; size = 86400.0; }
    else if (total >= 3.0 * 3600.0) { larger = "hours"; size = 3600.0; }
    else if (total >= 3.0 * 60.0) { larger = "minutes"; size = 60.0; }
    // The unit does not get smaller: hours over a span of 4 stay hours, while over 100 they become
    // days with the factor 24.
    if (!larger || size <= seconds) return "time (" + units + ")";
    *factor = size / seconds;
    return std::string("time (") + larger + rest + ")";
}

// The node returned has no owner yet: the caller has to add it to a parent or hold it in a
// ref_ptr.
osg::Node* createHydrographPanel(osgText::Font* font, ProbeSet* probes, ModelReading* reading, MapView* maps)
{
    osg::ref_ptr<AspectFrame> frame = createPanelFrame("hydrograph");

    osg::ref_ptr<osg::Geode> panel = new osg::Geode;
    panel->setName("hydrograph panel");
    // Dynamic, as the callback swaps its drawables; a threaded viewer then finishes drawing them
    // before the next update.
    panel->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<osg::MatrixTransform> cursor = new osg::MatrixTransform;
    cursor->setName("hydrograph cursor");
    cursor->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<osg::Geode> cursorLine = new osg::Geode;
    // Stands at x = 0, so that the matrix set in moveCursor is its whole position.
    cursorLine->addDrawable(createPanelLines({osg::Vec3(0.0f, PLOT_BOTTOM, 0.0f), osg::Vec3(0.0f, PLOT_TOP, 0.0f)},
                                        GL_LINES, osg::Vec4(0.3f, 0.3f, 0.3f, 1.0f)));
    cursor->addChild(cursorLine.get());
    osg::ref_ptr<osg::Geode> readout = new osg::Geode;
    readout->setName("probe readout");
    readout->setDataVariance(osg::Object::DYNAMIC);

    frame->addChild(panel.get());
    frame->addChild(cursor.get());
    frame->addChild(readout.get());
    // Hidden until the callback finds a probe. The frame keeps its own mask, or the update visitor
    // would not reach the callback.
    for (unsigned int i = 0; i < frame->getNumChildren(); ++i) frame->getChild(i)->setNodeMask(0);
    frame->setUpdateCallback(new PanelUpdate(font, probes, reading, maps, panel.get(), cursor.get(), readout.get()));
    return frame.release();
}
