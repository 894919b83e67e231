/*
 * Run on each viewer update, this compares what the camera shows with the last look and, once that
 * is steady, projects the window onto each bed to find the rectangle seen and the finest pixel on
 * it. That rectangle, moved to the model's coordinates and cut to the drape, decides whether a
 * sharper texture is read, the present one stays or it is dropped. Each item's detailTexel is the
 * shared state: zero means no detail is set on the bed. A drape has to be added, and its base size
 * and the longest side set, before its detail can come.
 */
#include "DrapeDetail.h"
#include "KRMSceneLayout.h"

#include <osg/Texture2D>
#include <osgGA/CameraManipulator>
#include <osgViewer/View>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
    // Points across the screen along each side where the view's footprint
    // on the bed is taken.
    const int GRID = 16;

    // The detail only when its texels come out this much finer than the
    // base's; the base's show when larger than this many screen pixels.
    const double WORTH = 1.5;
    // With a base texel of 2 units, a pixel of 1 unit leaves the base alone, while one of 0.5 asks
    // for a detail.
    const double SHOWING_PIXELS = 2.0;

    // Walks from the bed towards the root, so the value set nearest the bed wins; state set
    // overrides are not looked at.
    float findUniform(const osg::NodePath& path, const char* name, float fallback)
    {
        for (auto node = path.rbegin(); node != path.rend(); ++node)
        {
            const osg::StateSet* state = (*node)->getStateSet();
            const osg::Uniform* uniform = state ? state->getUniform(name) : 0;
            float value = fallback;
            if (uniform && uniform->get(value)) return value;
        }
        return fallback;
    }

    // Where the screen's line through a window point meets the plane at
    // height z in the bed's frame; false when it misses (behind the eye).
    bool hitPlane(const osg::Matrixd& fromWindow, double x, double y, double z, bool perspective, osg::Vec2d* hit)
    {
        const osg::Vec3d nearPoint = osg::Vec3d(x, y, 0.0) * fromWindow;
        const osg::Vec3d farPoint = osg::Vec3d(x, y, 1.0) * fromWindow;
        const double dz = farPoint.z() - nearPoint.z();
        // A line parallel to the plane has no crossing, and dividing by its height difference
        // would blow up.
        if (std::fabs(dz) < 1e-12) return false;
        const double t = (z - nearPoint.z()) / dz;
        // t is 0 on the near plane and 1 on the far one. In an orthographic view a negative t is
        // still a valid crossing, since the lines don't meet in an eye.
        if (!std::isfinite(t) || (perspective && t < 0.0)) return false;
        const osg::Vec3d p = nearPoint + (farPoint - nearPoint) * t;
        *hit = osg::Vec2d(p.x(), p.y());
        return true;
    }

    // The part of the bed's plane the camera shows, in the bed's frame
    // (between its lowest and highest heights as drawn), and the side of
    // the finest screen pixel there; false when none of it is seen.
    bool findFootprint(const osg::Camera* camera, const osg::Matrixd& view, osg::Geode* bed, PlaceBox* seen,
                       double* pixel)
    {
        const osg::Viewport* viewport = camera->getViewport();
        if (!viewport || viewport->width() <= 1 || viewport->height() <= 1) return false;
        const osg::NodePathList paths = bed->getParentalNodePaths();
        // A bed with several parents is measured along its first path only; one with no parent is
        // its own path.
        const osg::NodePath path = paths.empty() ? osg::NodePath(1, bed) : paths.front();
        const osg::Matrixd toWorld = osg::computeLocalToWorld(path);
        osg::Matrixd fromWindow;
        // OSG multiplies row vectors, so the product reads left to right from the bed to the
        // window, and its inverse takes window points back to the bed.
        if (!fromWindow.invert(toWorld * view * camera->getProjectionMatrix() * viewport->computeWindowMatrix()))
            return false;
        const osg::BoundingBox& bounds = bed->getBoundingBox();
        if (!bounds.valid()) return false;
        const float scale = findUniform(path, KRMScene::Z_SCALE, 1.0f), base = findUniform(path, KRMScene::Z_BASE, 0.0f);
        // The bounds hold unscaled heights, so the vertical scale is applied about its base here:
        // with scale 3 and base 100, a height of 120 is drawn at 160.
        const double zLow = base + (bounds.zMin() - base) * scale, zHigh = base + (bounds.zMax() - base) * scale;
        // A perspective projection has 0 in this element, an orthographic one 1.
        const bool perspective = camera->getProjectionMatrix()(3, 3) == 0.0;
        // The box starts inside out, so that it stays empty if no line hits, and the first hit
        // sets all four sides.
        seen->xMin = seen->yMin = HUGE_VAL;
        seen->xMax = seen->yMax = -HUGE_VAL;
        *pixel = HUGE_VAL;
        // Both ends are included, so the window's borders are sampled too: 17 by 17 points, 100
        // pixels apart on a side of 1600.
        for (int j = 0; j <= GRID; ++j)
            for (int i = 0; i <= GRID; ++i)
            {
                const double x = viewport->x() + viewport->width() * i / GRID;
                const double y = viewport->y() + viewport->height() * j / GRID;
                for (double z : {zLow, zHigh})
                {
                    osg::Vec2d hit;
                    if (!hitPlane(fromWindow, x, y, z, perspective, &hit)) continue;
                    seen->xMin = std::min(seen->xMin, hit.x());
                    seen->xMax = std::max(seen->xMax, hit.x());
                    seen->yMin = std::min(seen->yMin, hit.y());
                    seen->yMax = std::max(seen->yMax, hit.y());
                }
                // A pixel's sides on the plane half way up, the shorter
                // one: a texel larger than that shows.
                const double zMid = 0.5 * (zLow + zHigh);
                // One window pixel to the right and one up give the pixel's two sides on the bed;
                // points where one of the three lines misses, as near a horizon, don't count.
                osg::Vec2d at, across, up;
                if (hitPlane(fromWindow, x, y, zMid, perspective, &at) &&
                    hitPlane(fromWindow, x + 1.0, y, zMid, perspective, &across) &&
                    hitPlane(fromWindow, x, y + 1.0, zMid, perspective, &up))
                {
                    const double side = std::min((across - at).length(), (up - at).length());
                    if (side > 0.0 && std::isfinite(side)) *pixel = std::min(*pixel, side);
                }
            }
        return !seen->isEmpty() && std::isfinite(*pixel);
    }

    bool contains(const PlaceBox& outer, const PlaceBox& inner)
    {
        return inner.xMin >= outer.xMin && inner.xMax <= outer.xMax && inner.yMin >= outer.yMin &&
               inner.yMax <= outer.yMax;
    }
}

bool DrapeDetail::Look::operator==(const Look& other) const
{
    // The comparison is exact, so the smallest movement counts as a new look and starts the wait
    // again.
    if (width != other.width || height != other.height || view != other.view) return false;
    for (int i = 0; i < 14; ++i)
        if (projection[i] != other.projection[i]) return false;
    return true;
}

// The true passed to osg::Operation keeps it in the viewer's queue after it has run, so that it is
// called on every update.
DrapeDetail::DrapeDetail(const std::string& app, std::ostream& out):
    osg::Operation("drape detail", true), _app(app), _out(out)
{
}

void DrapeDetail::addDrape(BedShading* bed, osg::Geode* bedGeode, Drape* drape)
{
    Item item;
    item.bed = bed;
    item.bedGeode = bedGeode;
    item.drape = drape;
    _items.push_back(item);
}

// Keeps the coarser of the two texel sides: a box of 1000 by 500 read at 2000 by 500 gives 0.5 and
// 1, so 1. Until this is called baseTexel is 0 and update() passes the item over.
void DrapeDetail::setBase(size_t index, unsigned int width, unsigned int height)
{
    const PlaceBox& box = _items[index].drape->getBox();
    _items[index].baseTexel = std::max((box.xMax - box.xMin) / std::max(width, 1u), (box.yMax - box.yMin) / std::max(height, 1u));
}

void DrapeDetail::operator()(osg::Object* object)
{
    osgViewer::View* view = dynamic_cast<osgViewer::View*>(object);
    osg::Camera* camera = view ? view->getCamera() : 0;
    // Returning before the look is stored keeps the first view's immediate read for when a longest
    // side is known.
    if (!camera || _maxSide == 0) return;
    // The manipulator's view: the camera takes it later in this update.
    const osgGA::CameraManipulator* manipulator = view->getCameraManipulator();
    Look now;
    now.view = manipulator ? manipulator->getInverseMatrix() : camera->getViewMatrix();
    const osg::Matrixd& projection = camera->getProjectionMatrix();
    int k = 0;
    // Leaves out elements (2,2) and (3,2), which hold the depth range, and so fills exactly the 14
    // of Look::projection.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (column != 2 || (row != 2 && row != 3)) now.projection[k++] = projection(row, column);
    const osg::Viewport* viewport = camera->getViewport();
    now.width = viewport ? static_cast<int>(viewport->width()) : 0;
    now.height = viewport ? static_cast<int>(viewport->height()) : 0;

    // The first view is taken as it is; a later one once it holds still.
    if (!_seen || !(now == _last))
    {
        const bool first = !_seen;
        _seen = true;
        _last = now;
        _still = 0;
        _done = false;
        if (!first)
        {
            // A viewer that draws only on demand would otherwise stop here and never count the
            // still frames. After a change, the third unchanged call does the read.
            view->requestRedraw();
            return;
        }
    }
    else if (!_done && ++_still < SETTLE_FRAMES)
    {
        view->requestRedraw();
        return;
    }
    if (_done) return;
    _done = true;
    update(camera, now.view);
    view->requestRedraw();
}

void DrapeDetail::drop(Item& item)
{
    // Also keeps beds that have no detail from being set again at each settled view.
    if (item.detailTexel <= 0.0) return;
    item.bed->setDetail(0, osg::Vec4(0.0f, 0.0f, 1.0f, 1.0f));
    item.detailTexel = 0.0;
    item.detailBox = PlaceBox();
}

void DrapeDetail::update(osg::Camera* camera, const osg::Matrixd& view)
{
    for (Item& item : _items)
    {
        osg::ref_ptr<osg::Geode> bed;
        // The bed is only observed, so it may be gone; the lock holds it for this pass.
        if (item.baseTexel <= 0.0 || !item.bedGeode.lock(bed)) continue;
        PlaceBox seen;
        double pixel = 0.0;
        if (!findFootprint(camera, view, bed.get(), &seen, &pixel) || item.baseTexel <= SHOWING_PIXELS * pixel)
        {
            drop(item);
            continue;
        }
        const osg::Vec3d& origin = item.drape->getOrigin();
        // The footprint is in the scene's coordinates and the drape's box in the model's: with an
        // origin of 500000, a scene x of 120 becomes 500120.
        seen.xMin += origin.x();
        seen.xMax += origin.x();
        seen.yMin += origin.y();
        seen.yMax += origin.y();
        const PlaceBox part = intersect(seen, item.drape->getBox());
        if (part.isEmpty())
        {
            drop(item);
            continue;
        }
        const double longer = std::max(part.xMax - part.xMin, part.yMax - part.yMin);
        // One texel for each of the finest pixels: 300 units at 0.5 a pixel want 600, held between
        // 1 and the longest side allowed.
        const double wanted = std::ceil(longer / pixel);
        const unsigned int side =
            static_cast<unsigned int>(std::max(1.0, std::min<double>(_maxSide, std::isfinite(wanted) ? wanted : _maxSide)));
        unsigned int width = 0, height = 0;
        item.drape->getReadSize(part, side, &width, &height);
        const double texel = std::max((part.xMax - part.xMin) / width, (part.yMax - part.yMin) / height);
        // The raster's own cells may limit the read: against a base texel of 2, a texel of 1.5
        // gives 2.25 and is not worth it, one of 0.5 gives 0.75 and is.
        if (texel * WORTH > item.baseTexel)
        {
            drop(item);
            continue;
        }
        // What is seen lies in the detail read before, and that is fine
        // enough there or as fine as a read would be.
        if (item.detailTexel > 0.0 && contains(item.detailBox, part) &&
            (item.detailTexel <= SHOWING_PIXELS * pixel || item.detailTexel <= texel * 1.01))
            continue;
        std::string error;
        osg::ref_ptr<osg::Image> image = item.drape->read(part, side, &error);
        const std::string name = "--drape " + item.drape->getPath() + ": ";
        if (!image.valid())
        {
            _out << _app << ": " << name << "its detail cannot be read: " << error << std::endl;
            drop(item);
            continue;
        }
        osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image.get());
        // Without this OSG may rescale the image to powers of two, losing the texel size just
        // chosen.
        texture->setResizeNonPowerOfTwoHint(false);
        texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR_MIPMAP_LINEAR);
        texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
        texture->setWrap(osg::Texture::WRAP_S, osg::Texture::CLAMP_TO_EDGE);
        texture->setWrap(osg::Texture::WRAP_T, osg::Texture::CLAMP_TO_EDGE);
        // The frame is taken for the same part as the image, or the picture would be shifted on
        // the bed. The former detail stays until this point.
        item.bed->setDetail(texture.get(), item.drape->getTextureFrame(part));
        item.detailBox = part;
        item.detailTexel = texel;
        std::ostringstream line;
        line.precision(4);
        line << _app << ": " << name << "detail of " << (part.xMax - part.xMin) << " x " << (part.yMax - part.yMin)
             << " read at " << image->s() << " x " << image->t() << " texels (a screen pixel is " << pixel
             << ", the base's texel " << item.baseTexel << ")";
        _out << line.str() << std::endl;
    }
}
