/*
 * Turns the text of an option into section lines. readSectionLines tries the text as coordinates
 * first, then as a path, where a .csv name goes to the row reader and any other file to GDAL.
 * Coordinates and CSV rows share parsePair and parseNumber, so both take the same numbers. Lines
 * are appended to the caller's list, and each reader holds a line to 2 vertices at least and
 * MAX_SECTION_VERTICES at most.
 */
#include "SectionLines.h"
#include "GdalDrivers.h"

#include <gdal.h>
#include <ogr_api.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
    // The largest CSV of vertices read.
    const off_t MAX_CSV_BYTES = 64 * 1024 * 1024;

    // The whole text must be one finite number: "12abc" fails because strtod stops at the a, and
    // "1e999" because it overflows to infinity. The value may be written even when the result is
    // false.
    bool parseNumber(const std::string& text, double* value)
    {
        const std::string::size_type first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return false;
        // For " 12 " first is 1 and the last kept character is at 2, so 2 characters are taken. A
        // lone carriage return finds no last character; the count wraps to 0 and the empty text is
        // refused below.
        const std::string trimmed = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
        const char* start = trimmed.c_str();
        char* end = 0;
        *value = std::strtod(start, &end);
        return end != start && *end == '\0' && std::isfinite(*value);
    }

    // Wants exactly one separator, so "1,2,3" fails, as does "1," with its empty second number.
    // The point is written only on success.
    bool parsePair(const std::string& text, char separator, osg::Vec2d* point)
    {
        const std::string::size_type comma = text.find(separator);
        if (comma == std::string::npos || text.find(separator, comma + 1) != std::string::npos) return false;
        double x = 0.0, y = 0.0;
        if (!parseNumber(text.substr(0, comma), &x) || !parseNumber(text.substr(comma + 1), &y)) return false;
        *point = osg::Vec2d(x, y);
        return true;
    }

    // Only the text is put in lower case, so the ending must be given in lower case: "A.CSV"
    // matches ".csv".
    bool endsWith(const std::string& text, const std::string& end)
    {
        if (text.size() < end.size()) return false;
        for (size_t i = 0; i < end.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
        return true;
    }

    // A regular file (links followed), or the reason it is not.
    bool checkRegularFile(const std::string& path, std::string* error)
    {
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
        {
            *error = path + ": no such file, and not a line X1,Y1:X2,Y2";
            return false;
        }
        // Folders and pipes stop here; opening a pipe could wait for ever for a writer.
        if (!S_ISREG(status.st_mode))
        {
            *error = path + ": not a regular file";
            return false;
        }
        if (endsWith(path, ".csv") && status.st_size > MAX_CSV_BYTES)
        {
            *error = path + ": too large for a line's vertices";
            return false;
        }
        return true;
    }

    // Rows of x,y, a header row allowed first; blank rows skipped.
    bool readCsvLine(const std::string& path, std::vector<SectionLine>* lines, std::string* error)
    {
        std::ifstream in(path.c_str());
        if (!in)
        {
            *error = path + ": cannot be read";
            return false;
        }
        SectionLine line;
        std::string row;
        unsigned int number = 0;
        while (std::getline(in, row))
        {
            // Blank rows count too, so the number in an error is the row's place in the file.
            ++number;
            if (!row.empty() && row.back() == '\r') row.pop_back();
            if (row.find_first_not_of(" \t") == std::string::npos) continue;
            osg::Vec2d point;
            // A row of names is let pass only as the very first row and only without a digit, so a
            // damaged first row such as "12;5" is an error rather than taken for a header.
            if (!parsePair(row, ',', &point))
            {
                // A first row of names, as x,y.
                if (line.points.empty() && number == 1 && row.find_first_of("0123456789") == std::string::npos) continue;
                *error = path + ": row " + std::to_string(number) + " is not x,y (two numbers)";
                return false;
            }
            if (line.points.size() >= MAX_SECTION_VERTICES)
            {
                *error = path + ": more than " + std::to_string(MAX_SECTION_VERTICES) + " vertices";
                return false;
            }
            line.points.push_back(point);
        }
        if (line.points.size() < 2)
        {
            *error = path + ": a section needs 2 or more rows of x,y";
            return false;
        }
        // Added only once every row has been read, so a bad file leaves the caller's list as it
        // was.
        lines->push_back(line);
        return true;
    }

    // A line geometry's vertices; a multi-line's parts each a section.
    void addGeometry(OGRGeometryH geometry, const std::string& name, std::vector<SectionLine>* lines, bool* tooLong)
    {
        // Flattening drops the Z and M marks from the type, so a line with heights is taken like a
        // plain one.
        const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
        if (type == wkbMultiLineString || type == wkbGeometryCollection)
        {
            // Collections can hold collections, hence the call to itself; every part carries the
            // feature's name.
            for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
                addGeometry(OGR_G_GetGeometryRef(geometry, i), name, lines, tooLong);
            return;
        }
        // Points, polygons and other types are passed over without an error.
        if (type != wkbLineString) return;
        const int count = OGR_G_GetPointCount(geometry);
        if (count < 2) return;
        if (static_cast<size_t>(count) > MAX_SECTION_VERTICES)
        {
            *tooLong = true;
            return;
        }
        SectionLine line;
        line.name = name;
        for (int i = 0; i < count; ++i) line.points.push_back(osg::Vec2d(OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i)));
        // One vertex that is not finite drops the whole line, since leaving it out would join its
        // neighbours by a stretch the file does not have.
        for (const osg::Vec2d& p : line.points)
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return;
        lines->push_back(line);
    }

    bool readVectorLines(const std::string& path, std::vector<SectionLine>* lines, std::string* error)
    {
        registerGdalDrivers(GdalUse::ANY_FILE);
        // Vector drivers only, and no sibling files guessed from the name.
        const char* const openOptions[] = {0};
        GDALDatasetH dataset =
            GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, 0, openOptions, 0);
        if (!dataset)
        {
            *error = path + ": not a file of lines GDAL can read";
            return false;
        }
        bool tooLong = false;
        // The list may already hold lines from earlier calls, so the limit and the test for an
        // empty file count from here.
        const size_t before = lines->size();
        for (int l = 0; l < GDALDatasetGetLayerCount(dataset); ++l)
        {
            OGRLayerH layer = GDALDatasetGetLayer(dataset, l);
            OGR_L_ResetReading(layer);
            // The index is negative when the layer has no such field; its lines then stay unnamed
            // and get a numbered label.
            const int nameField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "name");
            for (OGRFeatureH feature = OGR_L_GetNextFeature(layer); feature; feature = OGR_L_GetNextFeature(layer))
            {
                OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
                std::string name;
                if (nameField >= 0 && OGR_F_IsFieldSetAndNotNull(feature, nameField))
                    name = OGR_F_GetFieldAsString(feature, nameField);
                if (geometry) addGeometry(geometry, name, lines, &tooLong);
                // The geometry belongs to the feature, so its vertices must be copied out before
                // this.
                OGR_F_Destroy(feature);
                // Tested after each feature, so all the parts of one multi-line are in before the
                // layer's reading stops.
                if (lines->size() - before > MAX_SECTIONS) break;
            }
        }
        // Closed before the checks below, so their early returns leave no dataset open.
        GDALClose(dataset);
        if (tooLong)
        {
            *error = path + ": a line of more than " + std::to_string(MAX_SECTION_VERTICES) + " vertices";
            return false;
        }
        if (lines->size() == before)
        {
            *error = path + ": holds no line feature";
            return false;
        }
        return true;
    }
}

// For "0,0:10,5" the first colon is at 3, giving "0,0"; the search goes on from 4, finds no colon
// and takes the rest, so 2 points are read. A colon at the end leaves an empty last piece, which
// is refused.
bool parseSectionPoints(const std::string& text, std::vector<osg::Vec2d>* points)
{
    points->clear();
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type colon = text.find(':', start);
        osg::Vec2d point;
        if (!parsePair(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start), ',', &point))
            return false;
        if (points->size() >= MAX_SECTION_VERTICES) return false;
        points->push_back(point);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return points->size() >= 2;
}

bool readSectionLines(const std::string& value, std::vector<SectionLine>* lines, std::string* error)
{
    SectionLine line;
    // Tried before the file system, so text that reads as a line is never looked up as a file of
    // that name.
    if (parseSectionPoints(value, &line.points))
    {
        lines->push_back(line);
        return true;
    }
    // Coordinates that do not read as such are said so, not looked up as a file.
    if (value.find(':') != std::string::npos && value.find(',') != std::string::npos &&
        value.find_first_not_of("0123456789+-.eE,: \t") == std::string::npos)
    {
        *error = value + ": give the line as X1,Y1:X2,Y2[:X3,Y3 ...] (2 or more points, the file's coordinates)";
        return false;
    }
    if (value.empty())
    {
        *error = "give a line X1,Y1:X2,Y2 or a file of lines";
        return false;
    }
    // The path must be a regular file on disk, so GDAL's names for other sources, such as
    // connection strings, do not reach the vector reader.
    if (!checkRegularFile(value, error)) return false;
    if (endsWith(value, ".csv")) return readCsvLine(value, lines, error);
    return readVectorLines(value, lines, error);
}

std::string getSectionLabel(const SectionLine& line, unsigned int number)
{
    // The number counts only for an unnamed line: number 3 gives "section 3".
    return line.name.empty() ? "section " + std::to_string(number) : line.name;
}
