// The sections in the window and the pictures: the set, its panel in the
// caption overlay's frame, its lines on the terrain and the keys that draw
// one; the sections the options name are added and said on the console.
#ifndef KRM_SECTION_CONTROLS_H
#define KRM_SECTION_CONTROLS_H 1

#include "ModelReading.h"
#include "ProbeSet.h"
#include "SectionLines.h"
#include "SectionSet.h"

#include <osg/Group>
#include <osg/Projection>
#include <osgViewer/Viewer>

#include <string>
#include <vector>

// probes: the window's, for their marks on the lines (may be null). False
// with the reason when a section named cannot be shown.
bool addSectionControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading, ProbeSet* probes,
                        osg::Projection* overlay, const std::vector<SectionLine>& lines, std::string* error,
                        osg::ref_ptr<SectionSet>* created = 0);

#endif
