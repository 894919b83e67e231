// The sections in the overlay: for each, elevation against chainage, the bed
// as a filled profile, the water surface of the step shown in each run's
// colour (dry and outside parts not drawn), the highest water of the whole
// run dashed (from the run's maps, once they are there) and the probed points
// that lie on the line. At the left under the hydrograph and its readout,
// made smaller when the room there is short, so that it covers no other
// piece; nothing shows while there is no section.
#ifndef KRM_SECTION_PANEL_H
#define KRM_SECTION_PANEL_H 1

#include "ModelReading.h"
#include "ProbeSet.h"
#include "SectionSet.h"

#include <osg/Node>
#include <osgText/Font>

// For the caption overlay's frame (getCaptionOverlayFrame); probes may be null.
osg::Node* createSectionPanel(osgText::Font* font, SectionSet* sections, ProbeSet* probes, ModelReading* reading);

// The chainage along the line of a point within tolerance of it, or false.
bool findChainageOnLine(const std::vector<osg::Vec2d>& line, double x, double y, double tolerance,
                        double* chainage);

#endif
