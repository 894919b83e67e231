// The keys and clicks that draw a section in the window: c starts one, each
// left click on a model (that does not drag) adds the point under the mouse,
// Enter ends it (cut in every run, its line printed), Escape drops it, C
// removes the last section. While one is being drawn a click adds a point
// and probes nothing, and Escape drops the line rather than ending the run.
#ifndef KRM_SECTION_DRAWER_H
#define KRM_SECTION_DRAWER_H 1

#include "KeyUsage.h"
#include "ModelReading.h"
#include "SectionSet.h"

#include <osg/ApplicationUsage>
#include <osg/Camera>
#include <osgGA/GUIEventHandler>

#include <ostream>

class SectionDrawer : public osgGA::GUIEventHandler
{
public:
    static const int START_KEY = 'c';
    static const int REMOVE_LAST_KEY = 'C';
    // Press and release this close (pixels, each way) are a click.
    static const int CLICK_SLOP = 4;

    // Lines go to out.
    SectionDrawer(SectionSet* sections, ModelReading* reading, std::ostream& out);

    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    virtual void getUsage(osg::ApplicationUsage& usage) const;
    // Its keys in the usage, declared once, here.
    static const KeyUsage KEYS;

    bool isDrawing() const { return _drawing; }
    // Adds the point under the camera's view (normalised coordinates) to
    // the line being drawn; false when no model is there.
    bool addPoint(const osg::Camera& camera, double xNormalized, double yNormalized);
    // Ends the line: cut and kept when it has 2 points or more (said); false
    // when it could not be.
    bool finish();
    void drop();

protected:
    osg::ref_ptr<SectionSet> _sections;
    osg::ref_ptr<ModelReading> _reading;
    std::ostream& _out;
    bool _drawing;
    std::vector<osg::Vec3d> _points;
    unsigned int _model;
    bool _pressed;
    float _pressX, _pressY;
    // While a line is drawn, and until the Escape that dropped it is up,
    // the viewer's own Escape is held back.
    int _heldDoneKey;
    bool _escapeUp;
};

#endif
