// A scale bar of a round length in the file's units, and a north arrow, by
// the lower-right corner of the overlay; both follow the camera, measured
// anew from the view in every frame. Key n shows and hides them.
#ifndef KRM_SCALE_BAR_H
#define KRM_SCALE_BAR_H 1

#include "KeyUsage.h"
#include <osg/ApplicationUsage>
#include <osg/BoundingBox>
#include <osg/Switch>
#include <osgGA/GUIEventHandler>
#include <osgText/Font>
#include <osgViewer/View>

#include <string>
#include <vector>

// The longest the bar may be, in the overlay's units of its height.
const double SCALE_BAR_LONGEST = 200.0;

// Named "scale bar": child 0 the bar with its length, child 1 the arrow
// with its N; measured at the centre of the model's bounds, from the view's
// camera (and its manipulator, which moves the camera later in the same
// frame). Shown when asked. The length is labelled in the units given,
// "200 m". The view is not owned.
osg::Switch* createScaleBar(osgText::Font* font, osgViewer::View* view, const osg::BoundingBox& modelBounds,
                            bool shown, const std::string& units = "m");

// The unit of the first model's coordinates (its root's
// KRMScene::COORDINATE_UNITS), "m" when it gives none.
std::string getCoordinateUnits(const std::vector<osg::Group*>& modelRoots);

// The bar's label: "200 m", the length alone without units.
std::string getScaleBarLabel(double length, const std::string& units);

// The label as last drawn, empty before the first measure.
std::string getScaleBarText(osg::Switch* scaleBar);

// The bar's length in file units and the arrow's direction on the screen,
// as last drawn; false while the view gives none (nothing drawn then).
bool getScaleBarReading(osg::Switch* scaleBar, double* length, double* northAngle);

// Key n: the switch's children on and off together.
class ScaleBarKeyHandler : public osgGA::GUIEventHandler
{
public:
    explicit ScaleBarKeyHandler(osg::Switch* scaleBar): _scaleBar(scaleBar) {}

    using osgGA::GUIEventHandler::handle;
    virtual bool handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter& aa);
    virtual void getUsage(osg::ApplicationUsage& usage) const;
    // Its keys in the usage, declared once, here.
    static const KeyUsage KEYS;

private:
    osg::observer_ptr<osg::Switch> _scaleBar;
};

#endif
