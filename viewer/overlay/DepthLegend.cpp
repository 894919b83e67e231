#include "DepthLegend.h"
#include "OverlayProportions.h"
#include "OverlayText.h"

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
    const float LABEL_SIZE = 18.0f;
    const char* const TITLE = "depth (m)";
    // The ramp's title and labels within its geode.
    const unsigned int TITLE_DRAWABLE = 1, FIRST_LABEL_DRAWABLE = 3;

    std::string number(double value)
    {
        std::ostringstream text;
        text.precision(4);
        text << value;
        return text.str();
    }

    osgText::Text* createLabel(osgText::Font* font, const std::string& label, const osg::Vec3& position,
                               osgText::Text::AlignmentType alignment)
    {
        return createOverlayLabel(font, label, position, LABEL_SIZE, alignment);
    }

    // A quad, or a column of quads, with a colour per corner.
    osg::Geometry* createQuads(const std::vector<float>& heights, const std::vector<osg::Vec4>& colours,
                               float left, float right, bool smooth)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        osg::ref_ptr<osg::Vec4Array> corners = new osg::Vec4Array;
        for (size_t i = 0; i + 1 < heights.size(); ++i)
        {
            // Smooth: colour i at the bottom, i + 1 at the top; else colour i.
            osg::Vec4 bottom = colours[i], top = smooth ? colours[i + 1] : colours[i];
            vertices->push_back(osg::Vec3(left, heights[i], 0.0f));
            vertices->push_back(osg::Vec3(right, heights[i], 0.0f));
            vertices->push_back(osg::Vec3(right, heights[i + 1], 0.0f));
            vertices->push_back(osg::Vec3(left, heights[i + 1], 0.0f));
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
                             const std::vector<float>& labelHeights)
    {
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        std::vector<float> panelHeights = {PANEL_BOTTOM, PANEL_TOP};
        std::vector<osg::Vec4> panelColours(2, osg::Vec4(1.0f, 1.0f, 1.0f, 0.75f));
        osg::ref_ptr<osg::Geometry> panel = createQuads(panelHeights, panelColours, PANEL_LEFT, PANEL_RIGHT, false);
        panel->getOrCreateStateSet()->setAttributeAndModes(new osg::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
        geode->addDrawable(panel.get());
        // On the last line's baseline: a second line lifts the first.
        geode->addDrawable(createLabel(font, TITLE, osg::Vec3(0.5f * (PANEL_LEFT + PANEL_RIGHT), BAR_TOP + 22.0f, 0.0f),
                                       osgText::Text::CENTER_BOTTOM_BASE_LINE));
        geode->addDrawable(bar);
        for (size_t i = 0; i < labels.size() && i < labelHeights.size(); ++i)
            geode->addDrawable(createLabel(font, labels[i], osg::Vec3(BAR_LEFT - 8.0f, labelHeights[i], 0.0f),
                                           osgText::Text::RIGHT_CENTER));
        return geode.release();
    }

    osgText::Text* textAt(osg::Geode* geode, unsigned int i)
    {
        osgText::Text* text = i < geode->getNumDrawables() ? dynamic_cast<osgText::Text*>(geode->getDrawable(i)) : 0;
        if (text) text->setDataVariance(osg::Object::DYNAMIC);
        return text;
    }

    // Also follows the ramp's range while a model reads its steps for it.
    class LegendUpdate : public osg::NodeCallback
    {
    public:
        LegendUpdate(ModelReading* reading, osg::Geode* ramp): _reading(reading), _provisional(false)
        {
            _title = textAt(ramp, TITLE_DRAWABLE);
            for (unsigned int i = FIRST_LABEL_DRAWABLE; textAt(ramp, i); ++i) _labels.push_back(textAt(ramp, i));
            updateRamp(true);
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            osg::Switch* legend = static_cast<osg::Switch*>(node);
            ModelReading::DepthMode mode = _reading->getDepthMode();
            legend->setValue(0, mode == ModelReading::DEPTH_RAMP);
            legend->setValue(1, mode == ModelReading::DEPTH_BANDS);
            updateRamp(_reading->updateDepthRange());
            traverse(node, nv);
        }

    private:
        void updateRamp(bool rangeChanged)
        {
            if (rangeChanged)
            {
                std::vector<std::string> labels = getRampLabels(_reading->getDepthRange());
                for (size_t i = 0; i < labels.size() && i < _labels.size(); ++i) _labels[i]->setText(labels[i]);
            }
            double progress = 1.0;
            bool provisional = _reading->isDepthRangeProvisional(&progress);
            if (!_title || (!provisional && !_provisional)) return;
            _provisional = provisional;
            _title->setText(getDepthLegendTitle(provisional, progress));
        }

        osg::ref_ptr<ModelReading> _reading;
        osg::ref_ptr<osgText::Text> _title;
        std::vector<osg::ref_ptr<osgText::Text> > _labels;
        bool _provisional;
    };

    osg::Vec4 opaque(const osg::Vec3& colour) { return osg::Vec4(colour, 1.0f); }
}

osg::Vec3 getRampColour(const std::vector<osg::Vec3>& colours, float f)
{
    if (colours.empty()) return osg::Vec3(0.0f, 0.0f, 1.0f);
    if (colours.size() == 1) return colours.front();
    float x = std::max(0.0f, std::min(1.0f, f)) * static_cast<float>(colours.size() - 1);
    size_t i = std::min(static_cast<size_t>(std::floor(x)), colours.size() - 2);
    float t = x - static_cast<float>(i);
    return colours[i] * (1.0f - t) + colours[i + 1] * t;
}

std::vector<std::string> getRampLabels(float range)
{
    std::vector<std::string> labels;
    for (int i = 0; i <= 4; ++i) labels.push_back(number(range * i / 4.0));
    return labels;
}

std::string getDepthLegendTitle(bool provisional, double progress)
{
    if (!provisional) return TITLE;
    std::ostringstream title;
    title << TITLE << "\nprovisional " << static_cast<int>(std::floor(100.0 * std::max(0.0, std::min(1.0, progress))))
          << "%";
    return title.str();
}

std::vector<std::string> getBandLabels(const std::vector<float>& bands)
{
    std::vector<std::string> labels;
    float below = 0.0f;
    for (float limit : bands)
    {
        labels.push_back(number(below) + "-" + number(limit));
        below = limit;
    }
    labels.push_back("> " + number(below));
    return labels;
}

osg::Switch* createDepthLegend(osgText::Font* font, ModelReading* reading)
{
    std::vector<osg::Vec3> colours = reading->getDepthColours();

    // The ramp: the colours where the shader has them, evenly up the bar.
    std::vector<float> heights;
    std::vector<osg::Vec4> corners;
    unsigned int numColours = std::max<size_t>(colours.size(), 2);
    for (unsigned int i = 0; i < numColours; ++i)
    {
        float f = static_cast<float>(i) / static_cast<float>(numColours - 1);
        heights.push_back(BAR_BOTTOM + f * (BAR_TOP - BAR_BOTTOM));
        corners.push_back(opaque(getRampColour(colours, f)));
    }
    std::vector<float> rampLabelHeights;
    for (int i = 0; i <= 4; ++i) rampLabelHeights.push_back(BAR_BOTTOM + i * (BAR_TOP - BAR_BOTTOM) / 4.0f);
    osg::ref_ptr<osg::Geode> ramp = createLegend(font, createQuads(heights, corners, BAR_LEFT, BAR_RIGHT, true),
                                                 getRampLabels(reading->getDepthRange()), rampLabelHeights);

    // The bands: one block each, labelled at its middle.
    std::vector<float> bands = reading->getDepthBands();
    std::vector<float> blockHeights, bandLabelHeights;
    std::vector<osg::Vec4> blockColours;
    size_t numBlocks = bands.size() + 1;
    float block = (BAR_TOP - BAR_BOTTOM) / static_cast<float>(numBlocks);
    for (size_t i = 0; i <= numBlocks; ++i) blockHeights.push_back(BAR_BOTTOM + block * i);
    for (size_t i = 0; i < numBlocks; ++i)
    {
        float f = numBlocks > 1 ? static_cast<float>(i) / static_cast<float>(numBlocks - 1) : 0.0f;
        blockColours.push_back(opaque(getRampColour(colours, f)));
        bandLabelHeights.push_back(BAR_BOTTOM + block * (i + 0.5f));
    }
    blockColours.push_back(blockColours.back());
    osg::ref_ptr<osg::Geode> banded = createLegend(font, createQuads(blockHeights, blockColours, BAR_LEFT, BAR_RIGHT, false),
                                                   getBandLabels(bands), bandLabelHeights);

    osg::ref_ptr<osg::Switch> legend = new osg::Switch;
    legend->setName("depth legend");
    // Its place by the right edge, its shape its own.
    keepOwnProportions(legend.get(), PANEL_RIGHT);
    legend->addChild(ramp.get(), false);
    legend->addChild(banded.get(), false);
    legend->setUpdateCallback(new LegendUpdate(reading, ramp.get()));
    return legend.release();
}
