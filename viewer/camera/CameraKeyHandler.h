// The camera keys of the viewer's own: p, the plan view, straight down on
// the model, orthographic, north up, the model's box filling the window, and
// p again back to the view before it; V, the current viewpoint, with its
// projection (perspective, or the plan view's box), written to a file that
// --view reads (CameraFiles.h), its name printed.
#ifndef KRM_CAMERA_KEY_HANDLER_H
#define KRM_CAMERA_KEY_HANDLER_H 1

#include "KeyUsage.h"
#include <osg/ApplicationUsage>
#include <osg/BoundingBox>
#include <osg/Matrixd>
#include <osgGA/GUIEventHandler>
#include <osgViewer/View>

#include <ostream>
#include <string>

class CameraKeyHandler : public osgGA::GUIEventHandler
{
public:
    // The model's bounds, as the first view fits them; messages go to out
    // after the application's name.
    CameraKeyHandler(const osg::BoundingBox& modelBounds, const std::string& app, std::ostream& out);

    using osgGA::GUIEventHandler::handle;
    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    virtual void getUsage(osg::ApplicationUsage& usage) const;
    // Its keys in the usage, declared once, here.
    static const KeyUsage KEYS;

    bool isPlanView() const { return _planView; }
    // Into the plan view of the view's camera, or back out of it.
    void togglePlanView(osgViewer::View& view);

protected:
    osg::BoundingBox _bounds;
    std::string _app;
    std::ostream& _out;
    bool _planView;
    // What the plan view replaced.
    osg::Matrixd _savedProjection, _savedCamera;
    osg::CullSettings::ComputeNearFarMode _savedNearFar;
};

#endif
