/*
 * Draws the probed points as pins with labels, all in one geode that an update callback keeps in
 * step with the probe set. On each update traversal the callback compares the set's revision and
 * the vertical scale's factor with those it last drew. When either differs it drops every drawable
 * and builds them anew from the set's series. Heights go into the vertices already scaled, which
 * is why a change of factor needs a rebuild too.
 */
#include "ProbeMarkers.h"
#include "KRMSceneLayout.h"
#include "SideBySideViews.h"
#include "TerrainMarks.h"

#include <osg/Geometry>
#include <osg/NodeCallback>
#include <osgText/Font>
#include <osgText/Text>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    class MarkerUpdate : public osg::NodeCallback
    {
    public:
        // The starting values force a rebuild at the first update: ProbeSet counts its revisions
        // up from 0, so ~0u differs from an empty set's as well. A negative length means not
        // measured yet.
        MarkerUpdate(ProbeSet* probes, VerticalScale* scale):
            _probes(probes), _scale(scale), _font(osgText::readRefFontFile("fonts/arial.ttf")), _revision(~0u),
            _factor(0.0), _length(-1.0)
        {
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            // Heights count as unscaled, factor 1, when there is no vertical scale.
            const double factor = _scale.valid() ? _scale->getFactor() : 1.0;
            if (_probes->getRevision() != _revision || factor != _factor) rebuild(*node->asGeode(), factor);
            // A node callback has to carry the traversal on itself; without this, nested callbacks
            // and the drawables would get no update.
            traverse(node, nv);
        }

    private:
        double shown(double z) const { return _scale.valid() ? _scale->toShown(z) : z; }

        void rebuild(osg::Geode& geode, double factor)
        {
            _revision = _probes->getRevision();
            _factor = factor;
            // Measured at the first rebuild only, so pins keep their length as the water changes.
            // A bound of radius 500 gives 30; an invalid bound gives 1.
            if (_length < 0.0)
            {
                const osg::BoundingSphere bounds = getBedsAndWatersBound(_probes->getModelRoots());
                _length = bounds.valid() ? 0.06 * bounds.radius() : 1.0;
            }
            geode.removeDrawables(0, geode.getNumDrawables());
            // Every pin first, in order, then their labels in the same order.
            std::vector<osg::ref_ptr<osgText::Text> > labels;
            // Labels wait in their own list because the geode must hold all pins before the first
            // label.
            for (unsigned int i = 0; i < _probes->getNumProbes(); ++i)
            {
                // A pin in each run that holds the point, at its bed and water.
                for (unsigned int s = 0; s < _probes->getNumSeries(i); ++s)
                {
                    const ProbeSeries& probe = _probes->getSeries(i, s);
                    osg::ref_ptr<osg::Geometry> pin = createPin(probe, i);
                    osg::ref_ptr<osgText::Text> label = createPinLabel(probe, i);
                    if (_probes->isNamingRuns())
                    {
                        pin->setCullCallback(new InItsSideBySideView(probe.model));
                        label->setCullCallback(new InItsSideBySideView(probe.model));
                    }
                    geode.addDrawable(pin.get());
                    labels.push_back(label);
                }
            }
            for (const osg::ref_ptr<osgText::Text>& label : labels) geode.addDrawable(label.get());
        }

        // The pin's head, in the scene's coordinates.
        osg::Vec3 getHead(const ProbeSeries& probe) const
        {
            // The origin is subtracted in double, before the cast to float. Near 2600000 a float
            // moves in steps of 0.25, so a pin placed in file coordinates would jump off its
            // point.
            const osg::Vec3d origin = getModelOrigin(_probes->getModelRoots()[probe.model]);
            double top = probe.bed;
            // The highest finite stage over all steps counts, so the head stays put while time
            // runs. With bed 10 and stages NaN, 12.5 and 11, top is 12.5; with no finite stage it
            // is the bed. The length is added after scaling, so exaggeration does not stretch it.
            for (double stage : probe.stage)
                if (std::isfinite(stage)) top = std::max(top, stage);
            return osg::Vec3(static_cast<float>(probe.x - origin.x()), static_cast<float>(probe.y - origin.y()),
                             static_cast<float>(shown(top) + _length));
        }

        // The point's number and name beside its pin's head, dark on a pale
        // halo so that it reads on water and on terrain alike, in front of
        // the model, at one size on the screen however far the pin is.
        osgText::Text* createPinLabel(const ProbeSeries& probe, unsigned int point) const
        {
            osg::ref_ptr<osgText::Text> label = new osgText::Text;
            // Without the font file the text falls back to osgText's default font.
            if (_font.valid()) label->setFont(_font.get());
            label->setText(_probes->getLabel(point), osgText::String::ENCODING_UTF8);
            // In this mode the character size below is in pixels.
            label->setCharacterSizeMode(osgText::Text::SCREEN_COORDS);
            label->setCharacterSize(16.0f);
            label->setAxisAlignment(osgText::Text::SCREEN);
            label->setAlignment(osgText::Text::LEFT_BOTTOM);
            label->setPosition(getHead(probe));
            label->setColor(osg::Vec4(0.05f, 0.05f, 0.05f, 1.0f));
            label->setBackdropType(osgText::Text::OUTLINE);
            label->setBackdropColor(osg::Vec4(1.0f, 1.0f, 1.0f, 0.9f));
            label->setBackdropOffset(0.12f);
            label->setDataVariance(osg::Object::DYNAMIC);
            osg::StateSet* state = label->getOrCreateStateSet();
            // With no depth test the model cannot hide the label, and bin 20 draws it after the
            // opaque bin 0 and the transparent bin 10.
            state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
            state->setRenderBinDetails(20, "RenderBin");
            return label.release();
        }

        // One vertex pair serves both primitives: the line joins bed and head, the point reuses
        // vertex 1, the head. The colour goes by point, so a point's pins in several runs match.
        osg::Geometry* createPin(const ProbeSeries& probe, unsigned int point) const
        {
            const osg::Vec3 top = getHead(probe);
            const float x = top.x(), y = top.y(), head = top.z();

            osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
            // Only the bed is scaled here; getHead has scaled its height already.
            vertices->push_back(osg::Vec3(x, y, static_cast<float>(shown(probe.bed))));
            vertices->push_back(osg::Vec3(x, y, head));
            osg::ref_ptr<osg::Vec4Array> colours = createColour(ProbeSet::getColour(point));
            osg::ref_ptr<osg::Geometry> pin = new osg::Geometry;
            pin->setVertexArray(vertices.get());
            pin->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
            pin->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
            pin->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 1, 1));
            return pin.release();
        }

        osg::ref_ptr<ProbeSet> _probes;
        osg::ref_ptr<VerticalScale> _scale;
        osg::ref_ptr<osgText::Font> _font;
        unsigned int _revision;
        double _factor;
        double _length;
    };
}

// The geode is returned with no reference held, so the caller must take it into a ref_ptr or a
// parent node. It gets its pins at the first update traversal.
osg::Geode* createProbeMarkers(ProbeSet* probes, VerticalScale* scale)
{
    osg::ref_ptr<osg::Geode> geode = createTerrainMarksGeode("probe markers", 11.0f);
    geode->setUpdateCallback(new MarkerUpdate(probes, scale));
    return geode.release();
}
