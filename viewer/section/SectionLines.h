// The lines a section is cut along, as the command line gives them: the
// vertices themselves (X1,Y1:X2,Y2[:...]), a CSV file of x,y rows, or a file
// of line features GDAL's vector library reads (GeoPackage, GeoJSON,
// Shapefile, KML, ...), each line feature a section named by its "name"
// field when it has one.
#ifndef KRM_SECTION_LINES_H
#define KRM_SECTION_LINES_H 1

#include <osg/Vec2d>

#include <string>
#include <vector>

struct SectionLine
{
    std::string name;                  // empty: known by its number
    std::vector<osg::Vec2d> points;    // the file's coordinates, 2 or more
};

// The most sections shown or tabulated at once, and the most vertices of one.
const unsigned int MAX_SECTIONS = 4;
const size_t MAX_SECTION_VERTICES = 100000;

// "X1,Y1:X2,Y2[:X3,Y3 ...]": false when it is not such a list of finite
// numbers (or has fewer than 2 points).
bool parseSectionPoints(const std::string& text, std::vector<osg::Vec2d>* points);

// The sections the option's value names: the points, else a file (.csv read
// here, any other through GDAL). False with the reason in words.
bool readSectionLines(const std::string& value, std::vector<SectionLine>* lines, std::string* error);

// The section's name for messages and the panel: its own, else "section N".
std::string getSectionLabel(const SectionLine& line, unsigned int number);

#endif
