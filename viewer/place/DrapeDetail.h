// The drape's detail: the part of the raster the view shows, read at the
// screen's resolution into a second texture of the bed's, once the view
// has settled and the drape's own texels would show there. The reads are
// made in the viewer's update, on its main thread, only when the view has
// changed and then held still for a few frames (and once for the first
// view, so that a picture has its detail from the first); zoomed out, the
// detail goes.
#ifndef KRM_DRAPE_DETAIL_H
#define KRM_DRAPE_DETAIL_H 1

#include "BedShading.h"
#include "Drape.h"

#include <osg/Geode>
#include <osg/Matrixd>
#include <osg/OperationThread>
#include <osg/observer_ptr>

#include <ostream>
#include <string>
#include <vector>

class DrapeDetail : public osg::Operation
{
public:
    DrapeDetail(const std::string& app, std::ostream& out);

    // A drape on a bed; its detail is had once its base is set.
    void addDrape(BedShading* bed, osg::Geode* bedGeode, Drape* drape);
    size_t getNumDrapes() const { return _items.size(); }
    Drape* getDrape(size_t index) const { return _items[index].drape.get(); }
    BedShading* getBed(size_t index) const { return _items[index].bed.get(); }
    // The base texture's size, read; and the longest side a texture may have.
    void setBase(size_t index, unsigned int width, unsigned int height);
    void setMaxSide(unsigned int side) { _maxSide = side; }

    // The viewer's update: the object is the view.
    virtual void operator()(osg::Object* object);

    // Frames the camera stays as it is before the detail is read.
    static const unsigned int SETTLE_FRAMES = 3;

private:
    struct Item
    {
        osg::ref_ptr<BedShading> bed;
        osg::observer_ptr<osg::Geode> bedGeode;
        osg::ref_ptr<Drape> drape;
        double baseTexel = 0.0;    // the base's texel side, model units
        PlaceBox detailBox;         // the detail's, the model's coordinates
        double detailTexel = 0.0;   // 0 without a detail
    };

    // What the camera shows: its view, and its projection but for the
    // near and far planes (the cull moves them every frame).
    struct Look
    {
        osg::Matrixd view;
        double projection[14] = {};
        int width = 0, height = 0;
        bool operator==(const Look& other) const;
    };

    void update(osg::Camera* camera, const osg::Matrixd& view);
    void drop(Item& item);

    std::vector<Item> _items;
    std::string _app;
    std::ostream& _out;
    unsigned int _maxSide = 0;
    Look _last;
    bool _seen = false, _done = false;
    unsigned int _still = 0;
};

#endif
