// The pieces the overlay's panels (the hydrograph, the sections) are drawn
// from: their frame, labels, lines and tick numbers, so that they look alike.
#ifndef KRM_PANEL_DRAWING_H
#define KRM_PANEL_DRAWING_H 1

#include "AspectFrame.h"

#include <osg/Geometry>
#include <osgText/Font>
#include <osgText/Text>

#include <string>
#include <vector>

const float PANEL_TEXT_SIZE = 16.0f;
const osg::Vec4 PANEL_INK(0.0f, 0.0f, 0.0f, 1.0f);

// A panel's frame, as wide as the hydrograph's, drawn blended with lines
// two pixels wide.
AspectFrame* createPanelFrame(const std::string& name);

// A label placed by its alignment point.
osgText::Text* createPanelLabel(osgText::Font* font, const std::string& label, const osg::Vec3& position,
                                osgText::Text::AlignmentType alignment, float size = PANEL_TEXT_SIZE,
                                const osg::Vec4& colour = PANEL_INK);

// The points drawn in the mode, in one colour.
osg::Geometry* createPanelLines(const std::vector<osg::Vec3>& points, GLenum mode, const osg::Vec4& colour);

// A tick's value with as many decimals as the spacing needs (six at most).
std::string formatTick(double value, double spacing);

#endif
