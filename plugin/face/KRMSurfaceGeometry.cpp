#include "KRMSurfaceGeometry.h"
#include "KRMDepthColouring.h"
#include "KRMSceneLayout.h"

#include <osg/Program>
#include <osg/Shader>
#include <osg/Texture>
#include <osg/TextureBuffer>
#include <osg/Uniform>

#include <sstream>
#include <string>

namespace
{
    // Heights are scaled by krmZScale about krmZBase (vertical
    // exaggeration); the depth is taken before, in the model's own metres.
    // Without the bed-height attribute (the bed itself) krmBed reads 0.
    // A compact surface's vertex holds x and y only: its height is the
    // stage attribute.
    const char* vertexBody =
        "uniform float krmZScale = 1.0;\n"
        "uniform float krmZBase = 0.0;\n"
        "in float krmBed;\n"
        "#ifndef KRM_NO_MAP_VALUE\n"
        "in vec3 krmValue;\n"
        "out vec3 krmMapValue;\n"
        "#endif\n"
        "out vec3 eyePosition;\n"
        "out float krmDepth;\n"
        "void main()\n"
        "{\n"
        "    vec4 vertex = gl_Vertex;\n"
        "#ifdef KRM_STAGE\n"
        "    vertex.z = krmStage;\n"
        "#endif\n"
        "    krmDepth = vertex.z - krmBed;\n"
        "#ifndef KRM_NO_MAP_VALUE\n"
        "    krmMapValue = krmValue;\n"
        "#endif\n"
        "    if (krmZScale != 1.0) vertex.z = krmZBase + (vertex.z - krmZBase) * krmZScale;\n"
        "    eyePosition = (gl_ModelViewMatrix * vertex).xyz;\n"
        "    gl_FrontColor = gl_Color;\n"
        "    gl_Position = gl_ModelViewProjectionMatrix * vertex;\n"
        "}\n";

    // One-sided lighting by light 0 with the colour as ambient and diffuse
    // material, as the fixed-function pipeline lights a coloured geometry;
    // the plain colour when krmLighting is off. The colour is the geometry's,
    // or the depth's on the ramp from krmMinDepth (krmDepthMode 1) or by band
    // (2), or a map's value on the ramp (3, KRMSceneLayout.h), with as many
    // colours as the ramp's table and up to DEPTH_BANDS_MAX band limits.
    // Water shallower than krmMinDepth, when it is above 0, is not drawn. The
    // bed is never coloured by depth: its program is told so in its source.
    const char* fragmentBody =
        "uniform samplerBuffer krmNormals;\n"
        "uniform float krmZScale = 1.0;\n"
        "uniform bool krmLighting = true;\n"
        "uniform int krmDepthMode = 0;\n"
        "uniform float krmDepthRange = 1.0;\n"
        "uniform vec3 krmDepthColours[KRM_RAMP_COLOURS];\n"
        "uniform float krmDepthBands[KRM_BAND_LIMITS];\n"
        "uniform int krmDepthBandCount = 4;\n"
        "uniform float krmMinDepth = 0.0;\n"
        "uniform vec2 krmValueRange = vec2(0.0, 1.0);\n"
        "in vec3 eyePosition;\n"
        "in float krmDepth;\n"
        "#ifndef KRM_NO_MAP_VALUE\n"
        "in vec3 krmMapValue;\n"
        "#endif\n"
        "vec3 rampColour(float f)\n"
        "{\n"
        "    float x = clamp(f, 0.0, 1.0) * float(KRM_RAMP_COLOURS - 1);\n"
        "    int i = int(min(floor(x), float(KRM_RAMP_COLOURS - 2)));\n"
        "    return mix(krmDepthColours[i], krmDepthColours[i + 1], x - float(i));\n"
        "}\n"
        "void main()\n"
        "{\n"
        "    vec4 colour = gl_Color;\n"
        "    float depth = max(krmDepth, 0.0);\n"
        "    if (krmWater && krmMinDepth > 0.0 && depth < krmMinDepth) discard;\n"
        "    if (krmWater && krmDepthMode == 1)\n"
        "        colour.rgb = rampColour((depth - krmMinDepth) / max(krmDepthRange - krmMinDepth, 1e-6));\n"
        "    else if (krmWater && krmDepthMode == 2)\n"
        "    {\n"
        "        int count = clamp(krmDepthBandCount, 1, KRM_BAND_LIMITS);\n"
        "        int band = 0;\n"
        "        for (int b = 0; b < count; ++b)\n"
        "            if (depth >= krmDepthBands[b]) band = b + 1;\n"
        "        colour.rgb = rampColour(float(band) / float(count));\n"
        "    }\n"
        "#ifndef KRM_NO_MAP_VALUE\n"
        "    else if (krmWater && krmDepthMode == 3)\n"
        "    {\n"
        "        if (!(krmMapValue.z > 0.0 && krmMapValue.y > 0.0)) discard;\n"
        "        float span = krmValueRange.y - krmValueRange.x;\n"
        "        float value = krmMapValue.x / krmMapValue.y - krmValueRange.x;\n"
        "        colour.rgb = rampColour(span > 0.0 ? value / span : 0.0);\n"
        "    }\n"
        "#endif\n"
        "    if (!krmLighting)\n"
        "    {\n"
        "        gl_FragColor = colour;\n"
        "        return;\n"
        "    }\n"
        "#ifdef KRM_SHADER_NORMALS\n"
        // The triangle's plane as drawn, heights scaled: the normal of its
        // counter-clockwise side, as the buffer's normals are.
        "    vec3 normal = cross(dFdx(eyePosition), dFdy(eyePosition));\n"
        "    if (!gl_FrontFacing) normal = -normal;\n"
        "#else\n"
        "    vec3 modelNormal = texelFetch(krmNormals, gl_PrimitiveID).xyz;\n"
        "    if (krmZScale != 1.0) modelNormal.z /= krmZScale;\n"
        "    vec3 normal = gl_NormalMatrix * modelNormal;\n"
        "#endif\n"
        "    vec4 light = gl_LightSource[0].position;\n"
        "    vec3 toLight = light.w == 0.0 ? light.xyz : light.xyz - eyePosition;\n"
        "    float diffuse = 0.0;\n"
        "    if (length(normal) > 0.0 && length(toLight) > 0.0)\n"
        "        diffuse = max(dot(normalize(normal), normalize(toLight)), 0.0);\n"
        "    vec3 lit = gl_LightModel.ambient.rgb + gl_LightSource[0].ambient.rgb\n"
        "             + gl_LightSource[0].diffuse.rgb * diffuse;\n"
        "    gl_FragColor = vec4(colour.rgb * lit, colour.a);\n"
        "}\n";

    // A compact scene's surfaces: the water's height from its stage
    // attribute, the normals from the shader, and neither carries a map's
    // value (a map is drawn by the other program).
    std::string vertexSource(bool compact, bool water)
    {
        std::ostringstream source;
        source << "#version 150 compatibility\n";
        if (compact) source << "#define KRM_NO_MAP_VALUE 1\n";
        if (compact && water) source << "#define KRM_STAGE 1\n" << "in float " << KRMScene::STAGE_NAME << ";\n";
        source << vertexBody;
        return source.str();
    }

    // The fragment shader with the sizes of the colour tables.
    std::string fragmentSource(bool water, bool compact = false)
    {
        std::ostringstream source;
        source << "#version 150 compatibility\n";
        if (compact) source << "#define KRM_NO_MAP_VALUE 1\n#define KRM_SHADER_NORMALS 1\n";
        source << "#define KRM_RAMP_COLOURS " << DEPTH_RAMP_COLOURS << "\n"
               << "#define KRM_BAND_LIMITS " << KRMScene::DEPTH_BANDS_MAX << "\n"
               << "const bool krmWater = " << (water ? "true" : "false") << ";\n"
               << fragmentBody;
        return source.str();
    }
}

osg::Geometry* createSurfaceGeometry(osg::Vec3Array* vertices, osg::UIntArray* indices, unsigned int numIndices,
                                     osg::Vec3Array* normals, const osg::Vec4ub& colour, osg::FloatArray* bedHeights)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    geometry->setVertexArray(vertices);

    // The reader's index array moves into the primitive set without a copy;
    // the emptied array is released with the last reference here.
    osg::ref_ptr<osg::UIntArray> indexArray = indices;
    osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
    triangles->swap(*indexArray);
    triangles->resize(numIndices);   // a no-op but for an index array shorter than its count
    geometry->addPrimitiveSet(triangles.get());

    if (normals)
    {
        osg::ref_ptr<osg::TextureBuffer> normalTexture = new osg::TextureBuffer;
        normalTexture->setInternalFormat(GL_RGB32F_ARB);
        normalTexture->setTextureWidth(normals->getNumElements());
        normalTexture->setBufferData(normals);
        geometry->getOrCreateStateSet()->setTextureAttribute(SURFACE_NORMAL_UNIT, normalTexture.get());
    }

    osg::ref_ptr<osg::Vec4ubArray> colours = new osg::Vec4ubArray;
    colours->push_back(colour);
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);

    if (bedHeights) geometry->setVertexAttribArray(BED_HEIGHT_ATTRIBUTE, bedHeights);

    return geometry.release();
}

void addSurfaceShading(osg::StateSet* stateSet, SurfaceKind kind)
{
    // A program keeps the values its uniforms were last given, and a tool
    // that shares equal state (osgconv's optimiser) would give the bed and
    // the water one program: the bed would then be drawn with the water's
    // depth colours. Their sources differ, so they never become one.
    const bool water = kind == WATER_SURFACE;
    osg::ref_ptr<osg::Program> program = new osg::Program;
    program->setName(water ? "KRMWaterSurface" : "KRMBedSurface");
    program->addShader(new osg::Shader(osg::Shader::VERTEX, vertexSource(false, water)));
    program->addShader(new osg::Shader(osg::Shader::FRAGMENT, fragmentSource(water)));
    program->addBindAttribLocation("krmBed", BED_HEIGHT_ATTRIBUTE);
    program->addBindAttribLocation(KRMScene::VALUE_NAME, KRMScene::VALUE_ATTRIBUTE);
    stateSet->setAttributeAndModes(program.get());
    stateSet->addUniform(new osg::Uniform("krmNormals", static_cast<int>(SURFACE_NORMAL_UNIT)));
}

void addCompactShading(osg::StateSet* stateSet, SurfaceKind kind)
{
    const bool water = kind == WATER_SURFACE;
    osg::ref_ptr<osg::Program> program = new osg::Program;
    program->setName(water ? "KRMCompactWaterSurface" : "KRMCompactBedSurface");
    program->addShader(new osg::Shader(osg::Shader::VERTEX, vertexSource(true, water)));
    program->addShader(new osg::Shader(osg::Shader::FRAGMENT, fragmentSource(water, true)));
    program->addBindAttribLocation("krmBed", BED_HEIGHT_ATTRIBUTE);
    if (water) program->addBindAttribLocation(KRMScene::STAGE_NAME, KRMScene::STAGE_ATTRIBUTE);
    stateSet->setAttributeAndModes(program.get());
}
