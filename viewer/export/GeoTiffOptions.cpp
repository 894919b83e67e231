#include "GeoTiffOptions.h"
#include "KRMSceneLayout.h"

GeoTiffOptions::Map getGeoTiffMap(const std::string& word)
{
    if (word == "max-depth") return GeoTiffOptions::MAX_DEPTH;
    if (word == "max-stage") return GeoTiffOptions::MAX_STAGE;
    if (word == "arrival") return GeoTiffOptions::ARRIVAL;
    if (word == "duration") return GeoTiffOptions::DURATION;
    if (word == "time-of-max") return GeoTiffOptions::TIME_OF_MAX;
    if (word == "max-depth-difference") return GeoTiffOptions::MAX_DEPTH_DIFFERENCE;
    if (word == "arrival-difference") return GeoTiffOptions::ARRIVAL_DIFFERENCE;
    if (word == "bed-difference") return GeoTiffOptions::BED_DIFFERENCE;
    return GeoTiffOptions::NONE;
}

const char* getGeoTiffMapArray(GeoTiffOptions::Map map)
{
    switch (map)
    {
        case GeoTiffOptions::MAX_DEPTH:
        case GeoTiffOptions::MAX_DEPTH_DIFFERENCE: return KRMScene::MAX_DEPTH;
        case GeoTiffOptions::MAX_STAGE: return KRMScene::MAX_STAGE;
        case GeoTiffOptions::ARRIVAL:
        case GeoTiffOptions::ARRIVAL_DIFFERENCE: return KRMScene::ARRIVAL_TIME;
        case GeoTiffOptions::DURATION: return KRMScene::WET_DURATION;
        case GeoTiffOptions::TIME_OF_MAX: return KRMScene::TIME_OF_MAX;
        default: return 0;
    }
}

bool isGeoTiffDifference(GeoTiffOptions::Map map)
{
    return map == GeoTiffOptions::MAX_DEPTH_DIFFERENCE || map == GeoTiffOptions::ARRIVAL_DIFFERENCE ||
           map == GeoTiffOptions::BED_DIFFERENCE;
}
