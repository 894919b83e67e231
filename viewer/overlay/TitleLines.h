// The lines at the top of the overlay: a title, centred, and below it on
// the right the names of the files shown when there are several.
#ifndef KRM_TITLE_LINES_H
#define KRM_TITLE_LINES_H 1

#include <osg/Geode>
#include <osgText/Font>

#include <string>
#include <vector>

// Named "title" (TITLE_LINE_NAME): the text, black, 28 units high (less
// for a line wider than the window), centred 45 units below the frame's top.
osg::Geode* createTitleLine(osgText::Font* font, const std::string& title);

// The files' names without their folders, "dam.krm   levee.krm".
std::string getFileNamesText(const std::vector<std::string>& files);

// Named "file names" (FILE_NAMES_LINE_NAME): that line, 18 units high (less
// for one wider than the window), 80 units below the top, ending 30 units
// in from the right edge.
osg::Geode* createFileNamesLine(osgText::Font* font, const std::vector<std::string>& files);

#endif
