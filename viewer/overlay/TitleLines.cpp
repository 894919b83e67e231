/*
 * Makes the lines of text at the top of the overlay, each in a geode of its own; both go through
 * createLine and differ in name, size, place, alignment and the width allowed.
 */
#include "TitleLines.h"
#include "CaptionOverlay.h"
#include "OverlayLayout.h"
#include "OverlayProportions.h"
#include "OverlayText.h"

#include <osgDB/FileNameUtils>
#include <osgText/Text>

namespace
{
    // Each within the window at 5:4, the widest the letters get from 4:3 on.
    const float TITLE_X = 640.0f, TITLE_BASE = 1024.0f - 45.0f, TITLE_SIZE = 28.0f, TITLE_WIDTH = 1240.0f;
    // Right-aligned, on a row of its own under the title's and the views' names.
    const float NAMES_RIGHT = 1250.0f, NAMES_BASE = 1024.0f - 80.0f, NAMES_SIZE = 18.0f, NAMES_WIDTH = 1230.0f;

    // The size is set before fitTextWidth, which has to measure the line at its full size. The
    // proportions are kept about the same x that the text is aligned to, so a centred line stays
    // centred and a right-aligned one keeps its right end when the window's shape changes.
    osg::Geode* createLine(osgText::Font* font, const std::string& text, const char* name, float size,
                           const osg::Vec3& position, osgText::Text::AlignmentType alignment, float width)
    {
        osg::ref_ptr<osgText::Text> line = createCaptionText(font, text);
        line->setCharacterSize(size, 1.0f);
        line->setAlignment(alignment);
        line->setPosition(position);
        fitTextWidth(line.get(), width);
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        geode->setName(name);
        geode->addDrawable(line.get());
        keepOwnProportions(geode.get(), position.x());
        return geode.release();
    }
}

osg::Geode* createTitleLine(osgText::Font* font, const std::string& title)
{
    return createLine(font, title, TITLE_LINE_NAME, TITLE_SIZE, osg::Vec3(TITLE_X, TITLE_BASE, 0.0f),
                      osgText::Text::CENTER_BASE_LINE, TITLE_WIDTH);
}

std::string getFileNamesText(const std::vector<std::string>& files)
{
    std::string text;
    // The spaces are added once the text holds something, so none lead the line; no files give an
    // empty string.
    for (const std::string& file : files) text += (text.empty() ? "" : "   ") + osgDB::getSimpleFileName(file);
    return text;
}

osg::Geode* createFileNamesLine(osgText::Font* font, const std::vector<std::string>& files)
{
    return createLine(font, getFileNamesText(files), FILE_NAMES_LINE_NAME, NAMES_SIZE,
                      osg::Vec3(NAMES_RIGHT, NAMES_BASE, 0.0f), osgText::Text::RIGHT_BASE_LINE, NAMES_WIDTH);
}
