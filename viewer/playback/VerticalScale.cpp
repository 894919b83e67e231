/*
 * Stretches the models' heights about one base, the lowest bed point. The factor lives in three
 * places that must agree: the member that callers read, the uniform for the shader, and the
 * callback that computes the surfaces' boxes. setFactor() writes all three and then marks the
 * boxes stale; raise() and lower() go through it.
 */
#include "VerticalScale.h"
#include "KRMSceneLayout.h"

#include <osg/ComputeBoundsVisitor>
#include <osg/NodeVisitor>

namespace
{
    const double SERIES[] = {1.0, 2.0, 5.0, 10.0, 20.0};

    // Visits every drawable below a node, every step of a sequence included.
    class DrawableVisitor : public osg::NodeVisitor
    {
    public:
        // With active children only, a sequence would yield just the step on show, and the others
        // would keep unscaled boxes.
        DrawableVisitor(): osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN) {}
        std::vector<osg::Drawable*> drawables;
        virtual void apply(osg::Drawable& drawable) { drawables.push_back(&drawable); }
    };
}

// The drawable's own box with its heights scaled as the shader scales them.
class VerticalScale::ScaledBounds : public osg::Drawable::ComputeBoundingBoxCallback
{
public:
    ScaledBounds(): factor(1.0), base(0.0f) {}
    virtual osg::BoundingBox computeBound(const osg::Drawable& drawable) const
    {
        // Asks for the unscaled box; getBoundingBox() would come back to this callback.
        osg::BoundingBox box = drawable.computeBoundingBox();
        if (!box.valid() || factor == 1.0) return box;
        // With base 10 and factor 5, a box from 12 to 14 becomes 20 to 30.
        box.zMin() = static_cast<float>(base + (box.zMin() - base) * factor);
        box.zMax() = static_cast<float>(base + (box.zMax() - base) * factor);
        return box;
    }
    double factor;
    float base;
};

VerticalScale::VerticalScale(osg::StateSet* stateSet, const std::vector<osg::Group*>& modelRoots):
    _modelRoots(modelRoots),
    _scale(new osg::Uniform(KRMScene::Z_SCALE, 1.0f)),
    _baseUniform(new osg::Uniform(KRMScene::Z_BASE, 0.0f)),
    _bounds(new ScaledBounds),
    _factor(1.0)
{
    // The lowest bed point of all models.
    osg::BoundingBox beds;
    for (osg::Group* root : _modelRoots)
    {
        osg::ComputeBoundsVisitor visitor;
        root->getChild(KRMScene::BED_CHILD)->accept(visitor);
        beds.expandBy(visitor.getBoundingBox());
    }
    const float base = beds.valid() ? beds.zMin() : 0.0f;
    _bounds->base = base;
    _baseUniform->set(base);

    _scale->setDataVariance(osg::Object::DYNAMIC);
    stateSet->addUniform(_scale.get());
    stateSet->addUniform(_baseUniform.get());

    // No box needs marking stale here: the factor is still 1, which changes none.
    for (osg::Drawable* drawable : getSurfaces()) drawable->setComputeBoundingBoxCallback(_bounds.get());
}

// Defined here, where ScaledBounds is complete, as releasing _bounds needs.
VerticalScale::~VerticalScale()
{
}

void VerticalScale::setFactor(double factor)
{
    // A NaN fails the range test too, and an unchanged factor spares every surface a new box.
    if (!isValidFactor(factor) || factor == _factor) return;
    _factor = factor;
    _bounds->factor = factor;
    _scale->set(static_cast<float>(factor));
    dirtyBounds();
}

void VerticalScale::addSurface(osg::Drawable* drawable)
{
    drawable->setComputeBoundingBoxCallback(_bounds.get());
    // The factor may already differ from 1, so a box computed earlier cannot stand.
    drawable->dirtyBound();
    _addedSurfaces.push_back(drawable);
}

double VerticalScale::getBase() const
{
    return _bounds->base;
}

void VerticalScale::raise()
{
    for (double step : SERIES)
    {
        // Works from factors off the series too: 3 goes up to 5, and from 20 on nothing changes.
        if (step > _factor)
        {
            setFactor(step);
            return;
        }
    }
}

void VerticalScale::lower()
{
    for (int i = sizeof(SERIES) / sizeof(SERIES[0]) - 1; i >= 0; --i)
    {
        // Searching from the top finds the nearest lower step: 3 goes to 2, 50 to 20, and 1 stays.
        if (SERIES[i] < _factor)
        {
            setFactor(SERIES[i]);
            return;
        }
    }
}

void VerticalScale::dirtyBounds()
{
    for (osg::Drawable* drawable : getSurfaces()) drawable->dirtyBound();
}

std::vector<osg::Drawable*> VerticalScale::getSurfaces() const
{
    // The bed and every step: the overlay beside them is not scaled.
    DrawableVisitor visitor;
    for (osg::Group* root : _modelRoots)
    {
        root->getChild(KRMScene::BED_CHILD)->accept(visitor);
        root->getChild(KRMScene::SEQUENCE_CHILD)->accept(visitor);
    }
    for (const osg::ref_ptr<osg::Drawable>& drawable : _addedSurfaces) visitor.drawables.push_back(drawable.get());
    return visitor.drawables;
}
