// The flood hazard to people at a point, from its depth and the water's
// speed: the rating HR = d (v + 0.5) + DF with its four classes, or the six
// classes H1 to H6 of depth, speed and their product (docs/VIEWER.md gives
// the guidance both come from and their numbers).
#ifndef KRM_HAZARD_RATING_H
#define KRM_HAZARD_RATING_H 1

#include <string>

enum HazardScheme
{
    HAZARD_UK,    // the rating and low, moderate, significant, extreme
    HAZARD_AU     // H1 to H6
};

// The debris factor DF: by depth (and speed) for the land use, as the
// guidance's table gives it, or one number wherever the water is deeper
// than the table's shallowest row (0.25 m).
struct DebrisFactor
{
    enum Use { PASTURE, WOODLAND, URBAN, FIXED };
    Use use = URBAN;
    double fixed = 0.0;
};

// pasture, woodland, urban or a number from 0 to 10; false for any other.
bool readDebrisWord(const std::string& word, DebrisFactor* debris);
std::string describeDebris(const DebrisFactor& debris);

double getDebrisFactor(const DebrisFactor& debris, double depth, double speed);

// d (v + 0.5) + DF; 0 where there is no water.
double getHazardRating(double depth, double speed, const DebrisFactor& debris);

// The class, from 1: a rating's (1 low to 4 extreme; a rating on a limit
// takes the class above it), or depth's and speed's (1 to 6 for H1 to H6;
// on a limit, the class below, as the limits are "at most").
int classifyHazardRating(double rating);
int classifyHazardAu(double depth, double speed);
int getHazardClassCount(HazardScheme scheme);

// "low", ... "extreme"; "H1", ... "H6"; empty for a class out of range.
std::string getHazardClassName(HazardScheme scheme, int hazardClass);
// What the class means in the guidance's numbers, as the legend and the
// GeoTIFF's items say it.
std::string describeHazardClass(HazardScheme scheme, int hazardClass);

// The value a point's hazard is mapped by, linear in a triangle between its
// corners: the rating (UK) or the class (AU); classifyHazardValue turns it
// into the class (a class is rounded to the nearest, half up). 0 is no
// water: no class.
double getHazardValue(HazardScheme scheme, double depth, double speed, const DebrisFactor& debris);
int classifyHazardValue(HazardScheme scheme, double value);

#endif
