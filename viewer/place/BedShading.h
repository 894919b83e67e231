// The bed as the viewer draws it: its relief lit by a sun fixed over the
// place (a GIS hillshade's light) with the camera's headlight kept faint, so
// that slopes read from any side and at any vertical exaggeration; and the
// drape, a picture of the place laid on it, its texture coordinates the
// bed's own x and y. A program of the viewer's takes the place of the
// plug-in's on the bed geode's state set, so that it holds for every
// drawable the geode has; the scene's layout, arrays and uniforms stay as
// the plug-in made them (KRMSceneLayout.h: the normals' buffer texture,
// krmZScale, krmLighting; a compact scene's bed has no normals, and the
// program works them out). Where nothing is draped the bed keeps its own
// colour; with the lighting off it is drawn flat, as before.
#ifndef KRM_BED_SHADING_H
#define KRM_BED_SHADING_H 1

#include <osg/Group>
#include <osg/Referenced>
#include <osg/StateSet>
#include <osg/Texture2D>
#include <osg/Uniform>
#include <osg/Vec3>
#include <osg/Vec4>
#include <osg/ref_ptr>

#include <string>

class BedShading : public osg::Referenced
{
public:
    // Installs the program on the model's bed; null when the root has no
    // bed laid out as the plug-in lays it out.
    static BedShading* install(osg::Group* modelRoot, const osg::Vec3& towardSun);

    // The texture and where it lies: texture coordinates are
    // ((x, y) + frame.xy) * frame.zw of the bed's own x and y. Shown.
    void setDrape(osg::Texture2D* texture, const osg::Vec4& frame);
    bool hasDrape() const { return _texture.valid(); }
    void setDrapeShown(bool shown);
    bool isDrapeShown() const;

    // A finer texture of part of the drape, in a frame of its own as the
    // drape's: taken instead of the drape's where it covers the bed, shown
    // and hidden with it. Null takes it away.
    void setDetail(osg::Texture2D* texture, const osg::Vec4& frame);
    bool hasDetail() const { return _detail.valid(); }

    // The texture units the drape and its detail are on (the normals have
    // NORMAL_UNIT).
    static const unsigned int DRAPE_UNIT = 1;
    static const unsigned int DETAIL_UNIT = 2;

private:
    // shaderNormals: the bed has no normals' buffer (a compact scene's), the
    // program works them out from the surface as drawn.
    BedShading(osg::StateSet* bedState, const osg::Vec3& towardSun, bool shaderNormals);

    osg::ref_ptr<osg::StateSet> _stateSet;
    osg::ref_ptr<osg::Uniform> _shown, _frame, _detailShown, _detailFrame;
    osg::ref_ptr<osg::Texture2D> _texture, _detail;
};

// The unit vector toward a sun at the azimuth (degrees clockwise from
// north, +y) and the altitude (degrees above the horizon), in the scene's
// x east, y north, z up.
osg::Vec3 getSunDirection(double azimuth, double altitude);

// The shading's share of the light: what the sun and the headlight add to
// the ambient light, full on a surface facing them.
const float SUN_SHARE = 0.7f;
const float HEADLIGHT_SHARE = 0.25f;
// The least light anything gets: a slope or a wall turned from the sun
// still shows its colour, however steep it is drawn.
const float SHADE_FLOOR = 0.45f;

// A fragment program of the viewer's, lit alike: the version line, the
// shares above as KRM_SUN_SHARE, KRM_HEADLIGHT_SHARE and KRM_SHADE, and
// krmShaded(colour, sun, head), the colour in the ambient light with so
// much of the sun's and the headlight's (0 to 1 each) and never darker
// than the floor; then the body. With shaderNormals, KRM_SHADER_NORMALS
// is defined too: the body works its normals out from the surface drawn.
std::string getShadingFragmentSource(const char* body, bool shaderNormals = false);

#endif
