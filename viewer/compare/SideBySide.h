// Several models side by side: the window split into a row of views, one
// per file (2 to 4), each with its file name, all seen by the one camera,
// so that a drag in any view moves them all. The overlay is drawn once,
// over the whole window; what else the scene holds (probe markers) in every
// view. Done in the cull traversal of the loaded root, so
// that the window, its handlers and the off-screen export stay the ones
// the single view has.
#ifndef KRM_SIDE_BY_SIDE_H
#define KRM_SIDE_BY_SIDE_H 1

#include "KeyUsage.h"
#include <osg/ApplicationUsage>
#include <osg/Camera>
#include <osg/observer_ptr>
#include <osg/Geode>
#include <osg/Group>
#include <osg/StateSet>
#include <osg/Viewport>
#include <osgGA/GUIEventHandler>
#include <osgViewer/Viewer>

#include <string>
#include <vector>

class SideBySide : public osg::Referenced
{
public:
    static const unsigned int MIN_VIEWS = 2;
    static const unsigned int MAX_VIEWS = 4;

    // The loaded root (the loader's group of file roots) and the overlay's
    // frame, where the file names go; the frame may be null. The camera
    // that draws them is told how many views it is drawn in
    // (SideBySideViews.h), for what measures or picks in its picture.
    SideBySide(osg::Group* loaded, osg::Group* overlayFrame, osg::Camera* camera);

    unsigned int getNumModels() const { return static_cast<unsigned int>(_models.size()); }
    bool canShow() const { return _models.size() >= MIN_VIEWS && _models.size() <= MAX_VIEWS; }

    // The views, or the models in one place as loaded; false when there
    // are too few or too many models to show side by side.
    bool setShown(bool shown);
    bool isShown() const { return _shown; }

    // Why the models cannot be shown side by side, in words: empty when
    // they can.
    std::string describeRefusal(const std::string& what) const;

    // The cull traversal of the loaded root while shown: each model in its
    // view, the rest over the whole window.
    void cull(osg::Node* loaded, osg::NodeVisitor* nv);

protected:
    virtual ~SideBySide() {}

    std::vector<osg::Node*> _models;   // the scene's
    osg::observer_ptr<osg::Camera> _camera;
    osg::ref_ptr<osg::Group> _labels;
    osg::observer_ptr<osg::Node> _fileNames;   // the overlay's line of the files' names
    std::vector<osg::ref_ptr<osg::StateSet> > _viewStates;
    std::vector<osg::ref_ptr<osg::Viewport> > _viewports;
    osg::ref_ptr<osg::StateSet> _wholeState;
    osg::ref_ptr<osg::Viewport> _whole;
    bool _shown;
};

// The key v: side by side on and off (a line on standard output when the
// models cannot be shown so).
class SideBySideKeyHandler : public osgGA::GUIEventHandler
{
public:
    SideBySideKeyHandler(SideBySide* views, const std::string& app);

    using osgGA::GUIEventHandler::handle;
    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    virtual void getUsage(osg::ApplicationUsage& usage) const;
    // Its keys in the usage, declared once, here.
    static const KeyUsage KEYS;

protected:
    osg::ref_ptr<SideBySide> _views;
    std::string _app;
};

// Hooks side by side into the viewer's scene (the cull callback on the
// loaded root, the names in the overlay and the key at the front of the
// handlers), shown from the start when asked. Null when the scene holds
// no model.
SideBySide* installSideBySide(osgViewer::Viewer& viewer, osg::Group* loaded, osg::Group* overlayFrame, bool shown,
                              const std::string& app);

#endif
