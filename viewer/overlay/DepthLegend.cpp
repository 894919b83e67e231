/*
 * Builds the colour legends as switches over ready-made geodes, and keeps them in step with the
 * model and the map shown through update callbacks. Each geode has a fixed order of drawables, by
 * which the callbacks find the texts they rewrite later; the geometry itself is not rebuilt. On
 * every update traversal a callback asks the map view and the reading for their state, turns
 * children on or off and changes the texts that differ. The free functions after the callbacks
 * turn depths, times and classes into colours and strings, and the two create functions at the end
 * put it all together.
 */
#include "DepthLegend.h"
#include "HazardRating.h"
#include "MapSurface.h"
#include "ModelTime.h"
#include "OverlayProportions.h"
#include "OverlayText.h"
#include "ProbeNumbers.h"

#include <osg/BlendFunc>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeCallback>
#include <osgText/Text>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
    // In the overlay's 1280 by 1024 frame.
    const float BAR_LEFT = 1190.0f, BAR_RIGHT = 1220.0f, BAR_BOTTOM = 420.0f, BAR_TOP = 780.0f;
    const float PANEL_LEFT = 1075.0f, PANEL_RIGHT = 1250.0f, PANEL_BOTTOM = 395.0f, PANEL_TOP = 835.0f;
    const float NOTE_SIZE = 14.0f;
    // The time maps' labels are dates or durations: a wider panel.
    const float TIME_PANEL_LEFT = 975.0f;
    // The rating's labels give each class's limits.
    const float HAZARD_PANEL_LEFT = 925.0f;
    const char* const TITLE = "depth (m)";
    const char* const MAXIMUM_TITLE = "max depth (m)";
    // The ramp's title and labels within its geode.
    const unsigned int TITLE_DRAWABLE = 1, FIRST_LABEL_DRAWABLE = 3;

    std::string number(double value)
    {
        // The precision counts significant digits, not decimals, and trailing zeros are dropped:
        // 2.46875 gives "2.469" and 0.5 stays "0.5".
        std::ostringstream text;
        text.precision(4);
        text << value;
        return text.str();
    }

    // A quad, or a column of quads, with a colour per corner.
    osg::Geometry* createQuads(const std::vector<float>& heights, const std::vector<osg::Vec4>& colours,
                               float left, float right, bool smooth)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        osg::ref_ptr<osg::Vec4Array> corners = new osg::Vec4Array;
        // Heights are the edges between quads, so n of them make n - 1 quads; adding to i instead
        // of subtracting from the size keeps an empty list from wrapping round. A smooth column
        // needs a colour for each height, a flat one reads only the first n - 1.
        for (size_t i = 0; i + 1 < heights.size(); ++i)
        {
            // Smooth: colour i at the bottom, i + 1 at the top; else colour i.
            osg::Vec4 bottom = colours[i], top = smooth ? colours[i + 1] : colours[i];
            vertices->push_back(osg::Vec3(left, heights[i], 0.0f));
            vertices->push_back(osg::Vec3(right, heights[i], 0.0f));
            vertices->push_back(osg::Vec3(right, heights[i + 1], 0.0f));
            vertices->push_back(osg::Vec3(left, heights[i + 1], 0.0f));
            // The colours follow the vertices' order, the two lower corners first and then the two
            // upper, because they are bound one per vertex.
            corners->push_back(bottom);
            corners->push_back(bottom);
            corners->push_back(top);
            corners->push_back(top);
        }
        geometry->setVertexArray(vertices.get());
        geometry->setColorArray(corners.get(), osg::Array::BIND_PER_VERTEX);
        geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, vertices->size()));
        return geometry.release();
    }

    // Panel, title, bar and labels, in drawing order.
    osg::Geode* createLegend(osgText::Font* font, osg::Geometry* bar, const std::vector<std::string>& labels,
                             const std::vector<float>& labelHeights, float panelLeft = PANEL_LEFT)
    {
        // LegendTexts finds the texts by their index here: panel 0, title 1, bar 2, labels from 3
        // on. A drawable put in between must move TITLE_DRAWABLE and FIRST_LABEL_DRAWABLE with it.
        // The panel comes first so that the rest is drawn over it.
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        std::vector<float> panelHeights = {PANEL_BOTTOM, PANEL_TOP};
        std::vector<osg::Vec4> panelColours(2, osg::Vec4(1.0f, 1.0f, 1.0f, 0.75f));
        osg::ref_ptr<osg::Geometry> panel = createQuads(panelHeights, panelColours, panelLeft, PANEL_RIGHT, false);
        panel->getOrCreateStateSet()->setAttributeAndModes(new osg::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
        geode->addDrawable(panel.get());
        // On the last line's baseline: a second line lifts the first.
        geode->addDrawable(createLegendLabel(font, TITLE, osg::Vec3(0.5f * (panelLeft + PANEL_RIGHT), BAR_TOP + 22.0f, 0.0f),
                                       osgText::Text::CENTER_BOTTOM_BASE_LINE));
        geode->addDrawable(bar);
        // A label without a height, or a height without a label, is passed over. The callbacks can
        // later change only the labels made here, so a legend labelled later needs its
        // placeholders now.
        for (size_t i = 0; i < labels.size() && i < labelHeights.size(); ++i)
            geode->addDrawable(createLegendLabel(font, labels[i], osg::Vec3(BAR_LEFT - 8.0f, labelHeights[i], 0.0f),
                                           osgText::Text::RIGHT_CENTER));
        return geode.release();
    }

    osgText::Text* textAt(osg::Geode* geode, unsigned int i)
    {
        // An index past the end or a drawable of another kind gives null, which is also what ends
        // the search for labels in LegendTexts.
        osgText::Text* text = i < geode->getNumDrawables() ? dynamic_cast<osgText::Text*>(geode->getDrawable(i)) : 0;
        // The text changes in the update traversal while another thread may still be drawing the
        // last frame. Marked dynamic, it makes the viewer wait for that drawing before the next
        // update.
        if (text) text->setDataVariance(osg::Object::DYNAMIC);
        return text;
    }

    // A legend's texts: its title and its labels.
    struct LegendTexts
    {
        explicit LegendTexts(osg::Geode* geode)
        {
            // Holds references to the texts themselves, so the geode is needed only during
            // construction and must already have all its labels by then.
            title = textAt(geode, TITLE_DRAWABLE);
            for (unsigned int i = FIRST_LABEL_DRAWABLE; textAt(geode, i); ++i) labels.push_back(textAt(geode, i));
        }
        void setLabels(const std::vector<std::string>& texts)
        {
            // Writes as many as both lists have: texts beyond the existing labels are dropped, and
            // labels beyond the texts keep what they said.
            for (size_t i = 0; i < texts.size() && i < labels.size(); ++i) labels[i]->setText(texts[i]);
        }
        void setText(osgText::Text* text, const std::string& value, std::string* shown)
        {
            // Setting a text lays out its glyphs again, so an unchanged value is turned away here.
            // That lets the callbacks call this on every frame; each title needs its own string
            // for what it last showed.
            if (!text || value == *shown) return;
            *shown = value;
            text->setText(value);
        }
        osg::ref_ptr<osgText::Text> title;
        std::vector<osg::ref_ptr<osgText::Text> > labels;
        std::string shownTitle;
    };

    // Also follows the ramp's range while a model reads its steps for it.
    class LegendUpdate : public osg::NodeCallback
    {
    public:
        LegendUpdate(ModelReading* reading, MapView* maps, osg::Geode* ramp, osg::Geode* bands):
            _reading(reading), _maps(maps), _ramp(ramp), _bands(bands), _provisional(false)
        {
            // The first call is forced because the remembered range and minimum start at zero, and
            // a model whose values are zero too would look unchanged.
            updateRamp(true);
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            osg::Switch* legend = static_cast<osg::Switch*>(node);
            const MapView::View view = _maps.valid() ? _maps->getView() : NO_MAP;
            // Without a map the legend need not wait for anything; with one, both bars stay hidden
            // until the map is ready, so that no legend stands beside a map not yet drawn.
            const bool ready = view == NO_MAP || _maps->isMapReady();
            // The map view, when there is one, decides the mode, since it may draw with another
            // than the reading's own. A mode that is neither ramp nor bands leaves both children
            // off.
            ModelReading::DepthMode mode = _maps.valid() ? _maps->getShownDepthMode() : _reading->getDepthMode();
            legend->setValue(0, ready && mode == ModelReading::DEPTH_RAMP);
            legend->setValue(1, ready && mode == ModelReading::DEPTH_BANDS);
            const bool maximum = view == MAX_DEPTH_MAP;
            if (maximum != _maximum)
            {
                _maximum = maximum;
                // The bands' title is set here because updateRamp touches the ramp's texts alone.
                // The ramp's title depends on _maximum too, so the field must be stored before
                // updateRamp is called with retitle.
                _bands.setText(_bands.title.get(), maximum ? MAXIMUM_TITLE : TITLE, &_bands.shownTitle);
                updateRamp(false, true);
            }
            // Comes before the relabelling, so that a range that has just grown is on the labels
            // in the same frame.
            _reading->updateDepthRange();
            updateRamp(false);
            // A node callback takes the place of the node's own update traversal, so without this
            // call the callbacks further down would not run.
            traverse(node, nv);
        }

    private:
        // Relabels on any change of the range, a fixed one set later too.
        void updateRamp(bool first, bool retitle = false)
        {
            // The values are compared exactly, as any change at all has to reach the labels. They
            // are remembered apart from the title, which can change while the range stays as it
            // is.
            const float range = _reading->getDepthRange(), minDepth = _reading->getMinDepth();
            if (first || range != _labelledRange || minDepth != _labelledMinDepth)
            {
                _labelledRange = range;
                _labelledMinDepth = minDepth;
                _ramp.setLabels(getRampLabels(range, minDepth));
            }
            double progress = 1.0;
            bool provisional = _reading->isDepthRangeProvisional(&progress);
            // The old flag is tested as well as the new one: on the first pass after the range
            // becomes final, _provisional is still true, so the title is written once more without
            // its progress line. From then on this returns early until something changes.
            if (!retitle && !provisional && !_provisional) return;
            _provisional = provisional;
            _ramp.setText(_ramp.title.get(), getDepthLegendTitle(provisional, progress, _maximum), &_ramp.shownTitle);
        }

        osg::ref_ptr<ModelReading> _reading;
        osg::ref_ptr<MapView> _maps;
        LegendTexts _ramp, _bands;
        bool _provisional;
        bool _maximum = false;
        float _labelledRange = 0.0f, _labelledMinDepth = 0.0f;
    };

    // The hazard legend's title: the classes, and whether the file gave the
    // water's speed.
    std::string getHazardTitle(HazardScheme scheme, bool velocity)
    {
        return std::string(scheme == HAZARD_AU ? "hazard (H1-H6)" : "hazard (HR)") +
               (velocity ? "" : "\ndepth only: no velocity");
    }

    // The time maps' legend, the hazard's, and the note every map's legend
    // has.
    class MapLegendUpdate : public osg::NodeCallback
    {
    public:
        MapLegendUpdate(MapView* maps, osg::Geode* times, osg::Geode* ukHazard, osg::Geode* auHazard):
            _maps(maps), _times(times), _ukHazard(ukHazard), _auHazard(auHazard), _shown(NO_MAP)
        {
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            osg::Switch* legend = static_cast<osg::Switch*>(node);
            const MapView::View view = _maps->getView();
            const bool ready = view != NO_MAP && _maps->isMapReady();
            const MapKindRow& row = getMapKindRow(view);
            const bool timeMap = ready && row.drawing == MAP_TIME_RAMP;
            // The range is read once, when a time map first appears ready, and not on every frame.
            // Going straight from one time map to another also counts as a change, since the view
            // is compared and not just the kind.
            if (timeMap && view != _shown)
            {
                double low = 0.0, high = 0.0;
                _maps->getTimeRange(&low, &high);
                const bool duration = row.unit == MAP_TIME_SPAN;
                _times.setLabels(getTimeLabels(low, high, _maps->getTimeUnits(), duration));
                _times.setText(_times.title.get(), row.name, &_times.shownTitle);
            }
            // Forgetting the view while no time map is ready makes the labels be read again when
            // one returns, even the same one, whose range may have changed meanwhile.
            _shown = timeMap ? view : NO_MAP;
            legend->setValue(0, timeMap);
            const bool hazard = ready && row.drawing == MAP_HAZARD_CLASSES;
            const HazardScheme scheme = _maps->getHazardSettings().scheme;
            // Each scheme has a geode and a title of its own. Only the one about to be shown is
            // retitled; the other catches up when its scheme is chosen and the callback runs
            // again.
            LegendTexts& shownHazard = scheme == HAZARD_AU ? _auHazard : _ukHazard;
            if (hazard)
                shownHazard.setText(shownHazard.title.get(), getHazardTitle(scheme, _maps->hasHazardVelocity()),
                                    &shownHazard.shownTitle);
            // The numbers are the order in which createMapLegend adds the children: times 0, note
            // 1, then the two hazard legends. At most one hazard legend is on at a time.
            legend->setValue(2, hazard && scheme == HAZARD_UK);
            legend->setValue(3, hazard && scheme == HAZARD_AU);
            // The maps' note is of the steps: the beds have none.
            legend->setValue(1, ready && row.drawing != MAP_BED_CHANGE);
            traverse(node, nv);
        }

    private:
        osg::ref_ptr<MapView> _maps;
        LegendTexts _times, _ukHazard, _auHazard;
        MapView::View _shown;
    };

    // A block per class, the lowest at the bottom, labelled at its middle
    // with the class and its limits.
    osg::Geode* createHazardLegend(osgText::Font* font, HazardScheme scheme)
    {
        // There must be at least one colour, since the bar's height is divided by their count and
        // the last block's colour is copied. Six colours would make blocks of 60 units, labelled
        // at 450, 510 and so on up to 750.
        const std::vector<osg::Vec3> colours = getHazardColours(scheme);
        const size_t count = colours.size();
        const float block = (BAR_TOP - BAR_BOTTOM) / static_cast<float>(count);
        std::vector<float> heights, labelHeights;
        std::vector<osg::Vec4> blocks;
        std::vector<std::string> labels;
        for (size_t i = 0; i <= count; ++i) heights.push_back(BAR_BOTTOM + block * i);
        for (size_t i = 0; i < count; ++i)
        {
            blocks.push_back(osg::Vec4(colours[i], 1.0f));
            labelHeights.push_back(BAR_BOTTOM + block * (i + 0.5f));
            // H1 to H6 say their limits in three numbers each: the name only.
            const int hazardClass = static_cast<int>(i) + 1;
            labels.push_back(scheme == HAZARD_AU ? getHazardClassName(scheme, hazardClass)
                                                 : describeHazardClass(scheme, hazardClass));
        }
        // Brings the colours up to the number of heights, one more than the blocks. The flat bar
        // does not read this last one.
        blocks.push_back(blocks.back());
        return createLegend(font, createQuads(heights, blocks, BAR_LEFT, BAR_RIGHT, false), labels, labelHeights,
                            HAZARD_PANEL_LEFT);
    }

    osg::Vec4 opaque(const osg::Vec3& colour) { return osg::Vec4(colour, 1.0f); }

    // The ramp bar of the colours, evenly up the bar.
    osg::Geometry* createRampBar(const std::vector<osg::Vec3>& colours)
    {
        std::vector<float> heights;
        std::vector<osg::Vec4> corners;
        // At least two edges are needed for a bar and for the division by numColours - 1. A single
        // colour then fills the whole bar evenly, and none at all gives the fallback colour of
        // getRampColour.
        unsigned int numColours = std::max<size_t>(colours.size(), 2);
        for (unsigned int i = 0; i < numColours; ++i)
        {
            // The edges fall exactly on the colours: with four of them f is 0, 1/3, 2/3 and 1.
            // Between two edges the blending of the corners does the same linear mix as
            // getRampColour.
            float f = static_cast<float>(i) / static_cast<float>(numColours - 1);
            heights.push_back(BAR_BOTTOM + f * (BAR_TOP - BAR_BOTTOM));
            corners.push_back(opaque(getRampColour(colours, f)));
        }
        return createQuads(heights, corners, BAR_LEFT, BAR_RIGHT, true);
    }

    std::vector<float> getRampLabelHeights()
    {
        std::vector<float> heights;
        // Gives 420, 510, 600, 690 and 780. The five heights go with the five strings of
        // getRampLabels and getTimeLabels, so the counts have to change together.
        for (int i = 0; i <= 4; ++i) heights.push_back(BAR_BOTTOM + i * (BAR_TOP - BAR_BOTTOM) / 4.0f);
        return heights;
    }
}

const char* const DEPTH_LEGEND_NAME = "depth legend";
const char* const MAP_LEGEND_NAME = "map legend";
const char* const STORED_STEPS_NOTE = "from the stored steps:\na peak between two\nof them is missed";

osgText::Text* createLegendLabel(osgText::Font* font, const std::string& label, const osg::Vec3& position,
                                 osgText::Text::AlignmentType alignment, float size)
{
    return createOverlayLabel(font, label, position, size, alignment);
}

osg::Vec3 getRampColour(const std::vector<osg::Vec3>& colours, float f)
{
    if (colours.empty()) return osg::Vec3(0.0f, 0.0f, 1.0f);
    if (colours.size() == 1) return colours.front();
    // With four colours, f = 0.5 gives x = 1.5, so i is 1, t is 0.5 and the result lies halfway
    // between colours 1 and 2. Values of f outside 0 to 1 take the end colours.
    float x = std::max(0.0f, std::min(1.0f, f)) * static_cast<float>(colours.size() - 1);
    // At f = 1 the floor would be the last colour, with none after it to mix with. Held to the
    // last pair, i is 2 of four colours and t is 1, which gives the last colour exactly.
    size_t i = std::min(static_cast<size_t>(std::floor(x)), colours.size() - 2);
    float t = x - static_cast<float>(i);
    return colours[i] * (1.0f - t) + colours[i + 1] * t;
}

std::vector<std::string> getRampLabels(float range, float minDepth)
{
    // No water as deep as the minimum: labels at the minimum, never a ramp
    // that runs backwards.
    range = std::max(range, minDepth);
    std::vector<std::string> labels;
    // A minimum of 1 and a range of 5 give 1, 2, 3, 4 and 5; a range of 0.5 with the same minimum
    // gives "1" five times.
    for (int i = 0; i <= 4; ++i) labels.push_back(number(minDepth + (range - minDepth) * i / 4.0));
    return labels;
}

std::string getDepthLegendTitle(bool provisional, double progress, bool maximum)
{
    const char* title = maximum ? MAXIMUM_TITLE : TITLE;
    if (!provisional) return title;
    // The share is clamped and rounded down, so 0.999 reads 99% and 100% appears only when the
    // progress is complete. Whole percents also keep the title from changing on every frame.
    std::ostringstream text;
    text << title << "\nprovisional " << static_cast<int>(std::floor(100.0 * std::max(0.0, std::min(1.0, progress))))
         << "%";
    return text.str();
}

std::vector<std::string> getBandLabels(const std::vector<float>& bands, float minDepth)
{
    std::vector<std::string> labels;
    float below = std::max(0.0f, minDepth);
    for (float limit : bands)
    {
        // Expects ascending limits. With 0.5, 1, 2 and 5 and a minimum of 0.7, the first is
        // skipped and the labels are "0.7-1", "1-2", "2-5" and "> 5". No limits at all leave the
        // one open label.
        if (limit <= below) continue;
        labels.push_back(number(below) + "-" + number(limit));
        below = limit;
    }
    labels.push_back("> " + number(below));
    return labels;
}

namespace
{
    // A duration is a span of the units, not a time after their reference.
    std::string getSpanUnits(const std::string& units)
    {
        std::string spanUnits = units;
        // "seconds since 2000-01-01" becomes "seconds"; units without a reference are returned as
        // they are.
        std::string::size_type since = spanUnits.find(" since ");
        if (since != std::string::npos) spanUnits.erase(since);
        return spanUnits;
    }
}

std::vector<std::string> getTimeLabels(double low, double high, const std::string& units, bool duration)
{
    const std::string spanUnits = duration ? getSpanUnits(units) : units;
    std::vector<std::string> labels;
    for (int i = 0; i <= 4; ++i) labels.push_back(formatModelTime(low + (high - low) * i / 4.0, spanUnits));
    return labels;
}

std::string formatMapValue(MapView::View view, double value, const std::string& units, HazardScheme scheme)
{
    if (view == NO_MAP) return std::string();
    const MapKindRow& row = getMapKindRow(view);
    const std::string name = row.name;
    switch (row.unit)
    {
        case MAP_DEPTH_METRES: return name + " " + formatFixed(value, 3) + " m";
        // A time that is not a number stands for a point the water did not reach, and is caught
        // before it gets to the formatting.
        case MAP_MODEL_TIME: return name + " " + (std::isnan(value) ? std::string("never") : formatModelTime(value, units));
        case MAP_TIME_SPAN: return name + " " + formatModelTime(value, getSpanUnits(units));
        case MAP_HAZARD_CLASS:
        {
            // The comparison is false for a value that is not a number, so it becomes class 0 and
            // is not cast to an integer, which would be undefined.
            const int hazardClass = value >= 1.0 ? static_cast<int>(value) : 0;
            const std::string className = getHazardClassName(scheme, hazardClass);
            if (className.empty()) return name + " none";
            return name + " " + className + (scheme == HAZARD_UK ? " (class " + std::to_string(hazardClass) + ")" : "");
        }
        default: return std::string();
    }
}

osg::Switch* createDepthLegend(osgText::Font* font, ModelReading* reading, MapView* maps)
{
    std::vector<osg::Vec3> colours = reading->getDepthColours();
    const float minDepth = reading->getMinDepth();

    // The ramp: the colours where the shader has them, evenly up the bar.
    osg::ref_ptr<osg::Geode> ramp = createLegend(font, createRampBar(colours),
                                                 getRampLabels(reading->getDepthRange(), minDepth),
                                                 getRampLabelHeights());

    // The bands: one block each, labelled at its middle, coloured as the
    // shader colours its band; those under the least depth drawn left out.
    std::vector<float> bands = reading->getDepthBands();
    // Limits at or below the minimum are counted off here by the same test as in getBandLabels.
    // For strictly ascending limits and a minimum not below zero, there are then as many blocks as
    // labels.
    size_t skipped = 0;
    while (skipped < bands.size() && bands[skipped] <= minDepth) ++skipped;
    std::vector<float> blockHeights, bandLabelHeights;
    std::vector<osg::Vec4> blockColours;
    // Four limits make five bands; with one skipped, four blocks of 90 units remain. The open band
    // above the last limit is kept in any case, so the count is at least 1 and the division below
    // holds.
    size_t numBlocks = bands.size() + 1 - skipped;
    float block = (BAR_TOP - BAR_BOTTOM) / static_cast<float>(numBlocks);
    for (size_t i = 0; i <= numBlocks; ++i) blockHeights.push_back(BAR_BOTTOM + block * i);
    for (size_t i = 0; i < numBlocks; ++i)
    {
        size_t band = i + skipped;
        // The colour goes by the band's place among all bands, the skipped ones included, so
        // raising the minimum does not recolour the rest. With four limits and one skipped, the
        // lowest block is band 1 and f is 0.25.
        float f = bands.empty() ? 0.0f : static_cast<float>(band) / static_cast<float>(bands.size());
        blockColours.push_back(opaque(getRampColour(colours, f)));
        bandLabelHeights.push_back(BAR_BOTTOM + block * (i + 0.5f));
    }
    blockColours.push_back(blockColours.back());
    osg::ref_ptr<osg::Geode> banded = createLegend(font, createQuads(blockHeights, blockColours, BAR_LEFT, BAR_RIGHT, false),
                                                   getBandLabels(bands, minDepth), bandLabelHeights);

    osg::ref_ptr<osg::Switch> legend = new osg::Switch;
    legend->setName(DEPTH_LEGEND_NAME);
    // Its place by the right edge, its shape its own.
    keepOwnProportions(legend.get(), PANEL_RIGHT);
    legend->addChild(ramp.get(), false);
    legend->addChild(banded.get(), false);
    // Created after both geodes are filled, as the callback collects their texts in its
    // constructor. Both children start hidden until its first run picks one.
    legend->setUpdateCallback(new LegendUpdate(reading, maps, ramp.get(), banded.get()));
    return legend.release();
}

// The time legend starts with five empty labels so that their texts exist: the callback finds them
// when it is made and fills them in once a time map is ready, but cannot add any.
osg::Switch* createMapLegend(osgText::Font* font, MapView* maps)
{
    // The time maps: their own ramp, labelled when one is shown.
    osg::ref_ptr<osg::Geode> times = createLegend(font, createRampBar(getTimeMapColours()),
                                                  std::vector<std::string>(5), getRampLabelHeights(), TIME_PANEL_LEFT);
    osg::ref_ptr<osg::Geode> note = new osg::Geode;
    note->addDrawable(createLegendLabel(font, STORED_STEPS_NOTE, osg::Vec3(PANEL_RIGHT, PANEL_BOTTOM - 8.0f, 0.0f),
                                  osgText::Text::RIGHT_TOP, NOTE_SIZE));

    osg::ref_ptr<osg::Switch> legend = new osg::Switch;
    legend->setName(MAP_LEGEND_NAME);
    osg::ref_ptr<osg::Geode> ukHazard = createHazardLegend(font, HAZARD_UK);
    osg::ref_ptr<osg::Geode> auHazard = createHazardLegend(font, HAZARD_AU);
    // This order is what MapLegendUpdate's setValue calls count on; a new child belongs at the
    // end, or the numbers there must change too.
    legend->addChild(times.get(), false);
    legend->addChild(note.get(), false);
    legend->addChild(ukHazard.get(), false);
    legend->addChild(auHazard.get(), false);
    legend->setUpdateCallback(new MapLegendUpdate(maps, times.get(), ukHazard.get(), auHazard.get()));
    return legend.release();
}
