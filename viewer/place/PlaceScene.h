// The place around the water on every model the viewer shows: the bed's
// relief shading (BedShading), the drape (Drape) and the buildings
// (Buildings), and the keys that show and hide them (i, b).
#ifndef KRM_PLACE_SCENE_H
#define KRM_PLACE_SCENE_H 1

#include "BedShading.h"
#include "KeyUsage.h"
#include "PlaceOptions.h"

#include <osg/Group>
#include <osg/Referenced>
#include <osg/Switch>
#include <osgGA/GUIEventHandler>
#include <osgViewer/Viewer>

#include <ostream>
#include <string>
#include <vector>

class PlaceScene : public osg::Referenced
{
public:
    bool hasDrape() const;
    bool isDrapeShown() const { return _drapeShown; }
    void setDrapeShown(bool shown);

    bool hasBuildings() const { return !_buildings.empty(); }
    bool areBuildingsShown() const { return _buildingsShown; }
    void setBuildingsShown(bool shown);

    void addBed(BedShading* bed) { _beds.push_back(bed); }
    void addBuildings(osg::Switch* buildings) { _buildings.push_back(buildings); }

private:
    std::vector<osg::ref_ptr<BedShading> > _beds;
    std::vector<osg::ref_ptr<osg::Switch> > _buildings;
    bool _drapeShown = true, _buildingsShown = true;
};

// Shades every model's bed and reads the drape and the buildings the
// options name, warped to the model's coordinate system (crsWkt when not
// empty, else the model file's own). The drape's picture is read once the
// window or the picture's buffer is open, when the GL texture limit and
// the screen's size are known (a realize operation of the viewer's); the
// rest here. Null, with one line of reason, when a drape or buildings are
// asked for and cannot be had; notes (a partial overlap) go to out after
// the application's name.
osg::ref_ptr<PlaceScene> setUpPlace(osgViewer::Viewer& viewer, osg::Group* loaded, const PlaceOptions& options,
                                    const std::string& crsWkt, const std::string& app, std::ostream& out,
                                    std::string* error);

// i shows or hides the drape, b the buildings (only when there are some:
// else b keeps the library's meaning).
class PlaceKeyHandler : public osgGA::GUIEventHandler
{
public:
    explicit PlaceKeyHandler(PlaceScene* place): _place(place) {}

    using osgGA::GUIEventHandler::handle;
    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    virtual void getUsage(osg::ApplicationUsage& usage) const;
    static const KeyUsage KEYS;

private:
    osg::ref_ptr<PlaceScene> _place;
};

#endif
