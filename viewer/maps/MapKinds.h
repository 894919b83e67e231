// The whole-run maps the viewer knows, one row each: the word --map and
// --geotiff take, the name the status line and the readouts give, the
// scene's array of its values (KRMSceneLayout.h), its unit, how the window
// draws it and whether two runs' maps are differenced. The window, the
// options, the GeoTIFF and the difference of two runs read the rows; a new
// map is a row here and its arithmetic where it is drawn or written.
#ifndef KRM_MAP_KINDS_H
#define KRM_MAP_KINDS_H 1

#include "MapSample.h"

#include <string>

// In the order the window's key M goes through those it draws, and the
// usage lists the words.
enum MapKind
{
    NO_MAP = 0,          // the animation in the window; nothing for --geotiff
    MAX_DEPTH_MAP,
    MAX_STAGE_MAP,
    ARRIVAL_MAP,
    DURATION_MAP,
    TIME_OF_MAX_MAP,
    HAZARD_MAP,          // the viewer's own (HazardMap), made when asked for
    BED_DIFFERENCE_MAP,
    MAP_KIND_COUNT
};

// What a map's values are.
enum MapUnit
{
    MAP_DEPTH_METRES,    // a depth, 0 at a dry point
    MAP_LEVEL_METRES,    // a height: a water level, a change of the bed
    MAP_MODEL_TIME,      // a time in the model's time units
    MAP_TIME_SPAN,       // a length of model time
    MAP_HAZARD_CLASS     // a hazard's value, mapped to its class (HazardRating.h)
};

// How the window draws a map.
enum MapDrawing
{
    MAP_NOT_DRAWN,       // written as a GeoTIFF only
    MAP_DEPTH_RAMP,      // in the depth colours, never flat
    MAP_TIME_RAMP,       // on the value ramp between its least and its most
    MAP_BED_CHANGE,      // by the difference of two runs, offered only with it
    MAP_HAZARD_CLASSES   // a colour per class, each triangle by the class at its centre
};

// Whether run 2 minus run 1 of the map is made.
enum MapDifference
{
    MAP_NOT_DIFFERENCED,
    MAP_DIFFERENCED_IN_WINDOW,   // drawn by the window's difference only
    MAP_DIFFERENCED,             // drawn, and written as <word>-difference
    MAP_OF_TWO_RUNS              // is itself a difference of two runs
};

struct MapKindRow
{
    MapKind kind;
    const char* word;
    const char* name;
    // Null for a map the scene does not carry (the bed's, from its mesh).
    const char* array;
    MapUnit unit;
    MapDrawing drawing;
    MapDifference difference;
    // Whether a dry corner counts at its value (a depth, a time wet) or has
    // none (a level, a time), for what is sampled between corners.
    MapValueKind corners;
    // The scene's array of the map per face, on a file whose water lies on
    // its faces (KRMSceneLayout.h); null for a map with none. The GeoTIFF
    // takes a face's own value from it; the window draws the points'.
    const char* faceArray;
};

// The kind's row; that of NO_MAP has empty words.
const MapKindRow& getMapKindRow(MapKind kind);

// The kind of the word; false for any other word (and for "").
bool findMapKind(const std::string& word, MapKind* kind);

// Which words a list has, in the rows' order.
enum MapWords
{
    WINDOW_ONE_RUN_WORDS,     // the maps the window draws of one run
    WINDOW_TWO_RUNS_WORDS,    // those it draws only for two runs
    WINDOW_WORDS,             // both, as --map takes them
    GEOTIFF_ONE_RUN_WORDS,    // every map of one run
    GEOTIFF_TWO_RUNS_WORDS,   // the differenced maps' "-difference" words, then the maps of two runs
    GEOTIFF_WORDS             // both, as --geotiff takes them
};

// The words as the usage and the refusals list them: "a, b or c".
std::string listMapWords(MapWords words);

#endif
