/*
 * Draws the sections and the draft line as drawables of a single geode, kept current by an update
 * callback on that geode. When the set's revision or the vertical scale's factor differs from what
 * was last drawn, the callback throws away all the drawables and makes them again from the set, so
 * nothing hung on the geode by other code outlasts a change. Positions are taken relative to the
 * origin of the model they belong to, then scaled vertically and lifted clear of the surface.
 */
#include "SectionMarkers.h"
#include "KRMSceneLayout.h"
#include "OverlayText.h"
#include "ProbeSet.h"
#include "SideBySideViews.h"
#include "TerrainMarks.h"

#include <osg/Depth>
#include <osg/Geometry>
#include <osg/NodeCallback>
#include <osgText/Text>

#include <algorithm>
#include <cmath>

namespace
{
    const osg::Vec4 LINE_COLOUR(1.0f, 0.9f, 0.1f, 1.0f);
    const osg::Vec4 DRAFT_COLOUR(1.0f, 0.3f, 0.1f, 1.0f);

    class MarkerUpdate : public osg::NodeCallback
    {
    public:
        // The start values mean nothing is drawn yet. Without a scale the factor is 1.0, which
        // differs from 0.0, so the first update rebuilds whatever the revision is. A negative lift
        // means not yet measured.
        MarkerUpdate(osgText::Font* font, SectionSet* sections, VerticalScale* scale):
            _font(font), _sections(sections), _scale(scale), _revision(~0u), _factor(0.0), _lift(-1.0)
        {
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            const double factor = _scale.valid() ? _scale->getFactor() : 1.0;
            // The callback must hang on a geode, as the result of asGeode() is used unchecked.
            if (_sections->getRevision() != _revision || factor != _factor) rebuild(*node->asGeode(), factor);
            traverse(node, nv);
        }

    private:
        double shown(double z) const { return _scale.valid() ? _scale->toShown(z) : z; }

        void rebuild(osg::Geode& geode, double factor)
        {
            _revision = _sections->getRevision();
            _factor = factor;
            // Measured at the first rebuild and then kept: 0.4% of the bound's radius, so a radius
            // of 500 lifts the lines by 2. It is added after the vertical scaling and so does not
            // grow with the factor.
            if (_lift < 0.0)
            {
                const osg::BoundingSphere bounds = getBedsAndWatersBound(_sections->getModelRoots());
                _lift = bounds.valid() ? 0.004 * bounds.radius() : 0.01;
            }
            geode.removeDrawables(0, geode.getNumDrawables());
            for (unsigned int i = 0; i < _sections->getNumSections(); ++i)
                for (unsigned int r = 0; r < _sections->getNumRuns(i); ++r) addSection(geode, i, r);
            addDraft(geode);
        }

        void addSection(osg::Geode& geode, unsigned int i, unsigned int r)
        {
            const SectionSeries& run = _sections->getRun(i, r);
            const unsigned int model = _sections->getRunModel(i, r);
            const osg::Vec3d origin = getModelOrigin(_sections->getModelRoots()[model]);
            const size_t steps = run.getNumSteps();
            osg::ref_ptr<osg::Geometry> line = new osg::Geometry;
            osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
            unsigned int start = 0;
            // Closes the strip begun at start. A lone vertex becomes a point, since a strip of one
            // would draw nothing, and with no new vertices the call does nothing, so it can be
            // repeated over several points outside the mesh.
            auto endRun = [&]() {
                const unsigned int count = vertices->size() - start;
                if (count > 0) line->addPrimitiveSet(new osg::DrawArrays(count == 1 ? GL_POINTS : GL_LINE_STRIP, start, count));
                start = vertices->size();
            };
            osg::Vec3 first;
            bool labelled = false;
            for (size_t p = 0; p < run.getNumPoints(); ++p)
            {
                if (!run.inside[p]) { endRun(); continue; }
                // Starting from the bed, a point with no finite stage at any step keeps the bed's
                // height.
                double top = run.bed[p];
                for (size_t t = 0; t < steps; ++t)
                {
                    // Stages are stored point by point, all steps of one together: with 3 steps,
                    // point 2 at step 1 is entry 7.
                    const double stage = run.stage[p * steps + t];
                    if (std::isfinite(stage)) top = std::max(top, stage);
                }
                // The origin is subtracted in double before the cast: near 6,000,000 a float can
                // only tell values 0.5 apart, which would make the line visibly jagged.
                const osg::Vec3 vertex(static_cast<float>(run.x[p] - origin.x()), static_cast<float>(run.y[p] - origin.y()),
                                       static_cast<float>(shown(top) + _lift));
                vertices->push_back(vertex);
                // The name goes to the first point inside the mesh, which need not be the first
                // point of the section.
                if (!labelled) first = vertex, labelled = true;
                if (run.gapAfter[p]) endRun();
            }
            endRun();
            line->setVertexArray(vertices.get());
            line->setColorArray(createColour(LINE_COLOUR), osg::Array::BIND_OVERALL);
            if (_sections->isNamingRuns()) line->setCullCallback(new InItsSideBySideView(model));
            geode.addDrawable(line.get());
            // With no point in the mesh there is no place to put the name.
            if (!labelled) return;
            osg::ref_ptr<osgText::Text> name = new osgText::Text;
            name->setFont(_font.get());
            name->setColor(LINE_COLOUR);
            name->setBackdropType(osgText::Text::OUTLINE);
            name->setBackdropColor(osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
            name->setCharacterSizeMode(osgText::Text::SCREEN_COORDS);
            name->setCharacterSize(18.0f);
            name->setAxisAlignment(osgText::Text::SCREEN);
            name->setAlignment(osgText::Text::RIGHT_BOTTOM);
            name->setPosition(first);
            setOverlayText(name.get(), _sections->getLabel(i));
            if (_sections->isNamingRuns()) name->setCullCallback(new InItsSideBySideView(model));
            geode.addDrawable(name.get());
        }

        void addDraft(osg::Geode& geode)
        {
            const std::vector<osg::Vec3d>& draft = _sections->getDraft();
            if (draft.empty()) return;
            const unsigned int model = _sections->getDraftModel();
            const std::vector<osg::Group*>& roots = _sections->getModelRoots();
            // A model index beyond the roots leaves the origin at zero, so the coordinates are
            // used as they are.
            const osg::Vec3d origin = model < roots.size() ? getModelOrigin(roots[model]) : osg::Vec3d();
            osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
            for (const osg::Vec3d& point : draft)
                vertices->push_back(osg::Vec3(static_cast<float>(point.x() - origin.x()),
                                              static_cast<float>(point.y() - origin.y()),
                                              static_cast<float>(shown(point.z()) + _lift)));
            osg::ref_ptr<osg::Geometry> line = new osg::Geometry;
            line->setVertexArray(vertices.get());
            line->setColorArray(createColour(DRAFT_COLOUR), osg::Array::BIND_OVERALL);
            // After one click there is only a point to show; the strip joins in from the second.
            if (vertices->size() > 1) line->addPrimitiveSet(new osg::DrawArrays(GL_LINE_STRIP, 0, vertices->size()));
            line->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, vertices->size()));
            geode.addDrawable(line.get());
        }

        osg::ref_ptr<osgText::Font> _font;
        osg::ref_ptr<SectionSet> _sections;
        osg::ref_ptr<VerticalScale> _scale;
        unsigned int _revision;
        double _factor;
        double _lift;
    };
}

osg::Geode* createSectionMarkers(osgText::Font* font, SectionSet* sections, VerticalScale* scale)
{
    // The callback is owned by the geode, and release() hands the geode to the caller without
    // deleting it.
    osg::ref_ptr<osg::Geode> geode = createTerrainMarksGeode("section lines", 9.0f);
    geode->setUpdateCallback(new MarkerUpdate(font, sections, scale));
    return geode.release();
}
