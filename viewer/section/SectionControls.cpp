/*
 * Builds one set of sections over the loaded models and shares it between the click handler, the
 * markers in the scene and the panel. The caller's lines are added last, in order, and the first
 * one refused ends the call.
 */
#include "SectionControls.h"
#include "CaptionOverlay.h"
#include "SceneReader.h"
#include "SectionDrawer.h"
#include "SectionMarkers.h"
#include "SectionPanel.h"

#include <osgText/Font>

#include <iostream>

bool addSectionControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading, ProbeSet* probes,
                        osg::Projection* overlay, const std::vector<SectionLine>& lines, std::string* error,
                        osg::ref_ptr<SectionSet>* created)
{
    osg::ref_ptr<SectionSet> sections = new SectionSet(findModelRoots(loaded));
    // Handed out before any line is added, so the caller has the set even when a line is refused.
    if (created) *created = sections;
    // In front of the probes' picker: a click while drawing is no probe.
    viewer.getEventHandlers().push_front(new SectionDrawer(sections.get(), reading, std::cout));
    osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
    loaded->addChild(createSectionMarkers(font.get(), sections.get(), reading->getVerticalScale()));
    osg::Group* frame = getCaptionOverlayFrame(overlay);
    // Without a caption frame the panel alone is left out.
    if (frame) frame->addChild(createSectionPanel(font.get(), sections.get(), probes, reading));
    for (const SectionLine& line : lines)
    {
        if (!sections->add(line, error)) return false;
        std::cout << describeSection(*sections, sections->getNumSections() - 1) << std::endl;
    }
    return true;
}
