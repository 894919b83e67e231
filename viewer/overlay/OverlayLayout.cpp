/*
 * Finds where the caption overlay's rows may go by measuring what is drawn above them, and shrinks
 * texts to a width. getPanelTop relies on getTopPiecesBottom, which picks the frame's direct
 * children by name and has lowestPoint descend into them. Nothing is kept between calls, so a
 * result holds only until a top piece is changed, shown or hidden.
 */
#include "OverlayLayout.h"

#include <algorithm>
#include <cstring>

const char* const TITLE_LINE_NAME = "title";
const char* const FILE_NAMES_LINE_NAME = "file names";
const char* const VIEW_NAMES_NAME = "view names";

namespace
{
    const float FRAME_HEIGHT = 1024.0f;
    // Between a row and what comes under it.
    const float GAP = 10.0f;
    const float VIEW_NAMES_TOP = FRAME_HEIGHT - 6.0f, VIEW_NAMES_UNDER_TITLE = FRAME_HEIGHT - 60.0f;

    bool isTopPiece(const osg::Node& node)
    {
        const std::string& name = node.getName();
        return name == TITLE_LINE_NAME || name == FILE_NAMES_LINE_NAME || name == VIEW_NAMES_NAME;
    }

    // The lowest drawn point of the subgraph, in the frame's units; the
    // top pieces are geodes or groups of geodes without transforms.
    float lowestPoint(const osg::Node& node, float lowest)
    {
        // A hidden piece takes no room: the lowest point found so far passes through unchanged.
        if (node.getNodeMask() == 0) return lowest;
        if (const osg::Geode* geode = node.asGeode())
        {
            for (unsigned int i = 0; i < geode->getNumDrawables(); ++i)
            {
                const osg::BoundingBox& box = geode->getDrawable(i)->getBoundingBox();
                if (box.valid()) lowest = std::min(lowest, box.yMin());
            }
            return lowest;
        }
        const osg::Group* group = node.asGroup();
        for (unsigned int i = 0; group && i < group->getNumChildren(); ++i)
            lowest = lowestPoint(*group->getChild(i), lowest);
        return lowest;
    }
}

float getViewNamesTop(bool underTitle)
{
    return underTitle ? VIEW_NAMES_UNDER_TITLE : VIEW_NAMES_TOP;
}

float getTopPiecesBottom(const osg::Group* frame)
{
    float bottom = FRAME_HEIGHT;
    for (unsigned int i = 0; frame && i < frame->getNumChildren(); ++i)
        if (isTopPiece(*frame->getChild(i))) bottom = lowestPoint(*frame->getChild(i), bottom);
    return bottom;
}

float getPanelTop(const osg::Group* frame)
{
    // With no top pieces 1024 - 10 = 1014, so 1004 wins; a title reaching down to 970 gives 960.
    return std::min(PANEL_TOP_UNDER_NOTHING, getTopPiecesBottom(frame) - GAP);
}

void fitTextWidth(osgText::Text* text, float width)
{
    // Written as a negation so that a NaN width is turned away too.
    if (!text || !(width > 0.0f)) return;
    // The glyphs' margins do not scale with them: a second go, at most.
    for (int i = 0; i < 3; ++i)
    {
        const osg::BoundingBox& box = text->getBoundingBox();
        const float wide = box.valid() ? box.xMax() - box.xMin() : 0.0f;
        if (wide <= width) return;
        // Size 18 and 300 wide, to fit 240: 18 * 0.995 * 240 / 300 = 14.3. The 0.995 aims a little
        // under the width.
        text->setCharacterSize(text->getCharacterHeight() * 0.995f * width / wide, text->getCharacterAspectRatio());
    }
}
