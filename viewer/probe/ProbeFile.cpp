/*
 * Reads named points with their extra columns from a file, by one of two readers chosen from the
 * file's extension: a CSV parser of its own, or GDAL for the rest. Both gather the points in a
 * local list, refuse the whole file at the first bad record, and hand the list to addPlaces() only
 * at the end. That is what leaves the caller's list untouched on failure. The messages start with
 * the option and the path, and name the line or feature at fault where there is one.
 */
#include "ProbeFile.h"
#include "ProbeNumbers.h"
#include "QuietGdal.h"
#include "SmallTextFile.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace
{
    // A receptor table is small: a few thousand buildings.
    const std::size_t CSV_LIMIT = 16u * 1024u * 1024u;

    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::string lower(std::string text)
    {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // Strips spaces and tabs only; text of nothing else comes back empty.
    std::string trim(const std::string& text)
    {
        const std::string::size_type first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(" \t") - first + 1);
    }

    std::string getExtension(const std::string& path)
    {
        // A dot before the last slash belongs to a directory: "runs.v2/points" has no extension,
        // while "a/Points.CSV" gives "csv".
        const std::string::size_type slash = path.find_last_of('/');
        const std::string::size_type dot = path.find_last_of('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
        return lower(path.substr(dot + 1));
    }

    // One record of RFC 4180 CSV from text at position, which moves past
    // it; quoted fields may hold commas, quotes ("") and line breaks. False
    // for a quote left open.
    bool readRecord(const std::string& text, size_t* position, std::vector<std::string>* fields)
    {
        // There is at least one field from the start, so an empty line gives a single empty field,
        // which isBlank() recognises.
        fields->assign(1, std::string());
        size_t i = *position;
        bool quoted = false;
        for (; i < text.size(); ++i)
        {
            const char c = text[i];
            if (quoted)
            {
                // Inside quotes a doubled quote stands for one and a single quote ends the
                // quoting: "a ""b"", c",2 gives the two fields a "b", c and 2.
                if (c != '"') fields->back() += c;
                else if (i + 1 < text.size() && text[i + 1] == '"') fields->back() += '"', ++i;
                else quoted = false;
            }
            else if (c == '"') quoted = true;
            else if (c == ',') fields->push_back(std::string());
            else if (c == '\n') break;
            else if (c != '\r') fields->back() += c;
        }
        *position = i + 1;
        // Still quoted here means that the text ran out before the closing quote.
        return !quoted;
    }

    bool isBlank(const std::vector<std::string>& fields)
    {
        // A line of commas alone counts as blank too, as spreadsheets may leave below a table.
        return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return trim(f).empty(); });
    }

    // A file holds PROBE_FILE_MAX_POINTS at the most.
    bool isFull(const std::vector<ProbePlace>& read, const std::string& failure, std::string* error)
    {
        // Asked before a point is added, so exactly PROBE_FILE_MAX_POINTS are accepted and the
        // next one fails the file.
        if (read.size() < PROBE_FILE_MAX_POINTS) return false;
        *error = failure + "more than " + std::to_string(PROBE_FILE_MAX_POINTS) + " points";
        return true;
    }

    // The points read from a file, each with the file and its number in
    // it, after those before; a file of none is the error given.
    bool addPlaces(std::vector<ProbePlace>& read, const std::string& path, const std::string& none,
                   std::vector<ProbePlace>* places, std::string* error)
    {
        if (read.empty())
        {
            *error = none;
            return false;
        }
        for (size_t i = 0; i < read.size(); ++i)
        {
            read[i].source = path;
            read[i].index = static_cast<unsigned int>(i + 1);
        }
        // The one place where the caller's list grows, reached only once the whole file has been
        // read.
        places->insert(places->end(), read.begin(), read.end());
        return true;
    }

    bool readCsv(const std::string& path, std::vector<ProbePlace>* places, std::string* error)
    {
        std::string text;
        if (!readSmallTextFile(path, CSV_LIMIT, &text, error))
        {
            *error = "--probes " + *error;
            return false;
        }
        // A UTF-8 byte order mark would otherwise stick to the first column's name, and a leading
        // "x" would not be recognised.
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        const std::string failure = "--probes " + path + ": ";
        size_t position = 0;
        // The line a record starts on, counted from 1, for the messages.
        unsigned int nextLine = 1;
        auto countLines = [&](size_t start) {
            // At the end of the text readRecord() leaves the position one past the size, so it is
            // capped before it serves as an iterator offset.
            const size_t end = std::min(position, text.size());
            nextLine += static_cast<unsigned int>(std::count(text.begin() + start, text.begin() + end, '\n'));
        };
        std::vector<std::string> header;
        const bool headerRead = readRecord(text, &position, &header);
        countLines(0);
        if (!headerRead || isBlank(header))
        {
            *error = failure + "the first line must be a header naming the columns name, x and y";
            return false;
        }
        int nameColumn = -1, xColumn = -1, yColumn = -1;
        for (size_t c = 0; c < header.size(); ++c)
        {
            const std::string word = lower(trim(header[c]));
            int* column = word == "name" ? &nameColumn : word == "x" ? &xColumn : word == "y" ? &yColumn : 0;
            // The first column of a name wins; a second "x" is kept as an ordinary attribute
            // below.
            if (column && *column < 0) *column = static_cast<int>(c);
        }
        if (xColumn < 0 || yColumn < 0)
        {
            *error = failure + "the header names no " + (xColumn < 0 ? "x" : "y") +
                     " column (it must name the columns name, x and y)";
            return false;
        }
        std::vector<ProbePlace> read;
        std::vector<std::string> fields;
        while (position < text.size())
        {
            // Taken before the read, since countLines() moves nextLine on to the following record.
            const unsigned int line = nextLine;
            const size_t start = position;
            const bool complete = readRecord(text, &position, &fields);
            countLines(start);
            if (!complete)
            {
                *error = failure + "line " + std::to_string(line) + ": a quote is not closed";
                return false;
            }
            if (isBlank(fields)) continue;
            ProbePlace place;
            // The higher of the two columns decides how long a row must be: with x at 1 and y at 2
            // it needs three fields. The size is tested first, so the indexing after it stays in
            // range.
            const size_t need = static_cast<size_t>(std::max(xColumn, yColumn));
            double x = 0.0, y = 0.0;
            if (fields.size() <= need || !parseProbeNumber(fields[xColumn], &x) || !parseProbeNumber(fields[yColumn], &y))
            {
                *error = failure + "line " + std::to_string(line) + ": x and y must be two numbers";
                return false;
            }
            if (isFull(read, failure, error)) return false;
            place.point.set(x, y);
            // The name is optional, both as a column and in a short row; without it the place
            // stays unnamed.
            if (nameColumn >= 0 && static_cast<size_t>(nameColumn) < fields.size()) place.name = trim(fields[nameColumn]);
            for (size_t c = 0; c < header.size(); ++c)
            {
                const int column = static_cast<int>(c);
                // Compares positions, not names, so only the columns actually used as name, x and
                // y are left out.
                if (column == nameColumn || column == xColumn || column == yColumn) continue;
                // Goes by the header, not the row: a short row gets empty values and surplus
                // fields are dropped, so the points of one file carry the same attributes in the
                // same order.
                place.attributes.push_back({trim(header[c]), c < fields.size() ? trim(fields[c]) : std::string()});
            }
            read.push_back(place);
        }
        return addPlaces(read, path, failure + "it holds no point", places, error);
    }

    // The field that names the points: "name" in any case, else the first
    // text field; -1 for none.
    int findNameField(OGRFeatureDefn* definition)
    {
        // A pass of its own, so that a "name" field wins even when another text field comes before
        // it.
        for (int i = 0; i < definition->GetFieldCount(); ++i)
            if (lower(definition->GetFieldDefn(i)->GetNameRef()) == "name") return i;
        for (int i = 0; i < definition->GetFieldCount(); ++i)
            if (definition->GetFieldDefn(i)->GetType() == OFTString) return i;
        return -1;
    }

    // The feature's one point; false for another geometry, none, or one
    // that is not finite.
    bool getPoint(OGRFeature& feature, double* x, double* y)
    {
        // The geometry still belongs to the feature, so only the coordinates are passed out.
        const OGRGeometry* geometry = feature.GetGeometryRef();
        if (!geometry || geometry->IsEmpty()) return false;
        const OGRPoint* point = 0;
        // Flattening drops the Z and M variants, so a point with a height passes as a plain point;
        // the height is not read.
        const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
        if (type == wkbPoint) point = geometry->toPoint();
        else if (type == wkbMultiPoint && geometry->toMultiPoint()->getNumGeometries() == 1)
            point = geometry->toMultiPoint()->getGeometryRef(0);
        if (!point || point->IsEmpty()) return false;
        *x = point->getX(), *y = point->getY();
        return std::isfinite(*x) && std::isfinite(*y);
    }

    bool readVector(const std::string& path, std::vector<ProbePlace>* places, std::string* error)
    {
        const std::string failure = "--probes " + path + ": ";
        // A file on the disk: GDAL's virtual paths would read the network
        // or an archive for a name given on the command line.
        struct stat status;
        // Must come before GDAL sees the path. stat() follows links, so a link to a regular file
        // passes, while a directory does not.
        if (path.compare(0, 5, "/vsi") == 0 || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        {
            *error = failure + "not a file that can be read";
            return false;
        }
        // Declared before the dataset, so it is destroyed after it and covers the dataset's
        // closing as well.
        QuietGdal gdal(GdalUse::ANY_FILE);
        GDALDatasetUniquePtr dataset(
            GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, 0, 0, 0));
        if (!dataset || dataset->GetLayerCount() < 1)
        {
            *error = failure + "neither a CSV table (.csv) nor a layer of points GDAL reads (GeoPackage, GeoJSON, "
                               "Shapefile)";
            return false;
        }
        // Only the first layer is read. It belongs to the dataset, which must stay open throughout
        // the loop.
        OGRLayer* layer = dataset->GetLayer(0);
        const int nameField = findNameField(layer->GetLayerDefn());
        std::vector<ProbePlace> read;
        layer->ResetReading();
        unsigned int number = 0;
        // The feature pointer frees each feature as the loop moves on, so names and values are
        // copied into the place as strings.
        for (OGRFeatureUniquePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature()))
        {
            // Counts features in reading order from 1 for the message; this is not the feature's
            // own id in the file.
            ++number;
            ProbePlace place;
            double x = 0.0, y = 0.0;
            // A single feature of another kind fails the file rather than being skipped, so no
            // receptor goes missing unnoticed.
            if (!getPoint(*feature, &x, &y))
            {
                *error = failure + "feature " + std::to_string(number) + " is not a point";
                return false;
            }
            if (isFull(read, failure, error)) return false;
            place.point.set(x, y);
            if (nameField >= 0 && feature->IsFieldSetAndNotNull(nameField))
                place.name = trim(feature->GetFieldAsString(nameField));
            for (int f = 0; f < feature->GetFieldCount(); ++f)
            {
                // Fields of the point's coordinates repeat the x and y columns.
                const OGRFieldDefn* field = feature->GetFieldDefnRef(f);
                const std::string fieldName = field->GetNameRef();
                if (f == nameField || lower(fieldName) == "x" || lower(fieldName) == "y") continue;
                std::string value;
                // An unset or null field stays an empty text; read as a number it would look like
                // a real 0.
                if (feature->IsFieldSetAndNotNull(f))
                    value = field->GetType() == OFTReal ? formatExact(feature->GetFieldAsDouble(f))
                                                        : trim(feature->GetFieldAsString(f));
                place.attributes.push_back({fieldName, value});
            }
            read.push_back(place);
        }
        return addPlaces(read, path, failure + "its layer holds no point", places, error);
    }
}

// Keeps the order, so point i of the result belongs to place i.
std::vector<osg::Vec2d> getPlacePoints(const std::vector<ProbePlace>& places)
{
    std::vector<osg::Vec2d> points;
    for (const ProbePlace& place : places) points.push_back(place.point);
    return points;
}

// Gives the name in brackets only if there is one: "b.csv: point 3 (School) at", then the
// coordinates. The number is the one addPlaces() gave.
std::string describeLeftOut(const ProbePlace& place)
{
    return place.source + ": point " + std::to_string(place.index) +
           (place.name.empty() ? std::string() : " (" + place.name + ")") + " at " + formatExact(place.point.x()) + " " +
           formatExact(place.point.y()) + " lies outside the mesh; left out";
}

// The extension alone decides, in any case: "A.CSV" goes to the CSV reader, and a CSV table under
// another extension, or none, goes to GDAL. On failure the error is set and places is as it was.
bool readProbeFile(const std::string& path, std::vector<ProbePlace>* places, std::string* error)
{
    if (path.empty())
    {
        *error = "--probes needs a file of points";
        return false;
    }
    return getExtension(path) == "csv" ? readCsv(path, places, error) : readVector(path, places, error);
}
