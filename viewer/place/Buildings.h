// Buildings from the polygons of a vector file GDAL reads, stood on a
// model's bed: each footprint warped to the model's coordinate system with
// the origin taken off, its walls and roof extruded from the lowest bed
// under it to its height (an attribute, else a height for all), drawn in a
// light grey lit as the bed is, scaled with the heights.
#ifndef KRM_BUILDINGS_H
#define KRM_BUILDINGS_H 1

#include "ModelPlace.h"
#include "PlaceOptions.h"

#include <osg/Geode>
#include <osg/Vec3>

#include <string>

// The buildings' geode, null with one line of reason (the path first): GDAL
// cannot read the file, it has no coordinate system, no polygon, none on
// the mesh, or the attribute named for the height is not there. When some
// of them stand off the mesh, note says how many are left out; else it is
// left empty.
osg::Geode* readBuildings(const PlaceOptions& options, const ModelPlace& place, const osg::Vec3& towardSun,
                          std::string* error, std::string* note);

// Their colour, before the light.
const osg::Vec4 BUILDING_COLOUR(0.86f, 0.86f, 0.86f, 1.0f);

#endif
