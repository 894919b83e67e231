// The one list of map kinds: each row at its kind's place, and the words the
// window's --map and --geotiff take read from it, with the lists the usage
// and the refusals give.
#include "GeoTiffOptions.h"
#include "KRMSceneLayout.h"
#include "MapKinds.h"
#include "MapView.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(MapKindsTest, EveryRowIsAtItsKindsPlaceWithAWordOfItsOwn)
{
    // insert returns false in second for a text already there, which is how a word or name shared
    // by two rows shows.
    std::set<std::string> words, names;
    for (int i = 0; i < MAP_KIND_COUNT; ++i)
    {
        const MapKindRow& row = getMapKindRow(static_cast<MapKind>(i));
        // Ties the row to its index: a row added or moved out of the enum's order fails here.
        EXPECT_EQ(row.kind, i);
        // The row for no map has only its place checked; its word and name stay out of the sets.
        if (i == NO_MAP) continue;
        EXPECT_TRUE(words.insert(row.word).second) << row.word;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // Starts at a kind that no row reaching this point has, so a lookup that returns true
        // without setting found still fails.
        MapKind found = NO_MAP;
        EXPECT_TRUE(findMapKind(row.word, &found) && found == row.kind) << row.word;
        // Only the bed difference is read from the mesh, not from a map array.
        EXPECT_EQ(row.array == 0, row.kind == BED_DIFFERENCE_MAP) << row.word;
    }
    // The count is the first value with no row, the edge where a lookup by index alone would run
    // off the table.
    EXPECT_EQ(getMapKindRow(static_cast<MapKind>(MAP_KIND_COUNT)).kind, NO_MAP) << "past the rows: none";
    EXPECT_STREQ(getMapKindRow(ARRIVAL_MAP).array, KRMScene::ARRIVAL_TIME);
}

TEST(MapKindsTest, TheWindowAndTheGeoTiffTakeTheirWords)
{
    // kind and difference are compared only for a word that is taken, so rows refused by both
    // readers just fill them with NO_MAP and false.
    struct Case { const char* word; bool window; bool geotiff; MapKind kind; bool difference; };
    // The ending alone does not decide: max-depth-difference reads as MAX_DEPTH_MAP with the flag
    // true, but bed-difference is a whole word with the flag false. A word good by itself, as
    // duration or hazard, can still be refused with the ending.
    const Case cases[] = {
        {"max-depth", true, true, MAX_DEPTH_MAP, false},
        {"arrival", true, true, ARRIVAL_MAP, false},
        {"duration", true, true, DURATION_MAP, false},
        {"bed-difference", true, true, BED_DIFFERENCE_MAP, false},
        {"max-stage", false, true, MAX_STAGE_MAP, false},
        {"time-of-max", false, true, TIME_OF_MAX_MAP, false},
        {"hazard", true, true, HAZARD_MAP, false},
        {"hazard-difference", false, false, NO_MAP, false},
        {"max-depth-difference", false, true, MAX_DEPTH_MAP, true},
        {"arrival-difference", false, true, ARRIVAL_MAP, true},
        {"duration-difference", false, false, NO_MAP, false},
        {"max-stage-difference", false, false, NO_MAP, false},
        {"bed-difference-difference", false, false, NO_MAP, false},
        {"-difference", false, false, NO_MAP, false},
        {"", false, false, NO_MAP, false},
        {"Max-Depth", false, false, NO_MAP, false},
    };
    for (const Case& c : cases)
    {
        MapView::View view = NO_MAP;
        EXPECT_EQ(MapView::readViewWord(c.word, &view), c.window) << c.word;
        if (c.window)
        {
            EXPECT_EQ(view, c.kind) << c.word;
        }
        MapKind map = NO_MAP;
        bool difference = false;
        EXPECT_EQ(readGeoTiffMapWord(c.word, &map, &difference), c.geotiff) << c.word;
        // After a refusal, map and difference are not looked at, so nothing here relies on what
        // the reader leaves in them.
        if (!c.geotiff) continue;
        EXPECT_EQ(map, c.kind) << c.word;
        EXPECT_EQ(difference, c.difference) << c.word;
        GeoTiffOptions options;
        options.map = map;
        options.difference = difference;
        // Two runs are needed for either reason: arrival-difference by its flag, bed-difference by
        // its kind although its flag is false.
        EXPECT_EQ(isGeoTiffOfTwoRuns(options), c.difference || c.kind == BED_DIFFERENCE_MAP) << c.word;
    }
    EXPECT_EQ(MapView::getViewName(ARRIVAL_MAP), "arrival time");
    EXPECT_EQ(MapView::getViewName(NO_MAP), "");
}

TEST(MapKindsTest, TheListsNameTheWordsInTheRowsOrder)
{
    // The last word is joined by "or", so its place depends on the list: hazard follows "or" here,
    // but a comma once bed-difference comes after it in the window's full list. A list of one word
    // has no joining at all.
    EXPECT_EQ(listMapWords(WINDOW_ONE_RUN_WORDS), "max-depth, arrival, duration or hazard");
    EXPECT_EQ(listMapWords(WINDOW_TWO_RUNS_WORDS), "bed-difference");
    EXPECT_EQ(listMapWords(WINDOW_WORDS), "max-depth, arrival, duration, hazard or bed-difference");
    EXPECT_EQ(listMapWords(GEOTIFF_ONE_RUN_WORDS), "max-depth, max-stage, arrival, duration, time-of-max or hazard");
    EXPECT_EQ(listMapWords(GEOTIFF_TWO_RUNS_WORDS), "max-depth-difference, arrival-difference or bed-difference");
    // The full list runs through the one-run words before the two-run ones, with a single "or" at
    // the very end.
    EXPECT_EQ(listMapWords(GEOTIFF_WORDS), "max-depth, max-stage, arrival, duration, time-of-max, hazard, "
                                           "max-depth-difference, arrival-difference or bed-difference");
}
