// What the marks drawn on the models (the probes' pins, the sections' lines)
// share: their geode's state and how large the models they stand on are.
#ifndef KRM_TERRAIN_MARKS_H
#define KRM_TERRAIN_MARKS_H 1

#include <osg/BoundingSphere>
#include <osg/Geode>
#include <osg/Group>

#include <string>
#include <vector>

// A geode changed as the marks change, unlit whatever the lighting key
// says, its lines three pixels wide and its points of the given size.
osg::Geode* createTerrainMarksGeode(const std::string& name, float pointSize);

// The beds' and waters' bound of the model roots, without what else the
// roots hold (the overlay among it).
osg::BoundingSphere getBedsAndWatersBound(const std::vector<osg::Group*>& modelRoots);

#endif
