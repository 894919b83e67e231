// Each section drawn on the terrain of every run it touches: a line through
// its points just above the bed or the highest water there (so that it shows
// over the water at every step, and follows the bed exactly between the
// points), broken where the section leaves the mesh, with its name or number
// at its start; and the line being drawn, through the points clicked so far.
// It follows the set and the vertical scale.
#ifndef KRM_SECTION_MARKERS_H
#define KRM_SECTION_MARKERS_H 1

#include "SectionSet.h"
#include "VerticalScale.h"

#include <osg/Geode>
#include <osgText/Font>

// A geode to hang beside the models (not under them: it is no ground).
osg::Geode* createSectionMarkers(osgText::Font* font, SectionSet* sections, VerticalScale* scale);

#endif
