// What the viewer is told of the place around the water: the sun that
// lights the bed, the picture draped on it and the buildings standing on it.
#ifndef KRM_PLACE_OPTIONS_H
#define KRM_PLACE_OPTIONS_H 1

#include <string>

struct PlaceOptions
{
    // Degrees: clockwise from north, and up from the horizon (as a GIS
    // hillshade is lit, from the north-west, 45 degrees up).
    double sunAzimuth = 315.0;
    double sunAltitude = 45.0;
    // Any raster GDAL reads; empty: none.
    std::string drape;
    // Polygons GDAL's vector library reads; empty: none.
    std::string buildings;
    // The buildings' height: the attribute of this name, else this many
    // metres.
    std::string heightField = "height";
    bool heightFieldGiven = false;   // then the file must have it
    double height = 6.0;
};

// --sun AZIMUTH,ALTITUDE in degrees: azimuth 0 to 360, altitude above 0
// and at most 90. False when the text is not that.
bool parseSun(const std::string& text, double* azimuth, double* altitude);

#endif
