/*
 * Draws one plot per section, stacked downwards, and keeps them current from an update callback on
 * the panel's frame. The callback first places the stack, then compares what it last drew with the
 * present state. A change in the sections, the probes or the presence of the maximum depth maps
 * rebuilds the still part: axes, beds, highest water and probe marks. A change of shown step
 * redraws only the water lines. These use the axis ranges stored by the last rebuild of the still
 * part, so that rebuild must come first, and it forgets the remembered steps to make the water
 * follow.
 */
#include "SectionPanel.h"
#include "AspectFrame.h"
#include "HydrographPanel.h"
#include "KRMSceneLayout.h"
#include "OverlayLayout.h"
#include "OverlayText.h"
#include "PanelDrawing.h"
#include "ProbeNumbers.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LineStipple>
#include <osg/LineWidth>
#include <osg/MatrixTransform>
#include <osg/NodeCallback>
#include <osg/Sequence>
#include <osgText/Text>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // In the frame's square units, as the hydrograph's: the panel's left
    // and width, each section's height, from its top down.
    const float LEFT = 20.0f, WIDTH = 520.0f, SECTION_HEIGHT = 230.0f, SECTION_GAP = 6.0f;
    // The plot area runs from 100 to 520 across, the room on its left being for the tick labels.
    const float PLOT_LEFT = LEFT + 80.0f, PLOT_RIGHT = LEFT + WIDTH - 20.0f;
    // Of a section's 230 units these margins leave 142 for the plot's height.
    const float PLOT_TOP_MARGIN = 36.0f, PLOT_BOTTOM_MARGIN = 52.0f;
    // Under the hydrograph, and above the caption, status and file lines.
    const float BELOW_HYDROGRAPH = 10.0f, FLOOR = 130.0f;
    const float TEXT_SIZE = PANEL_TEXT_SIZE;
    const osg::Vec4 INK = PANEL_INK;
    const osg::Vec4 PAPER(1.0f, 1.0f, 1.0f, 0.85f);
    const osg::Vec4 BED(0.55f, 0.42f, 0.27f, 1.0f);
    const osg::Vec4 BED_LINE(0.35f, 0.25f, 0.15f, 1.0f);

    // One section's plot: its top and the ranges of its axes.
    struct Plot
    {
        float top = 0.0f;
        // c is the chainage axis and v the elevation axis. Each range must have a width above
        // zero, as x() and y() divide by it; rebuildPanel() sees to that.
        double c0 = 0.0, c1 = 1.0, v0 = 0.0, v1 = 1.0;
        // With chainages from 0 to 1000, 250 falls at 100 + 0.25 * 420 = 205.
        float x(double c) const { return PLOT_LEFT + static_cast<float>((c - c0) / (c1 - c0)) * (PLOT_RIGHT - PLOT_LEFT); }
        float y(double v) const
        {
            // For a top of 0 the plot spans -178 to -36, so a value midway in the range lands at
            // -107.
            const float bottom = top - SECTION_HEIGHT + PLOT_BOTTOM_MARGIN, high = top - PLOT_TOP_MARGIN;
            return bottom + static_cast<float>((v - v0) / (v1 - v0)) * (high - bottom);
        }
        float bottom() const { return top - SECTION_HEIGHT + PLOT_BOTTOM_MARGIN; }
    };

    // A line through the points where the test holds, broken where it
    // does not or where the section has a gap.
    template <class Test>
    osg::Geometry* createProfile(const SectionSeries& series, const Plot& plot, const std::vector<double>& values,
                                 Test test, const osg::Vec4& colour)
    {
        osg::ref_ptr<osg::Geometry> line = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        unsigned int start = 0;
        // A single vertex makes no line and is taken out again, which brings the array back to
        // start, so the next strip begins where this one would have.
        auto endRun = [&]() {
            const unsigned int count = vertices->size() - start;
            if (count > 1) line->addPrimitiveSet(new osg::DrawArrays(GL_LINE_STRIP, start, count));
            else if (count == 1) vertices->pop_back();
            start = vertices->size();
        };
        for (size_t p = 0; p < series.getNumPoints(); ++p)
        {
            // The test comes before the value is used, so entries it turns down, such as levels
            // that are not finite, never become vertices.
            if (!test(p)) { endRun(); continue; }
            vertices->push_back(osg::Vec3(plot.x(series.chainage[p]), plot.y(values[p]), 0.0f));
            if (series.gapAfter[p]) endRun();
        }
        endRun();
        line->setVertexArray(vertices.get());
        line->setColorArray(createColour(colour), osg::Array::BIND_OVERALL);
        return line.release();
    }

    class SectionUpdate : public osg::NodeCallback
    {
    public:
        SectionUpdate(osgText::Font* font, SectionSet* sections, ProbeSet* probes, ModelReading* reading,
                      osg::MatrixTransform* fit, osg::Geode* panel, osg::Geode* water):
            _font(font), _sections(sections), _probes(probes), _reading(reading), _fit(fit), _panel(panel),
            _water(water), _revision(~0u), _probeRevision(~0u), _withMaps(false)
        {
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            AspectFrame* aspect = dynamic_cast<AspectFrame*>(node);
            // How far the panels' top in this parent lies below the usual one. The frame and
            // place() both get it, so that the floor is reckoned with the same shift; without a
            // parent it is zero.
            const float offset = node->getNumParents() > 0 ? PANEL_TOP_UNDER_NOTHING - getPanelTop(node->getParent(0)) : 0.0f;
            if (aspect) aspect->setTopOffset(offset);
            place(offset);

            const unsigned int probeRevision = _probes.valid() ? _probes->getRevision() : 0;
            const bool withMaps = haveMaps();
            if (_sections->getRevision() != _revision || probeRevision != _probeRevision || withMaps != _withMaps)
            {
                _revision = _sections->getRevision();
                _probeRevision = probeRevision;
                _withMaps = withMaps;
                // Hides the plots, not the frame: the callback sits on the frame and has to go on
                // running to notice the first section.
                _fit->setNodeMask(_sections->getNumSections() > 0 ? ~0u : 0u);
                rebuildPanel();
                // An empty list differs from the one built below as long as there is a model, so
                // the water is redrawn on the new axes in this same update.
                _steps.clear();
            }
            std::vector<unsigned int> steps;
            // One entry per model, whether or not a section touches it, because rebuildWater()
            // looks steps up by model index.
            for (unsigned int m = 0; m < _sections->getModelRoots().size(); ++m) steps.push_back(getShownStep(m));
            if (steps != _steps)
            {
                _steps = steps;
                rebuildWater();
            }
            traverse(node, nv);
        }

    private:
        unsigned int getShownStep(unsigned int model) const
        {
            // The first model's step comes from the reading, the others' from their own sequences.
            // A missing sequence, or one with a negative value because it has not started, counts
            // as step 0.
            if (model == 0) return _reading.valid() ? _reading->getStep() : 0;
            osg::Sequence* sequence = KRMScene::getSequence(_sections->getModelRoots()[model]);
            const int value = sequence ? sequence->getValue() : 0;
            return value < 0 ? 0u : static_cast<unsigned int>(value);
        }

        bool haveMaps() const
        {
            // True only when every model has its maximum depth map. A change in the answer makes
            // operator() rebuild the panel, which asks for the highest levels again.
            for (osg::Group* root : _sections->getModelRoots())
            {
                osg::Sequence* sequence = KRMScene::getSequence(root);
                if (!sequence || !findMapArray(sequence, KRMScene::MAX_DEPTH)) return false;
            }
            return true;
        }

        // Under the hydrograph when it shows, smaller when the room above
        // the lines at the bottom is short.
        void place(float offset)
        {
            float top = PANEL_TOP_UNDER_NOTHING;
            float below = 0.0f;
            if (_probes.valid() && getHydrographBottom(*_probes, &below)) top = below - BELOW_HYDROGRAPH;
            // Counting at least one section keeps the division below away from zero.
            const float height = std::max(1u, _sections->getNumSections()) * SECTION_HEIGHT;
            const float room = top - (FLOOR + offset);
            // With the top at 820 and no offset the room is 690; four sections need 920, so they
            // are drawn at 0.75. The stack is never enlarged, and the lower bound of 0.1 keeps the
            // scale positive even when there is no room left.
            const float scale = std::max(0.1f, std::min(1.0f, room / height));
            // OSG applies the leftmost matrix first: the left edge moves to zero, the plots shrink
            // about it, then they go back to LEFT and up to top. The left edge therefore stays put
            // at any scale, and a plot's y of 0 is the top of the stack.
            _fit->setMatrix(osg::Matrixd::translate(-LEFT, 0.0, 0.0) * osg::Matrixd::scale(scale, scale, 1.0) *
                            osg::Matrixd::translate(LEFT, top, 0.0));
        }

        std::string getChainageLabel() const
        {
            std::string units;
            const std::vector<osg::Group*>& roots = _sections->getModelRoots();
            // The first model's units label the axis for all runs; when it has none the label goes
            // without.
            if (!roots.empty()) roots.front()->getUserValue(KRMScene::COORDINATE_UNITS, units);
            return units.empty() ? std::string("chainage") : "chainage (" + units + ")";
        }

        void rebuildPanel()
        {
            _panel->removeDrawables(0, _panel->getNumDrawables());
            _plots.clear();
            _maxLevels.clear();
            for (unsigned int i = 0; i < _sections->getNumSections(); ++i)
            {
                Plot plot;
                // Sections hang below each other: the first has its top at 0, the third at -460.
                plot.top = -static_cast<float>(i) * SECTION_HEIGHT;
                std::vector<std::vector<double> > levels(_sections->getNumRuns(i));
                // The range starts inside out, so the first value found sets both ends.
                double c1 = 0.0, v0 = std::numeric_limits<double>::max(), v1 = -v0;
                for (unsigned int r = 0; r < _sections->getNumRuns(i); ++r)
                {
                    const SectionSeries& run = _sections->getRun(i, r);
                    if (!run.chainage.empty()) c1 = std::max(c1, run.chainage.back());
                    _sections->getMaxLevels(i, r, &levels[r]);
                    for (size_t p = 0; p < run.getNumPoints(); ++p)
                    {
                        if (!run.inside[p]) continue;
                        v0 = std::min(v0, run.bed[p]);
                        v1 = std::max(v1, run.bed[p]);
                        // The range takes in all steps of all runs, not just the one shown, so the
                        // axis stands still while the water moves.
                        for (size_t t = 0; t < run.getNumSteps(); ++t)
                        {
                            const double stage = run.stage[p * run.getNumSteps() + t];
                            if (std::isfinite(stage)) v1 = std::max(v1, stage);
                        }
                        // The levels may be fewer than the points, so the index is checked before
                        // the value.
                        if (p < levels[r].size() && std::isfinite(levels[r][p])) v1 = std::max(v1, levels[r][p]);
                    }
                }
                // Still inside out means that no point of any run was in the mesh; the axis then
                // becomes -0.5 to 0.5 through the next test.
                if (!(v1 >= v0)) v0 = v1 = 0.0;
                // A nearly flat range is widened by a fixed amount, since a share of almost
                // nothing would leave the scale near a division by zero. Otherwise 5% is added at
                // both ends: 10 to 20 becomes 9.5 to 20.5.
                if (v1 - v0 < 1e-3) { v0 -= 0.5; v1 += 0.5; }
                else { const double pad = 0.05 * (v1 - v0); v0 -= pad; v1 += pad; }
                double spacing = 1.0;
                getAxisTicks(v0, v1, 4, &spacing);
                // Both ends move outwards to whole multiples of the spacing: with a spacing of 5,
                // 9.5 to 20.5 becomes 5 to 25. The 1e-9 absorbs rounding: 0.3 / 0.1 comes out just
                // under 3 and would otherwise drop a whole tick to 0.2.
                plot.v0 = std::floor(v0 / spacing + 1e-9) * spacing;
                plot.v1 = std::ceil(v1 / spacing - 1e-9) * spacing;
                if (plot.v1 <= plot.v0) plot.v1 = plot.v0 + spacing;
                plot.c0 = 0.0;
                // A section without length still gets an axis one unit long, so that Plot::x() has
                // something to divide by.
                plot.c1 = c1 > 0.0 ? c1 : 1.0;
                // Pushed for every section, with or without points in the mesh, so that the index
                // in _plots is the section's number.
                _plots.push_back(plot);
                _maxLevels.push_back(levels);
                drawFrame(i, plot);
                drawBedAndMaximum(i, plot, levels);
                drawProbes(i, plot);
            }
        }

        void drawFrame(unsigned int i, const Plot& plot)
        {
            // The paper stops short of the next section's top, which leaves a strip of 6 units
            // between the sheets.
            const float top = plot.top, bottom = top - SECTION_HEIGHT + SECTION_GAP;
            _panel->addDrawable(createPanelLines({osg::Vec3(LEFT, bottom, 0.0f), osg::Vec3(LEFT + WIDTH, bottom, 0.0f),
                                             osg::Vec3(LEFT + WIDTH, top, 0.0f), osg::Vec3(LEFT, top, 0.0f)},
                                            GL_QUADS, PAPER));
            const float plotTop = top - PLOT_TOP_MARGIN;
            // Drawn as GL_LINES, so every two points are a segment of their own; whatever is added
            // must come in pairs, as the ticks below do.
            std::vector<osg::Vec3> axes = {osg::Vec3(PLOT_LEFT, plotTop, 0.0f), osg::Vec3(PLOT_LEFT, plot.bottom(), 0.0f),
                                           osg::Vec3(PLOT_LEFT, plot.bottom(), 0.0f),
                                           osg::Vec3(PLOT_RIGHT, plot.bottom(), 0.0f)};
            double spacing = 1.0;
            for (double v : getAxisTicks(plot.v0, plot.v1, 4, &spacing))
            {
                const float y = plot.y(v);
                axes.push_back(osg::Vec3(PLOT_LEFT - 6.0f, y, 0.0f));
                axes.push_back(osg::Vec3(PLOT_LEFT, y, 0.0f));
                _panel->addDrawable(createPanelLabel(_font.get(), formatTick(v, spacing), osg::Vec3(PLOT_LEFT - 9.0f, y, 0.0f),
                                                osgText::Text::RIGHT_CENTER));
            }
            double chainageSpacing = 1.0;
            for (double c : getAxisTicks(plot.c0, plot.c1, 5, &chainageSpacing))
            {
                const float x = plot.x(c);
                axes.push_back(osg::Vec3(x, plot.bottom(), 0.0f));
                axes.push_back(osg::Vec3(x, plot.bottom() - 6.0f, 0.0f));
                _panel->addDrawable(createPanelLabel(_font.get(), formatTick(c, chainageSpacing),
                                                osg::Vec3(x, plot.bottom() - 9.0f, 0.0f), osgText::Text::CENTER_TOP));
            }
            // Made only now, when the ticks of both axes have been gathered, so that axes and
            // ticks are one drawable.
            _panel->addDrawable(createPanelLines(axes, GL_LINES, INK));
            _panel->addDrawable(createPanelLabel(_font.get(), getChainageLabel(),
                                            osg::Vec3(0.5f * (PLOT_LEFT + PLOT_RIGHT), bottom + 6.0f, 0.0f),
                                            osgText::Text::CENTER_BOTTOM));
            osg::ref_ptr<osgText::Text> title =
                createPanelLabel(_font.get(), _sections->getLabel(i) + ": elevation (m), highest water dashed",
                            osg::Vec3(LEFT + 10.0f, top - 8.0f, 0.0f), osgText::Text::LEFT_TOP, TEXT_SIZE + 1.0f);
            // The sheet's width less 10 units on either side, matching where the title starts.
            fitTextWidth(title.get(), WIDTH - 20.0f);
            _panel->addDrawable(title.get());
        }

        void drawBedAndMaximum(unsigned int i, const Plot& plot, const std::vector<std::vector<double> >& levels)
        {
            // The first run's bed, filled down to the axis, each stretch in
            // the mesh on its own.
            const SectionSeries& first = _sections->getRun(i, 0);
            osg::ref_ptr<osg::Geometry> fill = new osg::Geometry;
            osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
            unsigned int start = 0;
            // Each point adds two vertices, so four are the least that enclose an area. A shorter
            // stretch is cut off again to keep the array in step with start.
            auto endRun = [&]() {
                const unsigned int count = vertices->size() - start;
                if (count >= 4) fill->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_STRIP, start, count));
                else vertices->resize(start);
                start = vertices->size();
            };
            for (size_t p = 0; p < first.getNumPoints(); ++p)
            {
                if (!first.inside[p]) { endRun(); continue; }
                const float x = plot.x(first.chainage[p]);
                // The axis vertex goes before the bed vertex at every point; this steady
                // alternation is what lets the triangle strip fill the area between them.
                vertices->push_back(osg::Vec3(x, plot.bottom(), 0.0f));
                vertices->push_back(osg::Vec3(x, plot.y(first.bed[p]), 0.0f));
                if (first.gapAfter[p]) endRun();
            }
            endRun();
            fill->setVertexArray(vertices.get());
            fill->setColorArray(createColour(BED), osg::Array::BIND_OVERALL);
            _panel->addDrawable(fill.get());
            for (unsigned int r = 0; r < _sections->getNumRuns(i); ++r)
            {
                const SectionSeries& run = _sections->getRun(i, r);
                // The first run's bed is outlined in the brown of its fill; the beds of further
                // runs have no fill and take their run's colour to be told apart.
                _panel->addDrawable(createProfile(run, plot, run.bed, [&](size_t p) { return run.inside[p]; },
                                                  r == 0 ? BED_LINE : SectionSet::getRunColour(_sections->getRunModel(i, r))));
                // Without a level for every point there is no highest water to draw, and the
                // profile would read past the end of the list.
                if (levels[r].size() != run.getNumPoints()) continue;
                const std::vector<double>& level = levels[r];
                osg::ref_ptr<osg::Geometry> highest =
                    createProfile(run, plot, level, [&](size_t p) { return std::isfinite(level[p]); },
                                  SectionSet::getRunColour(_sections->getRunModel(i, r)));
                // Set on this line's own state, so the bed lines stay solid. The pattern is four
                // bits on and four off, each stretched to two pixels, which gives dashes and gaps
                // of eight.
                highest->getOrCreateStateSet()->setAttributeAndModes(new osg::LineStipple(2, 0x0F0F));
                _panel->addDrawable(highest.get());
            }
        }

        // A probed point on the line: a mark at its chainage, its colour.
        void drawProbes(unsigned int i, const Plot& plot)
        {
            if (!_probes.valid()) return;
            const SectionSeries& first = _sections->getRun(i, 0);
            // The last chainage is the section's length, and a hundredth of it is how far off the
            // line a probe may lie: 8 units for a section of 800.
            const double length = first.chainage.empty() ? 0.0 : first.chainage.back();
            for (unsigned int k = 0; k < _probes->getNumProbes(); ++k)
            {
                const ProbeSeries& probe = _probes->getProbe(k);
                double chainage = 0.0;
                if (!findChainageOnLine(_sections->getLine(i).points, probe.x, probe.y, 0.01 * length, &chainage))
                    continue;
                const float x = plot.x(chainage);
                osg::ref_ptr<osg::Geometry> mark = createPanelLines(
                    {osg::Vec3(x, plot.bottom(), 0.0f), osg::Vec3(x, plot.top - PLOT_TOP_MARGIN, 0.0f)}, GL_LINES,
                    ProbeSet::getColour(k));
                _panel->addDrawable(mark.get());
                // Numbered by place in the probe set, counting from one, so probes left out here
                // do not shift the numbers of the rest.
                _panel->addDrawable(createPanelLabel(_font.get(), std::to_string(k + 1),
                                                osg::Vec3(x + 3.0f, plot.top - PLOT_TOP_MARGIN, 0.0f),
                                                osgText::Text::LEFT_TOP, TEXT_SIZE - 2.0f));
            }
        }

        // The water of the step each run shows, where it is wet.
        void rebuildWater()
        {
            _water->removeDrawables(0, _water->getNumDrawables());
            // Bounded by the plots as well, since each section is drawn on the axes that
            // rebuildPanel() stored for it.
            for (unsigned int i = 0; i < _sections->getNumSections() && i < _plots.size(); ++i)
            {
                for (unsigned int r = 0; r < _sections->getNumRuns(i); ++r)
                {
                    const SectionSeries& run = _sections->getRun(i, r);
                    const unsigned int model = _sections->getRunModel(i, r);
                    const size_t steps = run.getNumSteps();
                    // Also keeps steps - 1 below from wrapping round to a huge number.
                    if (steps == 0) continue;
                    // Runs may differ in length: a run of 10 steps whose model shows step 12 is
                    // drawn at its last, 9.
                    const size_t t = std::min<size_t>(_steps[model], steps - 1);
                    std::vector<double> stage(run.getNumPoints());
                    // Picks a single step out of the point by point storage, because
                    // createProfile() wants one value per point.
                    for (size_t p = 0; p < stage.size(); ++p) stage[p] = run.stage[p * steps + t];
                    auto wet = [&](size_t p) {
                        // A finite stage is not enough: the depth must be above zero too, so the
                        // line breaks over dry ground.
                        return run.inside[p] && std::isfinite(stage[p]) && run.depth[p * steps + t] > 0.0;
                    };
                    _water->addDrawable(createProfile(run, _plots[i], stage, wet, SectionSet::getRunColour(model)));
                }
            }
        }

        osg::ref_ptr<osgText::Font> _font;
        osg::ref_ptr<SectionSet> _sections;
        osg::ref_ptr<ProbeSet> _probes;
        osg::ref_ptr<ModelReading> _reading;
        // Plain pointers to nodes below the frame that owns this callback; the frame holds them
        // through its children, so they must stay attached while the callback runs.
        osg::MatrixTransform* _fit;
        osg::Geode* _panel;
        osg::Geode* _water;
        unsigned int _revision, _probeRevision;
        bool _withMaps;
        // The step of each model the water was last drawn for; empty when the water has to be
        // redrawn.
        std::vector<unsigned int> _steps;
        // One per section, in the order of the set, as the last rebuildPanel() left them.
        std::vector<Plot> _plots;
        std::vector<std::vector<std::vector<double> > > _maxLevels;
    };
}

bool findChainageOnLine(const std::vector<osg::Vec2d>& line, double x, double y, double tolerance, double* chainage)
{
    // Finds the nearest place on the line by projecting the point on each segment in turn. On
    // (0,0), (100,0), (100,50) the point (103,20) is 3 from the second segment, 20 along it, so
    // its chainage is 120 and it counts as on the line for a tolerance of 3 or more. The chainage
    // is written even when the answer is false, so callers must look at the answer first; a line
    // of fewer than two points leaves it untouched.
    const osg::Vec2d point(x, y);
    double along = 0.0, best = std::numeric_limits<double>::max();
    for (size_t v = 0; v + 1 < line.size(); ++v)
    {
        const osg::Vec2d d = line[v + 1] - line[v];
        const double length = d.length();
        // The product of two vectors is their dot product, so t is the share of the segment
        // passed. Repeated vertices give a segment without length, for which t is 0 instead of 0 /
        // 0.
        double t = length > 0.0 ? ((point - line[v]) * d) / (length * length) : 0.0;
        // Held to the segment's ends, so a point beyond them is measured to the nearer vertex.
        t = std::min(1.0, std::max(0.0, t));
        const double distance = (line[v] + d * t - point).length();
        // On a tie the earlier segment wins, so where a line crosses itself the smaller chainage
        // is given.
        if (distance < best)
        {
            best = distance;
            *chainage = along + t * length;
        }
        along += length;
    }
    return best <= tolerance;
}

osg::Node* createSectionPanel(osgText::Font* font, SectionSet* sections, ProbeSet* probes, ModelReading* reading)
{
    osg::ref_ptr<AspectFrame> frame = createPanelFrame("section");

    osg::ref_ptr<osg::MatrixTransform> fit = new osg::MatrixTransform;
    fit->setName("section fit");
    // Marks the transform as changing, so that osgUtil's optimizer does not flatten it into the
    // geometry; place() sets its matrix at every update.
    fit->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<osg::Geode> panel = new osg::Geode;
    panel->setName("section panel");
    panel->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<osg::Geode> water = new osg::Geode;
    water->setName("section water");
    water->setDataVariance(osg::Object::DYNAMIC);
    // Set on the geode, not on the lines, so it outlasts their removal at each change of step.
    water->getOrCreateStateSet()->setAttributeAndModes(new osg::LineWidth(3.0f));
    fit->addChild(panel.get());
    fit->addChild(water.get());
    // Hidden until the callback finds a section. The callback goes on the frame because a node
    // with a mask of 0 is passed over by the update traversal and could never show itself again.
    fit->setNodeMask(0);
    frame->addChild(fit.get());
    frame->setUpdateCallback(new SectionUpdate(font, sections, probes, reading, fit.get(), panel.get(), water.get()));
    return frame.release();
}
