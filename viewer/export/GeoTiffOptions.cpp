/*
 * Turns a map word into a kind and a difference flag, and tells from those two whether two runs
 * are involved.
 */
#include "GeoTiffOptions.h"

bool readGeoTiffMapWord(const std::string& word, MapKind* map, bool* difference)
{
    static const std::string SUFFIX = "-difference";
    MapKind kind = NO_MAP;
    if (findMapKind(word, &kind))
    {
        *map = kind;
        *difference = false;
        return true;
    }
    // The size test comes first so that the subtractions below cannot wrap round on a short word.
    if (word.size() <= SUFFIX.size() || word.compare(word.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0 ||
        !findMapKind(word.substr(0, word.size() - SUFFIX.size()), &kind) ||
        getMapKindRow(kind).difference != MAP_DIFFERENCED)
        return false;
    *map = kind;
    *difference = true;
    return true;
}

bool isGeoTiffOfTwoRuns(const GeoTiffOptions& options)
{
    return options.difference || getMapKindRow(options.map).difference == MAP_OF_TWO_RUNS;
}
