/*
 * Reads the viewer's own command-line options from one table, OPTIONS, whose rows pair a name and
 * its usage text with a function that turns the values into fields of ViewerOptions.
 * readViewerOptions() walks the table twice: first the rows marked beforeLoad, where the first
 * problem ends the reading, then, once the check functions have passed the options as a set, the
 * remaining rows, whose problems are reported while reading goes on. Options are removed from the
 * argument list as they are read, and the set of names given is shared between the reading and the
 * checks.
 */
#include "ViewerOptions.h"
#include "AnimationExport.h"
#include "VectorLayerExport.h"
#include "CameraFiles.h"
#include "GeoTiffWriter.h"
#include "OutputFile.h"
#include "OverlayText.h"
#include "ProbeFile.h"
#include "ProbeNumbers.h"
#include "ProbeSet.h"
#include "VectorLayerWriter.h"
#include "VerticalScale.h"
#include "KRMSceneLayout.h"

#include <osgViewer/config/SingleWindow>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{
    // Longest side in pixels of a picture or video. The same limit holds for --size and for a size
    // taken over from --window.
    const unsigned int MAX_SIDE = 8192;
    const unsigned int MAX_FPS = 120;
    // Deeper than any flood: a typo's bound.
    const double MAX_DEPTH_METRES = 10000.0;

    typedef std::vector<std::string> Values;

    // Reads the option's values into the options; false with the problem in
    // words, or with no words when "<name> needs <needs>" says it.
    typedef bool (*ReadValues)(const Values& values, ViewerOptions* options, std::string* error);

    // One row of OPTIONS, filled in by position, so the order of the members is part of the
    // table's form. A row that stops before repeatable gets false from the member's own
    // initializer.
    struct Option
    {
        const char* name;
        // Empty for an option without values, and not null: addViewerOptionUsage() looks at its
        // first character to decide on the space after the name.
        const char* values;     // as the usage shows them
        const char* help;
        // How many arguments after the name belong to the option. The read functions index their
        // values without a check and rely on takeValues() having put this many there.
        int numValues;
        // What the option needs, for a message when its values are missing
        // or bad; null for "a value" or "<n> values".
        const char* needs;
        // An export's problems are told before the load, the others after.
        bool beforeLoad;
        ReadValues read;
        // Given any number of times, read in command-line order.
        bool repeatable = false;
    };

    // A whole decimal number from low to high, nothing else.
    bool parseNumber(const std::string& text, unsigned long low, unsigned long high, unsigned int* value)
    {
        // Nine digits at most keep the number below 1000000000, which fits 32 bits, so neither
        // strtoul nor the cast can overflow. The digits test is needed because strtoul would skip
        // leading spaces, take a sign and stop quietly at trailing letters. Leading zeros are
        // allowed and count towards the nine: "007" is 7.
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned long number = std::strtoul(text.c_str(), 0, 10);
        if (number < low || number > high) return false;
        *value = static_cast<unsigned int>(number);
        return true;
    }

    bool parseSize(const std::string& text, unsigned int* width, unsigned int* height)
    {
        // The split is at the first x, so 1920x1080 gives "1920" and "1080", while in 100x200x300
        // the height part is "200x300" and is refused by the digits test.
        std::string::size_type x = text.find_first_of("xX");
        if (x == std::string::npos) return false;
        return parseNumber(text.substr(0, x), 16, MAX_SIDE, width) &&
               parseNumber(text.substr(x + 1), 16, MAX_SIDE, height);
    }

    bool readVerticalScale(const Values& values, ViewerOptions* options, std::string*)
    {
        const char* text = values[0].c_str();
        char* end = 0;
        // strtod must use the whole text: "2x" stops at the x and "" does not move end at all, and
        // both are refused. False without words lets takeOption() build the message from the row's
        // needs.
        double factor = std::strtod(text, &end);
        if (end == text || *end != '\0' || !VerticalScale::isValidFactor(factor)) return false;
        options->verticalScale = factor;
        return true;
    }

    bool readFollow(const Values&, ViewerOptions* options, std::string*)
    {
        options->follow = true;
        return true;
    }

    bool readDepthColours(const Values& values, ViewerOptions* options, std::string*)
    {
        const std::string& word = values[0];
        if (word == "flat") options->depthColours = ModelReading::DEPTH_FLAT;
        else if (word == "ramp") options->depthColours = ModelReading::DEPTH_RAMP;
        else if (word == "bands") options->depthColours = ModelReading::DEPTH_BANDS;
        else return false;
        return true;
    }

    bool readDifference(const Values&, ViewerOptions* options, std::string*)
    {
        options->difference = true;
        return true;
    }

    bool readSideBySide(const Values&, ViewerOptions* options, std::string*)
    {
        options->sideBySide = true;
        return true;
    }

    // Overlay text is one line of printable characters: a line break (of
    // any kind) would run below the frame, and the controls draw as nothing
    // or as boxes.
    bool readLine(const Values& values, const char* name, std::string* line, std::string* error)
    {
        if (!isOneOverlayLine(values[0]))
        {
            *error = std::string(name) + ": give one line of text, without line breaks or control characters";
            return false;
        }
        *line = values[0];
        return true;
    }

    bool readCaption(const Values& values, ViewerOptions* options, std::string* error)
    {
        return readLine(values, "--caption", &options->caption, error);
    }

    bool readTitle(const Values& values, ViewerOptions* options, std::string* error)
    {
        return readLine(values, "--title", &options->title, error);
    }

    bool readScaleBar(const Values&, ViewerOptions* options, std::string*)
    {
        options->scaleBar = true;
        return true;
    }

    bool readMap(const Values& values, ViewerOptions* options, std::string*)
    {
        return MapView::readViewWord(values[0], &options->map);
    }

    // Metres, a finite number in [low, high] (above low when open).
    bool parseMetres(const std::string& text, double low, bool open, double high, float* metres)
    {
        const char* start = text.c_str();
        char* end = 0;
        // strtod also reads "inf" and "nan", hence the finite test; without it a NaN would pass
        // all the comparisons that follow, since each is false for it.
        double value = std::strtod(start, &end);
        if (end == start || *end != '\0' || !std::isfinite(value) || value < low || (open && value == low) ||
            value > high)
            return false;
        *metres = static_cast<float>(value);
        return true;
    }

    bool readMinDepth(const Values& values, ViewerOptions* options, std::string*)
    {
        // The lower end is closed here: 0 is a valid minimum depth. The range, the band limits and
        // the building height are parsed with an open lower end, so for them 0 is refused.
        return parseMetres(values[0], 0.0, false, MAX_DEPTH_METRES, &options->depthSettings.minDepth);
    }

    bool readDepthRange(const Values& values, ViewerOptions* options, std::string*)
    {
        return parseMetres(values[0], 0.0, true, MAX_DEPTH_METRES, &options->depthSettings.depthRange);
    }

    bool readDepthBands(const Values& values, ViewerOptions* options, std::string*)
    {
        std::vector<float> bands;
        std::string::size_type start = 0;
        // One limit more than allowed is let into the loop, so that a list of exactly
        // DEPTH_BANDS_MAX ends at its last comma search and a longer one is caught by the size
        // test below the loop instead of being cut short.
        while (bands.size() <= KRMScene::DEPTH_BANDS_MAX)
        {
            // For "0.5,1,2" the commas are found at 3 and 5, giving "0.5", "1" and, with no third
            // comma, the rest of the text: substr() cuts an overlong length at the end. An empty
            // part, as in "1,,2" or after a trailing comma, does not parse and refuses the list.
            std::string::size_type comma = values[0].find(',', start);
            float edge = 0.0f;
            if (!parseMetres(values[0].substr(start, comma - start), 0.0, true, MAX_DEPTH_METRES, &edge)) return false;
            // Each limit must lie above the one before, compared as the floats that are stored:
            // 1,1 is refused as is 2,1.
            if (!bands.empty() && !(edge > bands.back())) return false;
            bands.push_back(edge);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (bands.size() > KRMScene::DEPTH_BANDS_MAX) return false;
        // The bands are built aside and stored whole, so a refused list leaves the former ones in
        // place.
        options->depthSettings.bands = bands;
        return true;
    }

    // What is written, and where; one of them only.
    bool setExport(ExportOptions::Kind kind, const std::string& path, ExportOptions* options, std::string* error)
    {
        // kind doubles as the mark that an export was asked for. takeOption() refuses a repeated
        // option before it is read, so a second call comes from a different one of the three.
        if (options->kind != ExportOptions::NONE)
        {
            *error = "only one of --snapshot, --movie and --frames can be given";
            return false;
        }
        options->kind = kind;
        options->path = path;
        return true;
    }

    bool readSnapshot(const Values& values, ViewerOptions* options, std::string* error)
    {
        ExportOptions& exporting = options->exporting;
        if (!setExport(ExportOptions::SNAPSHOT, values[1], &exporting, error)) return false;
        exporting.stepText = values[0];
        // Too many digits is a whole number still: past the last step.
        std::string digits = values[0].substr(std::min(values[0].find_first_not_of('0'), values[0].size()));
        // Leading zeros are dropped before the length counts: "00000000012" is step 12, though its
        // eleven characters are more than parseNumber() takes. "000" leaves no digits and is
        // parsed as given, to be refused as 0. "12345678901" keeps eleven digits and becomes
        // UINT_MAX. The digits test keeps a long word from passing as such a number.
        bool whole = !values[0].empty() && values[0].find_first_not_of("0123456789") == std::string::npos;
        if (whole && digits.size() > 9) exporting.step = UINT_MAX;
        else if (!parseNumber(digits.empty() ? values[0] : digits, 1, 999999999, &exporting.step))
        {
            *error = "--snapshot " + values[0] + ": the step must be a whole number, counted from 1";
            return false;
        }
        return true;
    }

    bool readMovie(const Values& values, ViewerOptions* options, std::string* error)
    {
        return setExport(ExportOptions::MOVIE, values[0], &options->exporting, error);
    }

    bool readFrames(const Values& values, ViewerOptions* options, std::string* error)
    {
        return setExport(ExportOptions::FRAMES, values[0], &options->exporting, error);
    }

    bool readSize(const Values& values, ViewerOptions* options, std::string* error)
    {
        // The sizes are written in place, and checkExport() later leaves them alone because --size
        // is among the names given.
        if (parseSize(values[0], &options->exporting.width, &options->exporting.height)) return true;
        *error = "--size " + values[0] + ": give width x height in pixels, as 1920x1080, each from 16 to " +
                 std::to_string(MAX_SIDE);
        return false;
    }

    bool readFps(const Values& values, ViewerOptions* options, std::string* error)
    {
        if (parseNumber(values[0], 1, MAX_FPS, &options->exporting.fps)) return true;
        *error = "--fps " + values[0] + ": give a whole number of steps per second from 1 to " + std::to_string(MAX_FPS);
        return false;
    }

    bool readSteps(const Values& values, ViewerOptions* options, std::string* error)
    {
        ExportOptions& exporting = options->exporting;
        const std::string& text = values[0];
        exporting.stepsText = text;
        std::string::size_type colon = text.find(':');
        // Split at the first colon: in "3:7:9" the second part is "7:9" and is refused. Both
        // numbers stay counted from 1, and whether the model has that many steps cannot be told
        // yet, since this runs before the load.
        if (colon == std::string::npos || !parseNumber(text.substr(0, colon), 1, 999999999, &exporting.firstStep) ||
            !parseNumber(text.substr(colon + 1), 1, 999999999, &exporting.lastStep))
        {
            *error = "--steps " + text + ": give first:last, whole numbers counted from 1, as 3:7";
            return false;
        }
        // Equal ends are a range of one step: 5:5 passes.
        if (exporting.firstStep > exporting.lastStep)
        {
            *error = "--steps " + text + ": the range is empty: the first step must not come after the last";
            return false;
        }
        return true;
    }

    bool readCameraPath(const Values& values, ViewerOptions* options, std::string* error)
    {
        std::string reason;
        // The file is read at once, so a bad one is told before the load. A valid cameraPath also
        // serves checkExport() as the sign that the option was given.
        options->exporting.cameraPath = readCameraPathFile(values[0], &reason);
        if (options->exporting.cameraPath.valid()) return true;
        *error = "--camera-path: " + reason;
        return false;
    }

    bool readView(const Values& values, ViewerOptions* options, std::string* error)
    {
        std::string reason;
        options->exporting.hasView = readViewpointFile(values[0], &options->exporting.view, &reason);
        if (options->exporting.hasView) return true;
        *error = "--view: " + reason;
        return false;
    }

    bool setStart(const std::string& text, bool atTime, ViewerOptions* options, std::string* error)
    {
        // startText doubles as the mark that a start was given, which holds because both callers
        // refuse an empty text first: readStep() by its digits, readTime() by its blank test.
        if (!options->startText.empty())
        {
            *error = "only one of --step and --time can be given";
            return false;
        }
        options->startText = text;
        options->startAtTime = atTime;
        return true;
    }

    bool readStep(const Values& values, ViewerOptions* options, std::string* error)
    {
        unsigned int step = 0;
        // The number is parsed to check its form and then dropped. The text is what is kept, for
        // findStartStep() to compare with the step count once there is a model; the strtoul there
        // relies on digits alone coming through here.
        if (!parseNumber(values[0], 1, 999999999, &step))
        {
            *error = "--step " + values[0] + ": the step must be a whole number, counted from 1";
            return false;
        }
        return setStart(values[0], false, options, error);
    }

    bool readTime(const Values& values, ViewerOptions* options, std::string* error)
    {
        if (values[0].find_first_not_of(" \t") == std::string::npos)
        {
            *error = "--time needs a time, as the status line shows it or as the file holds it";
            return false;
        }
        return setStart(values[0], true, options, error);
    }

    bool readGeoTiff(const Values& values, ViewerOptions* options, std::string* error)
    {
        options->geotiff.path = values[1];
        if (readGeoTiffMapWord(values[0], &options->geotiff.map, &options->geotiff.difference)) return true;
        // Back to NO_MAP, which the checks take to mean that no GeoTIFF was asked for, whatever
        // the failed read left in the field.
        options->geotiff.map = NO_MAP;
        *error = "--geotiff " + values[0] + ": the map must be " + listMapWords(GEOTIFF_WORDS);
        return false;
    }

    bool readCell(const Values& values, ViewerOptions* options, std::string* error)
    {
        const char* text = values[0].c_str();
        char* end = 0;
        double cell = std::strtod(text, &end);
        if (end != text && *end == '\0' && std::isfinite(cell) && cell > 0.0)
        {
            options->geotiff.cell = cell;
            return true;
        }
        *error = "--cell " + values[0] + ": the cell size must be a number above 0, in the model file's units";
        return false;
    }

    // The reason comes back in error and is then wrapped with the option and its value. The right
    // side of that assignment is built in full first, so the reason is still there to be copied.
    bool readCrs(const Values& values, ViewerOptions* options, std::string* error)
    {
        // Read once, here: the export takes the well-known text it gives.
        if (readCoordinateSystemText(values[0], &options->geotiff.crsWkt, error))
            return true;
        *error = "--crs " + values[0] + ": " + *error;
        return false;
    }

    bool readGridOrigin(const Values&, ViewerOptions* options, std::string*)
    {
        options->geotiff.gridOrigin = true;
        return true;
    }

    // A vector layer's file: its format is its extension's.
    bool readLayerPath(const std::string& option, const std::string& path, std::string* target, std::string* error)
    {
        // An empty driver name stands for an extension no vector format here uses. Whether the
        // file can be written is tested later, in checkGeoTiff().
        if (getVectorDriverName(path).empty())
        {
            *error = option + " " + path + ": the file must end in .gpkg, .geojson, .json or .shp";
            return false;
        }
        *target = path;
        return true;
    }

    bool readOutline(const Values& values, ViewerOptions* options, std::string* error)
    {
        return readLayerPath("--outline", values[0], &options->geotiff.outlinePath, error);
    }

    bool readContours(const Values& values, ViewerOptions* options, std::string* error)
    {
        return readLayerPath("--contours", values[0], &options->geotiff.contoursPath, error);
    }

    bool readContourInterval(const Values& values, ViewerOptions* options, std::string* error)
    {
        const char* text = values[0].c_str();
        char* end = 0;
        double interval = std::strtod(text, &end);
        if (end != text && *end == '\0' && std::isfinite(interval) && interval > 0.0 && interval <= MAX_DEPTH_METRES)
        {
            options->geotiff.contourInterval = interval;
            return true;
        }
        *error = "--contour-interval " + values[0] + ": the interval must be a depth in metres above 0";
        return false;
    }

    bool readHazard(const Values& values, ViewerOptions* options, std::string* error)
    {
        if (values[0] == "uk") options->geotiff.hazard.scheme = HAZARD_UK;
        else if (values[0] == "au") options->geotiff.hazard.scheme = HAZARD_AU;
        else
        {
            *error = "--hazard " + values[0] + ": the classes must be uk (the hazard rating) or au (H1 to H6)";
            return false;
        }
        return true;
    }

    bool readProbe(const Values& values, ViewerOptions* options, std::string* error)
    {
        double x = 0.0, y = 0.0;
        if (!parseProbePoint(values[0], &x, &y))
        {
            *error = "--probe " + values[0] + ": give the point as X,Y in the file's coordinates, as 512346.5,6201235";
            return false;
        }
        ProbePlace place;
        place.point.set(x, y);
        options->probes.push_back(place);
        return true;
    }

    // Read when the option is, before a long load; their points follow
    // every --probe's, once all are read.
    bool readProbeFileOption(const Values& values, ViewerOptions* options, std::string* error)
    {
        // Read into a list of its own first, so that a file that fails part way adds no points.
        std::vector<ProbePlace> places;
        if (!readProbeFile(values[0], &places, error)) return false;
        // The names are kept so that checkProbes() can tell which option to name when there are
        // too many points.
        options->probeFiles.push_back(values[0]);
        options->probes.insert(options->probes.end(), places.begin(), places.end());
        return true;
    }

    // An empty name would read as no table at all, and open a window.
    bool readTablePath(const std::string& path, std::string* into, std::string* error)
    {
        if (path.empty()) return checkOutputFile(path, error);
        *into = path;
        return true;
    }

    bool readProbeTable(const Values& values, ViewerOptions* options, std::string* error)
    {
        return readTablePath(values[0], &options->probeTable, error);
    }

    bool readWideProbeTable(const Values& values, ViewerOptions* options, std::string* error)
    {
        return readTablePath(values[0], &options->wideProbeTable, error);
    }

    bool readProbeSummary(const Values& values, ViewerOptions* options, std::string* error)
    {
        return readTablePath(values[0], &options->probeSummary, error);
    }

    bool readSection(const Values& values, ViewerOptions* options, std::string* error)
    {
        // The option is repeatable and a file may hold several lines, so one --section can bring
        // more than one section; checkSections() counts them once all are read.
        std::string reason;
        if (readSectionLines(values[0], &options->sections, &reason)) return true;
        *error = "--section " + reason;
        return false;
    }

    bool readSectionTable(const Values& values, ViewerOptions* options, std::string* error)
    {
        if (values[0].empty()) return checkOutputFile(values[0], error);
        options->sectionTable = values[0];
        return true;
    }

    bool readSun(const Values& values, ViewerOptions* options, std::string*)
    {
        return parseSun(values[0], &options->place.sunAzimuth, &options->place.sunAltitude);
    }

    // A file's name as given: GDAL opens it, and says what it cannot read.
    bool readPlaceFile(const std::string& name, const std::string& value, std::string* path, std::string* error)
    {
        if (value.empty())
        {
            *error = name + " needs a file name";
            return false;
        }
        *path = value;
        return true;
    }

    bool readDrape(const Values& values, ViewerOptions* options, std::string* error)
    {
        return readPlaceFile("--drape", values[0], &options->place.drape, error);
    }

    bool readBuildings(const Values& values, ViewerOptions* options, std::string* error)
    {
        return readPlaceFile("--buildings", values[0], &options->place.buildings, error);
    }

    bool readHeightField(const Values& values, ViewerOptions* options, std::string*)
    {
        if (values[0].empty()) return false;
        options->place.heightField = values[0];
        // Set apart from the name itself, so that a name typed in full can be told from the
        // default even when both are the same word.
        options->place.heightFieldGiven = true;
        return true;
    }

    bool readBuildingHeight(const Values& values, ViewerOptions* options, std::string*)
    {
        float metres = 0.0f;
        if (!parseMetres(values[0], 0.0, true, MAX_DEPTH_METRES, &metres)) return false;
        options->place.height = metres;
        return true;
    }

    // Every option of the viewer's own, in the order they are read.
    // The maps' words in the usage, from their one list (MapKinds.h).
    const std::string MAP_HELP = "Show a whole-run map in place of the animation, in the window and the pictures: " +
                                 listMapWords(WINDOW_ONE_RUN_WORDS) + "; with --difference also " +
                                 listMapWords(WINDOW_TWO_RUNS_WORDS) + " (key M)";
    // A string of its own because OPTIONS keeps its c_str(). It, MAP_HELP and GEOTIFF_HELP must be
    // defined above the table: objects in one file are initialized in the order of their
    // definitions, and the table's pointers are taken when the table itself is initialized.
    const std::string MAP_WORDS = listMapWords(WINDOW_WORDS);
    const std::string GEOTIFF_HELP = "Write a whole-run map (" + listMapWords(GEOTIFF_ONE_RUN_WORDS) +
                                     "; of two files on one mesh " + listMapWords(GEOTIFF_TWO_RUNS_WORDS) +
                                     ", run 2 minus run 1) as a GeoTIFF (.tif) of --cell cells and exit";

    // A further option needs a row here and a read function; the usage text and the parsing follow
    // from the row. Row order decides which of several problems is told first, and it places the
    // points of --probe ahead of those of --probes. The beforeLoad flag also decides whether a bad
    // value makes readViewerOptions() return false or is reported while the reading goes on.
    const Option OPTIONS[] = {
        {"--snapshot", "<step> <file>",
         "Write a picture of the step (counted from 1, as the status line shows it) to the file (.png, .jpg, .tif, ...) and exit",
         2, 0, true, readSnapshot},
        {"--movie", "<file>", "Write a video of every step to the file (.mp4, .mkv, .mov, .webm, .avi, .gif) and exit",
         1, 0, true, readMovie},
        {"--frames", "<folder>", "Write every step as a numbered PNG picture into the folder and exit", 1, 0, true,
         readFrames},
        {"--size", "<width>x<height>",
         "Size of the pictures and videos written (default: the --window size, else 1280x1024)", 1, 0, true, readSize},
        {"--fps", "<n>", "Steps per second of the video (default 10)", 1, 0, true, readFps},
        {"--steps", "<first>:<last>",
         "Write only these steps (counted from 1, both written, as 3:7) with --movie or --frames", 1, 0, true,
         readSteps},
        {"--camera-path", "<file>",
         "Move the camera of --movie or --frames along the path (as the z key records it; picture n at n/fps "
         "seconds from its start); --snapshot takes its first point",
         1, 0, true, readCameraPath},
        {"--view", "<file>", "The first view, of the window and of what is written, from a viewpoint file (key V writes one)",
         1, 0, true, readView},
        {"--step", "<n>",
         "Open the window paused at the step (counted from 1, as the status line shows it); the step mapped by "
         "--outline, --contours and --geotiff max-depth or hazard",
         1, 0, true, readStep},
        {"--time", "<time>",
         "Open the window paused at the step of the time, as the status line shows it (00:06:00, "
         "\"2024-03-01 06:00\") or as the file holds it (21600)",
         1, 0, true, readTime},
        {"--zscale", "<factor>", "Scale heights by the factor (above 0, up to 1000) about the lowest bed point", 1,
         "a factor above 0 and up to 1000", false, readVerticalScale},
        {"--depth-colours", "<mode>",
         "Colour the water by depth from the start: flat (the default), ramp or bands (keys d and D)", 1,
         "flat, ramp or bands", false, readDepthColours},
        {"--caption", "<text>", "The caption's text, in the window and in pictures and videos (\"\" for none)", 1,
         "a line of text", false, readCaption},
        {"--title", "<text>", "A title line at the top of the window and of pictures and videos", 1, "a line of text",
         false, readTitle},
        {"--scale-bar", "", "Show the scale bar and the north arrow from the start (key n)", 0, 0, false,
         readScaleBar},
        {"--min-depth", "<metres>",
         "Leave water shallower than this undrawn, in the animation and the maps; the depth colours start there", 1,
         "a depth in metres, 0 or more", false, readMinDepth},
        {"--depth-bands", "<a,b,...>", "Limits of the depth bands in metres, increasing (1 to 8; default 0.5,1,2,5)",
         1, "1 to 8 increasing depths in metres above 0, as 0.3,1,3", false, readDepthBands},
        {"--depth-range", "<metres>", "Depth at the deep end of the colour ramp (default: the deepest water's)", 1,
         "a depth in metres above 0", false, readDepthRange},
        {"--map", "<map>", MAP_HELP.c_str(), 1, MAP_WORDS.c_str(), false, readMap},
        {"--geotiff", "<map> <file>", GEOTIFF_HELP.c_str(), 2, 0, true, readGeoTiff},
        {"--cell", "<size>",
         "Side of the --geotiff cells, in the model file's units (above 0); --outline and --contours are made at it",
         1, 0, true, readCell},
        {"--crs", "<EPSG:N|WKT>",
         "Coordinate system of the --geotiff, --outline and --contours (default: the model file's own, when it "
         "names one)",
         1, 0, true, readCrs},
        {"--grid-origin", "",
         "Place the --geotiff, --outline and --contours grid on whole multiples of the cell size (default: from "
         "the mesh's upper left corner)",
         0, 0, true, readGridOrigin},
        {"--outline", "<file>",
         "Write the flooded area's polygons (the maximum extent, or that of --step/--time), each with its area, "
         "at --cell, to the file (.gpkg, .geojson, .json or .shp) and exit",
         1, 0, true, readOutline},
        {"--contours", "<file>",
         "Write contour lines of the maximum depth (or of --step/--time) every --contour-interval metres, at "
         "--cell, to the file (.gpkg, .geojson, .json or .shp) and exit",
         1, 0, true, readContours},
        {"--contour-interval", "<metres>", "The depth between two --contours lines (above 0)", 1, 0, true,
         readContourInterval},
        {"--hazard", "<classes>",
         "The classes of the hazard map and the --summary: uk (HR = d (v + 0.5) + DF; low, moderate, significant, "
         "extreme; the default) or au (H1 to H6); the debris factor as -O debris=pasture|woodland|urban|N",
         1, 0, true, readHazard},
        {"--probe", "<x>,<y>",
         "Probe the point (the file's coordinates; repeatable): its hydrograph and marker in the window and the "
         "pictures, its series in the --csv table",
         1, "a point as X,Y", true, readProbe, true},
        {"--probes", "<file>",
         "Probe the named points of the file (repeatable): a CSV with a header naming name, x and y, or a point "
         "layer GDAL reads (.gpkg, .geojson, .shp); each pin carries its name",
         1, "a file of points", true, readProbeFileOption, true},
        {"--csv", "<file>",
         "Write the time series at every probed point to the CSV file, one line per point per step, and exit (no "
         "display needed)",
         1, 0, true, readProbeTable},
        {"--csv-wide", "<file>",
         "Write the depths at every probed point to the CSV file, one line per step and a column per point and run, "
         "and exit",
         1, 0, true, readWideProbeTable},
        {"--summary", "<file>",
         "Write what every probed point comes to over the run (maximum depth and stage, time of the maximum, arrival, "
         "time wet, wet at the end; of two runs on one mesh their difference too) to the CSV file and exit",
         1, 0, true, readProbeSummary},
        {"--section", "<x1>,<y1>:<x2>,<y2>[:...]|<file>",
         "Cut a section along the line (the file's coordinates; repeatable, up to 4) or along every line of the file "
         "(GeoPackage, GeoJSON, Shapefile, KML, ..., named by a name field; or a CSV of x,y rows): its panel and line "
         "in the window and the pictures, its points in the --section-csv table (key c draws one)",
         1, "a line X1,Y1:X2,Y2 or a file of lines", true, readSection, true},
        {"--section-csv", "<file>",
         "Write the water along every --section, each point at each step, to the CSV file and exit (no display "
         "needed)",
         1, 0, true, readSectionTable},
        {"--side-by-side", "", "Show the files (2 to 4) side by side, one view each, from the start (key v)", 0, 0,
         false, readSideBySide},
        {"--follow", "",
         "Show a run still being written: its new steps join as they are written, and playing waits at the newest "
         "(as -O follow)", 0, 0, true, readFollow},
        {"--difference", "",
         "Of two files on one mesh, show run 2 minus run 1 (else they are shown side by side)", 0, 0, false,
         readDifference},
        {"--sun", "<azimuth>,<altitude>",
         "Light the bed's relief from a sun at the azimuth (degrees clockwise from north) and altitude (degrees up; "
         "default 315,45)",
         1, "an azimuth from 0 to 360 and an altitude above 0 up to 90 in degrees, as 315,45", false, readSun},
        {"--drape", "<file>",
         "Drape a raster GDAL reads (GeoTIFF, a picture with a world file, GeoPackage, MBTiles, VRT, a WMS or WMTS "
         "description) on the bed, warped to the model's coordinate system (key i)",
         1, "a raster file", true, readDrape},
        {"--buildings", "<file>",
         "Stand the polygons of a vector file GDAL reads (GeoPackage, GeoJSON, Shapefile) on the bed as buildings "
         "(key b)",
         1, "a vector file", true, readBuildings},
        {"--building-height-field", "<name>", "The attribute that gives a building's height in metres (default height)",
         1, "an attribute name", false, readHeightField},
        {"--building-height", "<metres>",
         "The height of a building whose attribute gives none (above 0; default 6)", 1,
         "a height in metres above 0", false, readBuildingHeight},
    };

    // Takes the option at the position and its values out of the list;
    // false, with the option alone taken, when nothing is left for a value.
    bool takeValues(osg::ArgumentParser& arguments, int position, int numValues, Values* values)
    {
        // With "--fps" last in a list of two, position 1 plus one value gives 2, which is not
        // below argc, so the value is missing. An option without values passes at any position
        // find() returns.
        if (position + numValues >= arguments.argc())
        {
            arguments.remove(position, 1);
            return false;
        }
        // The words are taken as they stand, even with a leading minus, so that -12.5,40 can be a
        // point. They are copied into strings before remove() shifts the list.
        for (int i = 1; i <= numValues; ++i) values->push_back(arguments[position + i]);
        arguments.remove(position, numValues + 1);
        return true;
    }

    // Takes the option and its values out of the list and reads them, when
    // it is there; false with the problem in words.
    bool takeOption(osg::ArgumentParser& arguments, const Option& option, ViewerOptions* options,
                    std::set<std::string>* given, std::string* error)
    {
        const std::string name = option.name;
        // The end of the message for a missing value and for a reader that refuses without words:
        // --fps gives "a value", --geotiff "2 values", --zscale the text of its own row.
        const std::string needs = option.needs ? option.needs
                                               : option.numValues == 1 ? "a value"
                                                                       : std::to_string(option.numValues) + " values";
        int position = arguments.find(name);
        if (position < 0) return true;
        // Noted before the values are looked at, so the checks between options see the name even
        // when its value turns out missing or bad.
        given->insert(name);
        Values values;
        if (!takeValues(arguments, position, option.numValues, &values))
        {
            *error = name + " needs " + needs;
            return false;
        }
        if (option.repeatable)
        {
            // Each in turn, in command-line order, until one is wrong.
            while (option.read(values, options, error))
            {
                // The name is searched afresh after each removal, as the arguments behind it have
                // moved. When none is left, all have been read and the option has succeeded.
                position = arguments.find(name);
                if (position < 0) return true;
                values.clear();
                if (!takeValues(arguments, position, option.numValues, &values))
                {
                    *error = name + " needs " + needs;
                    return false;
                }
            }
            // Reached when a read failed. The reader's own words are kept; the general phrase
            // fills in when it gave none, which relies on error being empty on entry.
            if (error->empty()) *error = name + " needs " + needs;
            return false;
        }
        // The first occurrence is already out of the list, so a find here is a second one. It is
        // refused before the first is read, so neither value takes effect. The last occurrence may
        // lack values: for "--fps 10 --fps" the removal is cut to the single argument that
        // remains.
        if (arguments.find(name) >= 0)
        {
            // Taken out too, so that neither the option nor its values are
            // read as anything else.
            for (position = arguments.find(name); position >= 0; position = arguments.find(name))
                arguments.remove(position, std::min(option.numValues + 1, arguments.argc() - position));
            *error = name + " is given more than once";
            return false;
        }
        if (option.read(values, options, error)) return true;
        if (error->empty()) *error = name + " needs " + needs;
        return false;
    }

    // What the export options say together, and what can be checked of the
    // output before the model is read.
    bool checkExport(const std::set<std::string>& given, const osgViewer::View& view, ExportOptions* options,
                     std::string* error)
    {
        // Taken from the names given and not from the values, so that --fps 10 counts as given
        // although 10 is also the default.
        const bool size = given.count("--size") > 0, fps = given.count("--fps") > 0;
        // The cast yields null when no view configuration was applied or when it is of another
        // kind; the picture size then stays as it was.
        const osgViewer::SingleWindow* window =
            dynamic_cast<const osgViewer::SingleWindow*>(view.getLastAppliedViewConfig());
        // An explicit --size wins over the window's. With --window 50 50 800 600 and no --size,
        // the pictures become 800 by 600. A width or height of 0 or less gives no size to copy.
        if (!size && window && window->getWidth() > 0 && window->getHeight() > 0)
        {
            options->width = static_cast<unsigned int>(window->getWidth());
            options->height = static_cast<unsigned int>(window->getHeight());
            // The --window size has not been through parseSize(), so the limits of --size are
            // applied to it here.
            if (options->width < 16 || options->height < 16 || options->width > MAX_SIDE || options->height > MAX_SIDE)
            {
                *error = "the --window size must be from 16 to " + std::to_string(MAX_SIDE) + " pixels on each side";
                return false;
            }
        }
        // These shape an export, so without one they are refused, and the message names the first
        // of them that was given. --view is not among them, since the window uses it too.
        if (options->kind == ExportOptions::NONE && (size || fps || options->cameraPath.valid()))
        {
            *error = std::string(size ? "--size" : fps ? "--fps" : "--camera-path") +
                     " is for --snapshot, --movie and --frames";
            return false;
        }
        // Tested apart from the options above because --snapshot is an export too but has its one
        // step already.
        if (given.count("--steps") && options->kind != ExportOptions::MOVIE && options->kind != ExportOptions::FRAMES)
        {
            *error = "--steps is for --movie and --frames";
            return false;
        }
        if (options->kind != ExportOptions::NONE && (given.count("--step") || given.count("--time")))
        {
            *error = std::string(given.count("--step") ? "--step" : "--time") +
                     " is for the window: --snapshot takes its step";
            return false;
        }
        return checkExportOutput(options, error);
    }

    // What the probes' options say together, and whether the table can be
    // written where it is asked for.
    bool checkProbes(const ViewerOptions& options, std::string* error)
    {
        // Name and path side by side, so that the loops below treat the three tables alike. The
        // order of the rows decides which option a message names when several were given.
        const std::pair<const char*, const std::string*> tables[] = {
            {"--csv", &options.probeTable}, {"--csv-wide", &options.wideProbeTable}, {"--summary", &options.probeSummary}};
        const char* first = 0;
        for (const auto& table : tables)
            if (!first && !table.second->empty()) first = table.first;
        if (!first)
        {
            // Without a table the points are there to be shown, and the limit is on points, not on
            // options: a single --probes file can exceed it.
            if (options.probes.size() <= ProbeSet::MAX_PROBES) return true;
            *error = std::string(options.probeFiles.empty() ? "--probe" : "--probes") + ": " +
                     std::to_string(ProbeSet::MAX_PROBES) +
                     " points can be shown at most (any number for --csv, --csv-wide and --summary)";
            return false;
        }
        if (options.exporting.kind != ExportOptions::NONE)
        {
            *error = std::string(first) + " cannot go with --snapshot, --movie or --frames";
            return false;
        }
        if (options.probes.empty())
        {
            *error = std::string(first) + " needs at least one --probe X,Y or --probes FILE";
            return false;
        }
        std::set<std::string> paths;
        for (const auto& table : tables)
        {
            if (table.second->empty()) continue;
            // insert() gives false in second when the path is already in the set, so of two tables
            // with one name the later in the list is reported.
            if (!paths.insert(*table.second).second)
            {
                *error = std::string(table.first) + " " + *table.second + ": another table is written there";
                return false;
            }
            if (!checkOutputFile(*table.second, error)) return false;
        }
        return true;
    }

    // What the sections' options say together, and whether their table
    // can be written where it is asked for.
    bool checkSections(const ViewerOptions& options, std::string* error)
    {
        // Tested before the table is looked at, since sections are drawn without one as well. One
        // --section may name a file with several lines, which is why the message gives the number
        // of lines.
        if (options.sections.size() > MAX_SECTIONS)
        {
            *error = "--section: " + std::to_string(MAX_SECTIONS) + " sections at most (the lines given make " +
                     std::to_string(options.sections.size()) + ")";
            return false;
        }
        if (options.sectionTable.empty()) return true;
        if (options.exporting.kind != ExportOptions::NONE || !options.probeTable.empty() ||
            !options.wideProbeTable.empty() || !options.probeSummary.empty() || options.geotiff.map != NO_MAP ||
            hasVectorLayers(options.geotiff))
        {
            *error = "--section-csv cannot go with --snapshot, --movie, --frames, --csv, --csv-wide, --summary, "
                     "--geotiff, --outline or --contours";
            return false;
        }
        if (options.sections.empty())
        {
            *error = "--section-csv needs at least one --section";
            return false;
        }
        return checkOutputFile(options.sectionTable, error);
    }

    // What only a window or a picture uses, refused where neither is made;
    // the vector layers take a step.
    bool checkWindowOnly(const std::set<std::string>& given, const ViewerOptions& options, std::string* error)
    {
        const GeoTiffOptions& gis = options.geotiff;
        const bool layers = hasVectorLayers(gis);
        const bool tables = !options.probeTable.empty() || !options.wideProbeTable.empty() || !options.probeSummary.empty();
        const bool sectionTable = !options.sectionTable.empty();
        // With no table, map or layer the run makes a window or pictures, where all the names
        // below have a use.
        if (!tables && gis.map == NO_MAP && !layers && !sectionTable) return true;
        // A step's depth and hazard are mapped; the other maps are of the
        // whole run.
        const bool stepMapped = !tables && !sectionTable && !gis.difference &&
                                (gis.map == NO_MAP || gis.map == MAX_DEPTH_MAP || gis.map == HAZARD_MAP);
        // The names are tested in this order and the first that does not fit is reported.
        // --outline with --step 3 passes, as stepMapped is true when a layer is written without a
        // map; --geotiff with a map other than MAX_DEPTH_MAP and HAZARD_MAP, or with a difference,
        // refuses the step.
        for (const char* name : {"--step", "--time", "--view", "--drape", "--buildings"})
        {
            if (!given.count(name)) continue;
            const bool step = std::string(name) == "--step" || std::string(name) == "--time";
            if (step && stepMapped) continue;
            // By now checkSections() has refused a section table beside another output, so this
            // separate message is for the table alone.
            if (sectionTable && !tables && gis.map == NO_MAP && !layers)
            {
                *error = std::string(name) + " cannot go with --section-csv, which draws nothing";
                return false;
            }
            *error = std::string(name) + " cannot go with --csv, --csv-wide, --summary or --geotiff, which draw nothing" +
                     (step && !tables
                          ? " (a step is mapped by --geotiff max-depth or hazard, --outline and --contours)"
                          : "");
            return false;
        }
        return true;
    }

    // What the GeoTIFF options say together, and its output.
    bool checkGeoTiff(const std::set<std::string>& given, const ViewerOptions& options, std::string* error)
    {
        const GeoTiffOptions& geotiff = options.geotiff;
        const bool layers = hasVectorLayers(geotiff);
        // Both counts are 0 or 1, as given is a set, so they differ exactly when one option came
        // without the other.
        if (given.count("--contour-interval") != given.count("--contours"))
        {
            *error = given.count("--contours") ? "--contours needs --contour-interval <metres>"
                                               : "--contour-interval is for --contours";
            return false;
        }
        // No grid is made, so what places a grid is refused. --crs passes when there is a drape or
        // a buildings file to warp.
        if (geotiff.map == NO_MAP && !layers)
        {
            for (const char* name : {"--cell", "--crs", "--grid-origin"})
            {
                if (!given.count(name)) continue;
                // The drape and the buildings are warped to the --crs too.
                if (std::string(name) == "--crs" && (!options.place.drape.empty() || !options.place.buildings.empty()))
                    continue;
                *error = std::string(name) + (std::string(name) == "--crs"
                                                  ? " is for --geotiff, --outline, --contours, --drape and --buildings"
                                                  : " is for --geotiff, --outline and --contours");
                return false;
            }
            return true;
        }
        // The option that the two messages below name, the map before the outline and the outline
        // before the contours.
        const char* first = geotiff.map != NO_MAP ? "--geotiff" : !geotiff.outlinePath.empty() ? "--outline" : "--contours";
        if (options.exporting.kind != ExportOptions::NONE || !options.probeTable.empty() ||
            !options.wideProbeTable.empty() || !options.probeSummary.empty())
        {
            *error = std::string(first) + " cannot be given with --snapshot, --movie, --frames, --csv, --csv-wide or --summary";
            return false;
        }
        // A cell size is asked for even when vector layers are the whole output, because they are
        // made at it too.
        if (!given.count("--cell"))
        {
            *error = std::string(first) + " needs --cell <size>, the side of a cell in the model file's units";
            return false;
        }
        std::set<std::string> paths;
        // The three outputs go through one set of file names, so a clash between any two is found
        // before either is written. An output may stand for several files, as a shapefile does,
        // and the set holds the files listVectorLayerFiles() returns, not the path given.
        for (const std::string* path : {&geotiff.path, &geotiff.outlinePath, &geotiff.contoursPath})
        {
            if (path->empty()) continue;
            for (const std::string& file : listVectorLayerFiles(*path))
            {
                if (!paths.insert(file).second)
                {
                    *error = "cannot write " + file + " twice: give each output a name of its own";
                    return false;
                }
                if (!checkOutputFile(file, error)) return false;
            }
        }
        if (geotiff.map == NO_MAP) return true;
        const std::string extension = getOutputExtension(geotiff.path);
        if (extension != "tif" && extension != "tiff")
        {
            *error = "--geotiff " + geotiff.path + ": the file must end in .tif or .tiff";
            return false;
        }
        return checkOutputFile(geotiff.path, error);
    }
}

void addViewerOptionUsage(osg::ApplicationUsage* usage)
{
    // The usage comes from the same rows as the parsing, so the two cannot drift apart. "--fps"
    // with "<n>" becomes "--fps <n>", while "--follow" gets no trailing space.
    for (const Option& option : OPTIONS)
        usage->addCommandLineOption(std::string(option.name) + (*option.values ? " " : "") + option.values, option.help);
}

bool readViewerOptions(osg::ArgumentParser& arguments, const osgViewer::View& view, ViewerOptions* options)
{
    // The names seen so far, from both passes. The checks after the first pass can ask only about
    // rows marked beforeLoad, since the others are not yet in it.
    std::set<std::string> given;
    std::string error;
    for (const Option& option : OPTIONS)
    {
        if (!option.beforeLoad) continue;
        if (!takeOption(arguments, option, options, &given, &error))
        {
            arguments.reportError(error);
            return false;
        }
    }
    // The checks run left to right and stop at the first that fails, so one problem is reported.
    // The order matters: checkWindowOnly() counts on the earlier ones to have refused outputs that
    // exclude each other. checkExport() takes a pointer because it may copy the window's size into
    // the options.
    if (!checkExport(given, view, &options->exporting, &error) || !checkProbes(*options, &error) ||
        !checkGeoTiff(given, *options, &error) || !checkSections(*options, &error) ||
        !checkWindowOnly(given, *options, &error))
    {
        arguments.reportError(error);
        return false;
    }
    for (const Option& option : OPTIONS)
    {
        // A failure does not end this loop, so the words of the last one must go before the next
        // option is read; takeOption() adds its general phrase only to an empty error.
        error.clear();
        if (!option.beforeLoad && !takeOption(arguments, option, options, &given, &error)) arguments.reportError(error);
    }
    const DepthColourSettings& depth = options->depthSettings;
    // Compared after both have been read, as neither reader knows the other's value. Equal depths
    // are refused too: 0.5 and 0.5 leave no span between them. The range must be above 0 to be
    // compared at all.
    if (given.count("--min-depth") && given.count("--depth-range") && depth.depthRange > 0.0f &&
        !(depth.minDepth < depth.depthRange))
        arguments.reportError("--min-depth must be below --depth-range");
    // True even when the second pass reported problems. The caller finds those through
    // writeOptionErrors() or the parser's own error list.
    return true;
}

bool writeOptionErrors(osg::ArgumentParser& arguments, std::ostream& out)
{
    // BENIGN is the lowest severity, so this covers any error reported, including those the parser
    // holds from other code. The result tells the caller that something was printed.
    if (!arguments.errors(osg::ArgumentParser::BENIGN)) return false;
    arguments.writeErrorMessages(out, osg::ArgumentParser::BENIGN);
    return true;
}
