/*
 * Sets up what surrounds the water in two stages. setUpPlace goes through the model roots before
 * the window opens, installing the shading, opening the drapes and reading the buildings, and
 * gives up at the first failure. The pictures wait for the realize operation, which shares one
 * DrapeDetail with the viewer's update operation, so setUpPlace has to run before the viewer is
 * realized. PlaceScene keeps the beds, the building switches and one shown flag for each kind, and
 * the key handler flips those flags for all models together.
 */
#include "PlaceScene.h"
#include "Buildings.h"
#include "Drape.h"
#include "DrapeDetail.h"
#include "KRMSceneLayout.h"
#include "ModelPlace.h"
#include "SceneReader.h"

#include <osg/GL>
#include <osg/GraphicsContext>
#include <osg/OperationThread>
#include <osg/Texture2D>

#include <algorithm>

namespace
{
    // The texture's side at most, whatever the screen: 256 MiB of texels.
    const unsigned int MAX_DRAPE_SIDE = 8192;

    // The drapes read once a GL context is open, on the main thread within
    // the viewer's realize(): the texture's largest side the context takes
    // and the screen's size are known then. Twice the screen's longer side
    // lets a view come closer before the texels show.
    class DrapeReading : public osg::Operation
    {
    public:
        DrapeReading(DrapeDetail* drapes, const std::string& app, std::ostream& out):
            osg::Operation("drape reading", false), _drapes(drapes), _app(app), _out(out) {}

        virtual void operator()(osg::Object* object)
        {
            osg::GraphicsContext* context = dynamic_cast<osg::GraphicsContext*>(object);
            // The operation can be called for more than one context, but the pictures are read for
            // the first one only. The flag is set before the reading, so a picture that fails is
            // not tried again.
            if (_done || !context) return;
            _done = true;
            GLint limit = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
            if (limit <= 0) limit = 2048;
            const osg::GraphicsContext::Traits* traits = context->getTraits();
            const int screen = traits ? std::max(traits->width, traits->height) : 1024;
            const unsigned int need = static_cast<unsigned int>(std::max(screen, 256)) * 2;
            // A 1920 x 1080 screen needs 3840 texels, which a limit of 16384 allows. A screen 5120
            // wide needs 10240 and is held to 8192.
            const unsigned int side = std::min(std::min(need, static_cast<unsigned int>(limit)), MAX_DRAPE_SIDE);
            _drapes->setMaxSide(side);
            for (size_t i = 0; i < _drapes->getNumDrapes(); ++i)
            {
                Drape* drape = _drapes->getDrape(i);
                std::string error;
                osg::ref_ptr<osg::Image> image = drape->read(side, &error);
                const std::string name = "--drape " + drape->getPath() + ": ";
                if (!image.valid())
                {
                    // A picture that cannot be read costs only its own drape: the loop goes on to
                    // the next, and the viewer still starts.
                    _out << _app << ": " << name << error << "; shown without it" << std::endl;
                    continue;
                }
                osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image.get());
                // Left on, the hint would have the library rescale the image to power-of-two
                // sides, and the texture would no longer have the size that is reported and passed
                // to setBase.
                texture->setResizeNonPowerOfTwoHint(false);
                texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR_MIPMAP_LINEAR);
                texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
                // Without clamping, filtering at the picture's border would blend in texels from
                // the opposite edge.
                texture->setWrap(osg::Texture::WRAP_S, osg::Texture::CLAMP_TO_EDGE);
                texture->setWrap(osg::Texture::WRAP_T, osg::Texture::CLAMP_TO_EDGE);
                // Bed and drape share the index i because addDrape was given them as a pair.
                _drapes->getBed(i)->setDrape(texture.get(), drape->getTextureFrame());
                _drapes->setBase(i, static_cast<unsigned int>(image->s()), static_cast<unsigned int>(image->t()));
                _out << _app << ": " << name << "draped at " << image->s() << " x " << image->t()
                     << " texels (at most " << side << ": the screen needs " << need << ", the GL texture limit is "
                     << limit << ")" << std::endl;
            }
        }

    private:
        // A counted reference, since setUpPlace's own one is gone by the time the operation runs.
        osg::ref_ptr<DrapeDetail> _drapes;
        std::string _app;
        // Only a reference: the stream must outlive setUpPlace and still be there when the window
        // opens.
        std::ostream& _out;
        bool _done = false;
    };
}

// A drape is had once the window or the picture buffer is open.
bool PlaceScene::hasDrape() const
{
    for (const osg::ref_ptr<BedShading>& bed : _beds)
        if (bed->hasDrape()) return true;
    return false;
}

void PlaceScene::setDrapeShown(bool shown)
{
    // The flag is kept here as well as in the beds, so that the next key press knows which way to
    // turn all of them.
    _drapeShown = shown;
    for (const osg::ref_ptr<BedShading>& bed : _beds) bed->setDrapeShown(shown);
}

void PlaceScene::setBuildingsShown(bool shown)
{
    _buildingsShown = shown;
    for (const osg::ref_ptr<osg::Switch>& buildings : _buildings)
        shown ? buildings->setAllChildrenOn() : buildings->setAllChildrenOff();
}

osg::ref_ptr<PlaceScene> setUpPlace(osgViewer::Viewer& viewer, osg::Group* loaded, const PlaceOptions& options,
                                    const std::string& crsWkt, const std::string& app, std::ostream& out,
                                    std::string* error)
{
    osg::ref_ptr<PlaceScene> place = new PlaceScene;
    const osg::Vec3 sun = getSunDirection(options.sunAzimuth, options.sunAltitude);
    osg::ref_ptr<DrapeDetail> drapes = new DrapeDetail(app, out);
    for (osg::Group* model : findModelRoots(loaded))
    {
        osg::ref_ptr<BedShading> bed = BedShading::install(model, sun);
        // A model on which no shading can be installed is passed over, and gets neither drape nor
        // buildings. The checks after the loop catch the case where this leaves an option with
        // nothing to apply to.
        if (!bed.valid()) continue;
        place->addBed(bed.get());
        // Shading needs no coordinate system, so a model that cannot be placed is an error only
        // when a drape or buildings are asked for.
        if (options.drape.empty() && options.buildings.empty()) continue;
        ModelPlace where;
        std::string reason, note;
        if (!describeModelPlace(model, crsWkt, &where, &reason))
        {
            *error = (options.drape.empty() ? "--buildings " + options.buildings : "--drape " + options.drape) + ": " +
                     reason;
            return 0;
        }
        if (!options.drape.empty())
        {
            // Opened once for each model, since every model has its own place to fit the picture
            // to.
            osg::ref_ptr<Drape> drape = Drape::open(options.drape, where, error, &note);
            if (!drape.valid()) return 0;
            if (!note.empty()) out << app << ": " << note << std::endl;
            drapes->addDrape(bed.get(), KRMScene::getBedGeode(model), drape.get());
        }
        if (!options.buildings.empty())
        {
            osg::ref_ptr<osg::Geode> buildings = readBuildings(options, where, sun, error, &note);
            if (!buildings.valid()) return 0;
            if (!note.empty()) out << app << ": " << note << std::endl;
            // After the bed and the sequence, as the scene's layout allows.
            osg::ref_ptr<osg::Switch> shown = new osg::Switch;
            shown->setName("buildings");
            // Added switched on, to agree with the initial value of _buildingsShown.
            shown->addChild(buildings.get(), true);
            model->addChild(shown.get());
            place->addBuildings(shown.get());
        }
    }
    // Any failure to read has returned by now, so having no buildings here means that no model got
    // a shaded bed.
    if (!options.buildings.empty() && !place->hasBuildings())
    {
        *error = "--buildings " + options.buildings + ": the files hold no model with a bed to stand them on";
        return 0;
    }
    if (!options.drape.empty() && drapes->getNumDrapes() == 0)
    {
        *error = "--drape " + options.drape + ": the files hold no model with a bed to drape it on";
        return 0;
    }
    if (drapes->getNumDrapes() > 0)
    {
        // The viewer holds a single realize operation, so this takes the place of one set earlier.
        viewer.setRealizeOperation(new DrapeReading(drapes.get(), app, out));
        viewer.addUpdateOperation(drapes.get());
    }
    // At the front, so that b reaches the buildings before the library's culling key can take it.
    viewer.getEventHandlers().push_front(new PlaceKeyHandler(place.get()));
    return place;
}

bool PlaceKeyHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&)
{
    if (ea.getEventType() != osgGA::GUIEventAdapter::KEYDOWN) return false;
    // Asked at each press, because the drape arrives after this handler is made. Until then the
    // key is passed on as not handled.
    if (ea.getKey() == 'i' && _place->hasDrape())
    {
        _place->setDrapeShown(!_place->isDrapeShown());
        return true;
    }
    if (ea.getKey() == 'b' && _place->hasBuildings())
    {
        _place->setBuildingsShown(!_place->areBuildingsShown());
        return true;
    }
    return false;
}

void PlaceKeyHandler::getUsage(osg::ApplicationUsage& usage) const
{
    KEYS.addTo(usage);
}

const KeyUsage PlaceKeyHandler::KEYS({
    {"i", "Show or hide the --drape picture on the bed"},
    {"b", "Show or hide the --buildings (without them, b turns back-face culling on or off)"},
});
