// Vertical exaggeration of the models: the surface shader scales heights
// about the lowest bed point, and the bounds of every surface are scaled the
// same way, so that culling, the near and far planes and the first view all
// see the scaled model. The scene's layout stays as it is.
#ifndef KRM_VERTICAL_SCALE_H
#define KRM_VERTICAL_SCALE_H 1

#include <osg/Drawable>
#include <osg/Group>
#include <osg/StateSet>
#include <osg/Uniform>

#include <vector>

class VerticalScale : public osg::Referenced
{
public:
    // The uniforms go on the given state set, above every model (the loaded
    // root's); the model roots are those whose surfaces are scaled.
    VerticalScale(osg::StateSet* stateSet, const std::vector<osg::Group*>& modelRoots);

    // Any factor above 0; 1 leaves the models as they are.
    void setFactor(double factor);
    double getFactor() const { return _factor; }
    // The height the models are scaled about, the lowest bed point.
    double getBase() const;
    // A height as drawn, from the model's, and back.
    double toShown(double z) const { return getBase() + (z - getBase()) * _factor; }
    double toModel(double z) const { return getBase() + (z - getBase()) / _factor; }

    // The next factor of the series 1, 2, 5, 10, 20 above or below the
    // current one; the ends stay where they are.
    void raise();
    void lower();

    // A surface drawn beside the models, scaled as theirs (a map).
    void addSurface(osg::Drawable* drawable);

    static bool isValidFactor(double factor) { return factor > 0.0 && factor <= 1000.0; }

protected:
    virtual ~VerticalScale();

    class ScaledBounds;

    void dirtyBounds();
    std::vector<osg::Drawable*> getSurfaces() const;

    std::vector<osg::Group*> _modelRoots;
    std::vector<osg::ref_ptr<osg::Drawable> > _addedSurfaces;
    osg::ref_ptr<osg::Uniform> _scale;
    osg::ref_ptr<osg::Uniform> _baseUniform;
    osg::ref_ptr<ScaledBounds> _bounds;
    double _factor;
};

#endif
