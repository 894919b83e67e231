/*
 * Gives the bed a shader program that lights it by a sun and a headlight and lays pictures over
 * its colours. install finds the bed's geode, and the constructor puts the program and its
 * uniforms on that geode's state set. From then on setDrape, setDetail and setDrapeShown work by
 * changing textures and uniforms there, with no new program. The uniforms' names and the texture
 * units tie the C++ side to the shader text, so both must change together.
 */
#include "BedShading.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"

#include <osg/Program>
#include <osg/Shader>

#include <cmath>
#include <sstream>
#include <string>

namespace
{
    // The plug-in's bed vertex shader's scaling, and the bed's own x and y
    // for the drape.
    const char* vertexSource =
        "#version 150 compatibility\n"
        "uniform float krmZScale = 1.0;\n"
        "uniform float krmZBase = 0.0;\n"
        "out vec3 eyePosition;\n"
        "out vec3 krmScaledPosition;\n"
        "out vec2 krmPlace;\n"
        "void main()\n"
        "{\n"
        "    vec4 vertex = gl_Vertex;\n"
        "    krmPlace = vertex.xy;\n"
        "    if (krmZScale != 1.0) vertex.z = krmZBase + (vertex.z - krmZBase) * krmZScale;\n"
        "    krmScaledPosition = vertex.xyz;\n"
        "    eyePosition = (gl_ModelViewMatrix * vertex).xyz;\n"
        "    gl_FrontColor = gl_Color;\n"
        "    gl_Position = gl_ModelViewProjectionMatrix * vertex;\n"
        "}\n";

    // The triangle's normal as the plug-in's program reads it, scaled with
    // the heights; the sun's light is taken in the scene's frame (it stays
    // over the place as the camera moves), the headlight's in the eye's.
    // A drape texel's alpha says how much of it covers the bed (none
    // outside the picture, or at its nodata). Within the detail's frame its
    // finer texel is taken instead of the base's. A bed without a buffer of
    // normals (a compact scene's) has its triangle's plane as drawn, the
    // normal of its counter-clockwise side, as the buffer's are.
    const char* fragmentBody =
        "uniform samplerBuffer krmNormals;\n"
        "uniform float krmZScale = 1.0;\n"
        "uniform bool krmLighting = true;\n"
        "uniform vec3 krmSun;\n"
        "uniform bool krmDrapeShown = false;\n"
        "uniform sampler2D krmDrape;\n"
        "uniform vec4 krmDrapeFrame;\n"
        "uniform bool krmDetailShown = false;\n"
        "uniform sampler2D krmDetail;\n"
        "uniform vec4 krmDetailFrame;\n"
        "in vec3 eyePosition;\n"
        "in vec3 krmScaledPosition;\n"
        "in vec2 krmPlace;\n"
        "void main()\n"
        "{\n"
        "    vec4 colour = gl_Color;\n"
        "    if (krmDrapeShown)\n"
        "    {\n"
        "        vec2 st = (krmPlace + krmDrapeFrame.xy) * krmDrapeFrame.zw;\n"
        "        vec2 dt = (krmPlace + krmDetailFrame.xy) * krmDetailFrame.zw;\n"
        "        if (krmDetailShown && dt.x >= 0.0 && dt.x <= 1.0 && dt.y >= 0.0 && dt.y <= 1.0)\n"
        "        {\n"
        "            vec4 texel = texture(krmDetail, dt);\n"
        "            colour.rgb = mix(colour.rgb, texel.rgb, texel.a);\n"
        "        }\n"
        "        else if (st.x >= 0.0 && st.x <= 1.0 && st.y >= 0.0 && st.y <= 1.0)\n"
        "        {\n"
        "            vec4 texel = texture(krmDrape, st);\n"
        "            colour.rgb = mix(colour.rgb, texel.rgb, texel.a);\n"
        "        }\n"
        "    }\n"
        "    if (!krmLighting)\n"
        "    {\n"
        "        gl_FragColor = colour;\n"
        "        return;\n"
        "    }\n"
        "#ifdef KRM_SHADER_NORMALS\n"
        "    vec3 modelNormal = cross(dFdx(krmScaledPosition), dFdy(krmScaledPosition));\n"
        "    if (!gl_FrontFacing) modelNormal = -modelNormal;\n"
        "#else\n"
        "    vec3 modelNormal = texelFetch(krmNormals, gl_PrimitiveID).xyz;\n"
        "    if (krmZScale != 1.0) modelNormal.z /= krmZScale;\n"
        "#endif\n"
        "    float sun = 0.0, head = 0.0;\n"
        "    if (length(modelNormal) > 0.0)\n"
        "    {\n"
        "        sun = max(dot(normalize(modelNormal), normalize(krmSun)), 0.0);\n"
        "        vec3 normal = gl_NormalMatrix * modelNormal;\n"
        "        vec4 light = gl_LightSource[0].position;\n"
        "        vec3 toLight = light.w == 0.0 ? light.xyz : light.xyz - eyePosition;\n"
        "        if (length(normal) > 0.0 && length(toLight) > 0.0)\n"
        "            head = max(dot(normalize(normal), normalize(toLight)), 0.0);\n"
        "    }\n"
        "    gl_FragColor = krmShaded(colour, sun, head);\n"
        "}\n";
}

// Puts a fragment shader together in the order GLSL needs: the version first, then the defines,
// then krmShaded, which the body may call because it is declared above it. The body must therefore
// bring no version line of its own. shaderNormals is settled when the shader compiles, through the
// define that the body tests.
std::string getShadingFragmentSource(const char* body, bool shaderNormals)
{
    std::ostringstream source;
    source << "#version 150 compatibility\n";
    if (shaderNormals) source << "#define KRM_SHADER_NORMALS 1\n";
    // The lights are summed and held between SHADE_FLOOR and 1: a face turned away from both keeps
    // at least that share of its colour, and none gets brighter than its colour. Alpha passes
    // through unchanged.
    source << "#define KRM_SUN_SHARE " << SUN_SHARE << "\n"
           << "#define KRM_HEADLIGHT_SHARE " << HEADLIGHT_SHARE << "\n"
           << "#define KRM_SHADE " << SHADE_FLOOR << "\n"
           << "vec4 krmShaded(vec4 colour, float sun, float head)\n"
           << "{\n"
           << "    vec3 lit = gl_LightModel.ambient.rgb + gl_LightSource[0].ambient.rgb + vec3(KRM_SUN_SHARE * sun)\n"
           << "             + gl_LightSource[0].diffuse.rgb * (KRM_HEADLIGHT_SHARE * head);\n"
           << "    return vec4(colour.rgb * clamp(lit, vec3(KRM_SHADE), vec3(1.0)), colour.a);\n"
           << "}\n"
           << body;
    return source.str();
}

// A unit vector toward the sun, from degrees: azimuth runs clockwise from +y, altitude up from the
// horizon. Azimuth 90 at altitude 0 gives (1, 0, 0), azimuth 180 at altitude 45 about (0, -0.71,
// 0.71).
osg::Vec3 getSunDirection(double azimuth, double altitude)
{
    const double a = osg::DegreesToRadians(azimuth), h = osg::DegreesToRadians(altitude);
    return osg::Vec3(static_cast<float>(std::sin(a) * std::cos(h)), static_cast<float>(std::cos(a) * std::cos(h)),
                     static_cast<float>(std::sin(h)));
}

BedShading::BedShading(osg::StateSet* bedState, const osg::Vec3& towardSun, bool shaderNormals):
    _stateSet(bedState),
    _shown(new osg::Uniform("krmDrapeShown", false)),
    _frame(new osg::Uniform("krmDrapeFrame", osg::Vec4(0.0f, 0.0f, 1.0f, 1.0f))),
    _detailShown(new osg::Uniform("krmDetailShown", false)),
    _detailFrame(new osg::Uniform("krmDetailFrame", osg::Vec4(0.0f, 0.0f, 1.0f, 1.0f)))
{
    osg::ref_ptr<osg::Program> program = new osg::Program;
    program->setName("KRMViewerBed");
    program->addShader(new osg::Shader(osg::Shader::VERTEX, vertexSource));
    program->addShader(new osg::Shader(osg::Shader::FRAGMENT, getShadingFragmentSource(fragmentBody, shaderNormals)));
    // Set between frames while drawing may still go on.
    _stateSet->setDataVariance(osg::Object::DYNAMIC);
    _shown->setDataVariance(osg::Object::DYNAMIC);
    _frame->setDataVariance(osg::Object::DYNAMIC);
    _detailShown->setDataVariance(osg::Object::DYNAMIC);
    _detailFrame->setDataVariance(osg::Object::DYNAMIC);
    // A state set holds one program, so this takes the place of any the bed's had. krmNormals,
    // krmZScale, krmZBase and krmLighting are not set in this class: the program takes them by
    // name from the scene's state, and the last three have defaults in the shader.
    _stateSet->setAttributeAndModes(program.get());
    _stateSet->addUniform(new osg::Uniform("krmSun", towardSun));
    // A sampler's value is the number of its texture unit, so it must be the unit that setDrape
    // binds the picture to.
    _stateSet->addUniform(new osg::Uniform("krmDrape", static_cast<int>(DRAPE_UNIT)));
    _stateSet->addUniform(_shown.get());
    _stateSet->addUniform(_frame.get());
    _stateSet->addUniform(new osg::Uniform("krmDetail", static_cast<int>(DETAIL_UNIT)));
    _stateSet->addUniform(_detailShown.get());
    _stateSet->addUniform(_detailFrame.get());
}

BedShading* BedShading::install(osg::Group* modelRoot, const osg::Vec3& towardSun)
{
    osg::Geode* bed = KRMScene::getBedGeode(modelRoot);
    // A root without a bed gives null, and nothing in the scene is changed.
    if (!bed) return 0;
    // A compact scene's bed carries no normals.
    return new BedShading(bed->getOrCreateStateSet(), towardSun, isCompactScene(KRMScene::getSequence(modelRoot)));
}

// The frame is an offset and then a scale: the shader takes (place + xy) * zw and draws the
// picture where both results lie from 0 to 1. A picture 50 wide and 25 high with its corner at
// (100, 200) has the frame (-100, -200, 0.02, 0.04), and x = 125 falls at 0.5, its middle.
void BedShading::setDrape(osg::Texture2D* texture, const osg::Vec4& frame)
{
    _texture = texture;
    _stateSet->setTextureAttribute(DRAPE_UNIT, texture);
    _frame->set(frame);
    // Comes after _texture is set, which setDrapeShown tests. A new picture is shown at once, even
    // if the one before was hidden; null hides the drape.
    setDrapeShown(texture != 0);
}

// Null takes the detail away. The old texture is needed to remove it from its unit, so _detail is
// replaced only afterwards. The shader looks at the detail only while the drape is shown, so
// hiding the drape hides both.
void BedShading::setDetail(osg::Texture2D* texture, const osg::Vec4& frame)
{
    if (texture) _stateSet->setTextureAttribute(DETAIL_UNIT, texture);
    else if (_detail.valid()) _stateSet->removeTextureAttribute(DETAIL_UNIT, _detail.get());
    _detail = texture;
    _detailFrame->set(frame);
    _detailShown->set(texture != 0);
}

void BedShading::setDrapeShown(bool shown)
{
    // Without a texture the drape stays off whatever is asked, so the shader does not sample an
    // empty unit.
    _shown->set(shown && _texture.valid());
}

// Read back from the uniform, so it tells what the shader is given: false after
// setDrapeShown(true) with no drape set.
bool BedShading::isDrapeShown() const
{
    bool shown = false;
    _shown->get(shown);
    return shown;
}
