/*
 * Builds the drawables and the blended frame that the panels share, and formats their tick values.
 * The create functions hand back objects that nothing references yet, so the caller has to put
 * each into a ref_ptr or the scene graph to own it.
 */
#include "PanelDrawing.h"
#include "HydrographPanel.h"
#include "OverlayText.h"
#include "ProbeNumbers.h"
#include "ProbeSet.h"

#include <osg/BlendFunc>
#include <osg/LineWidth>

#include <cmath>

AspectFrame* createPanelFrame(const std::string& name)
{
    // The ref_ptr frees the frame should a later step throw; release() gives it up without
    // deleting it.
    osg::ref_ptr<AspectFrame> frame = new AspectFrame(getHydrographFrameWidth());
    frame->setName(name);
    frame->setDataVariance(osg::Object::DYNAMIC);
    osg::StateSet* state = frame->getOrCreateStateSet();
    state->setMode(GL_BLEND, osg::StateAttribute::ON);
    state->setAttributeAndModes(new osg::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
    state->setAttributeAndModes(new osg::LineWidth(2.0f));
    return frame.release();
}

osgText::Text* createPanelLabel(osgText::Font* font, const std::string& label, const osg::Vec3& position,
                                osgText::Text::AlignmentType alignment, float size, const osg::Vec4& colour)
{
    osg::ref_ptr<osgText::Text> text = new osgText::Text;
    text->setFont(font);
    text->setColor(colour);
    text->setCharacterSize(size, 1.0f);
    text->setFontResolution(32, 32);
    text->setAlignment(alignment);
    text->setPosition(position);
    setOverlayText(text.get(), label);
    return text.release();
}

osg::Geometry* createPanelLines(const std::vector<osg::Vec3>& points, GLenum mode, const osg::Vec4& colour)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    // The points are copied, so the caller's vector may go afterwards.
    geometry->setVertexArray(new osg::Vec3Array(points.begin(), points.end()));
    geometry->setColorArray(createColour(colour), osg::Array::BIND_OVERALL);
    geometry->addPrimitiveSet(new osg::DrawArrays(mode, 0, static_cast<GLsizei>(points.size())));
    return geometry.release();
}

std::string formatTick(double value, double spacing)
{
    int decimals = 0;
    // Tries more decimals until the spacing becomes whole: 0.25, 2.5, 25 gives two. The tolerance
    // absorbs binary rounding, as 0.1 has no exact double.
    while (decimals < 6 &&
           std::fabs(spacing * std::pow(10.0, decimals) - std::round(spacing * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    return formatFixed(value, decimals);
}
