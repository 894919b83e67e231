/*
 * Holds the table of whole-run maps and answers questions on it: the row of a kind, the kind of a
 * word, and the list of words a given use accepts. The table is built once, on the first call of
 * any of these functions, and is constant from then on. The lists are derived from each row's
 * drawing and difference columns, so a new row shows up in them without further code.
 */
#include "MapKinds.h"
#include "HazardMap.h"
#include "KRMSceneLayout.h"

#include <vector>

namespace
{
    // The rows must stand in the order of MapKind, one for each, since getMapKindRow uses the kind
    // as the index. begin and end let the range loops run over them.
    struct MapKindRows
    {
        MapKindRow rows[MAP_KIND_COUNT];
        const MapKindRow* begin() const { return rows; }
        const MapKindRow* end() const { return rows + MAP_KIND_COUNT; }
    };

    // Made at first use: the options' usage, made at start-up in another
    // file, reads them.
    const MapKindRows& getRows()
    {
        // The time wet is differenced in the window; its GeoTIFF difference
        // has never been asked for.
        static const MapKindRows ROWS = {{
            {NO_MAP, "", "", 0, MAP_DEPTH_METRES, MAP_NOT_DRAWN, MAP_NOT_DIFFERENCED, MAP_ALL_CORNERS, 0},
            {MAX_DEPTH_MAP, "max-depth", "maximum depth", KRMScene::MAX_DEPTH, MAP_DEPTH_METRES, MAP_DEPTH_RAMP,
             MAP_DIFFERENCED, MAP_ALL_CORNERS, KRMScene::FACE_MAX_DEPTH},
            {MAX_STAGE_MAP, "max-stage", "maximum stage", KRMScene::MAX_STAGE, MAP_LEVEL_METRES, MAP_NOT_DRAWN,
             MAP_NOT_DIFFERENCED, MAP_WET_CORNERS, KRMScene::FACE_MAX_STAGE},
            {ARRIVAL_MAP, "arrival", "arrival time", KRMScene::ARRIVAL_TIME, MAP_MODEL_TIME, MAP_TIME_RAMP,
             MAP_DIFFERENCED, MAP_WET_CORNERS, KRMScene::FACE_ARRIVAL_TIME},
            {DURATION_MAP, "duration", "time wet", KRMScene::WET_DURATION, MAP_TIME_SPAN, MAP_TIME_RAMP,
             MAP_DIFFERENCED_IN_WINDOW, MAP_ALL_CORNERS, KRMScene::FACE_WET_DURATION},
            {TIME_OF_MAX_MAP, "time-of-max", "time of the maximum", KRMScene::TIME_OF_MAX, MAP_MODEL_TIME, MAP_NOT_DRAWN,
             MAP_NOT_DIFFERENCED, MAP_WET_CORNERS, KRMScene::FACE_TIME_OF_MAX},
            {HAZARD_MAP, "hazard", "hazard", HAZARD_ARRAY, MAP_HAZARD_CLASS, MAP_HAZARD_CLASSES,
             MAP_NOT_DIFFERENCED, MAP_ALL_CORNERS, 0},
            {BED_DIFFERENCE_MAP, "bed-difference", "bed difference", 0, MAP_LEVEL_METRES, MAP_BED_CHANGE,
             MAP_OF_TWO_RUNS, MAP_ALL_CORNERS, 0},
        }};
        return ROWS;
    }
}

const MapKindRow& getMapKindRow(MapKind kind)
{
    // A kind outside the enum gets the row of NO_MAP, so the reference returned is always to a
    // real row.
    return getRows().rows[kind >= NO_MAP && kind < MAP_KIND_COUNT ? kind : NO_MAP];
}

bool findMapKind(const std::string& word, MapKind* kind)
{
    // Without this, the empty word would match the row of NO_MAP and be reported as found.
    if (word.empty()) return false;
    for (const MapKindRow& row : getRows())
    {
        if (word != row.word) continue;
        *kind = row.kind;
        return true;
    }
    return false;
}

std::string listMapWords(MapWords list)
{
    // The list is split into three flags: for the window or the GeoTIFF, with the maps of one run,
    // with those of two. The combined lists set both of the last two.
    const bool window = list == WINDOW_ONE_RUN_WORDS || list == WINDOW_TWO_RUNS_WORDS || list == WINDOW_WORDS;
    const bool oneRun = list != WINDOW_TWO_RUNS_WORDS && list != GEOTIFF_TWO_RUNS_WORDS;
    const bool twoRuns = list != WINDOW_ONE_RUN_WORDS && list != GEOTIFF_ONE_RUN_WORDS;
    std::vector<std::string> words;
    for (const MapKindRow& row : getRows())
    {
        if (row.kind == NO_MAP || row.difference == MAP_OF_TWO_RUNS || !oneRun) continue;
        // The window leaves out maps it cannot draw, so its list for one run is max-depth,
        // arrival, duration and hazard, while the GeoTIFF's also has max-stage and time-of-max.
        if (!window || row.drawing != MAP_NOT_DRAWN) words.push_back(row.word);
    }
    for (const MapKindRow& row : getRows())
        if (!window && twoRuns && row.difference == MAP_DIFFERENCED) words.push_back(std::string(row.word) + "-difference");
    for (const MapKindRow& row : getRows())
        if (twoRuns && row.difference == MAP_OF_TWO_RUNS) words.push_back(row.word);
    std::string text;
    // The first word has nothing before it, even when it is also the last, so a single word stands
    // alone; otherwise the last is joined by "or", as in "max-depth-difference, arrival-difference
    // or bed-difference".
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}
