/*
 * Builds the geometry of a bed or water surface and the shaders that light it with one flat normal
 * per triangle. createSurfaceGeometry puts the normals in a buffer texture on the geometry's own
 * state set; addSurfaceShading puts the program on a state set above, so that one program serves
 * many geometries. The two meet at SURFACE_NORMAL_UNIT, and a geometry drawn without the program
 * is not lit by these normals.
 */
#include "KRMSurfaceGeometry.h"

#include <osg/Program>
#include <osg/Shader>
#include <osg/Texture>
#include <osg/TextureBuffer>
#include <osg/Uniform>

namespace
{
    // Passes the position on in eye space, where light 0's position and the transformed normal
    // also are, so the fragment shader can subtract them directly.
    const char* vertexSource =
        "#version 150 compatibility\n"
        "out vec3 eyePosition;\n"
        "void main()\n"
        "{\n"
        "    eyePosition = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
        "    gl_FrontColor = gl_Color;\n"
        "    gl_Position = ftransform();\n"
        "}\n";

    // One-sided lighting by light 0 with the colour as ambient and diffuse
    // material, as the fixed-function pipeline lights a coloured geometry.
    const char* fragmentSource =
        "#version 150 compatibility\n"
        "uniform samplerBuffer krmNormals;\n"
        "in vec3 eyePosition;\n"
        "void main()\n"
        "{\n"
        "    vec3 normal = gl_NormalMatrix * texelFetch(krmNormals, gl_PrimitiveID).xyz;\n"
        "    vec4 light = gl_LightSource[0].position;\n"
        "    vec3 toLight = light.w == 0.0 ? light.xyz : light.xyz - eyePosition;\n"
        "    float diffuse = 0.0;\n"
        "    if (length(normal) > 0.0 && length(toLight) > 0.0)\n"
        "        diffuse = max(dot(normalize(normal), normalize(toLight)), 0.0);\n"
        "    vec3 lit = gl_LightModel.ambient.rgb + gl_LightSource[0].ambient.rgb\n"
        "             + gl_LightSource[0].diffuse.rgb * diffuse;\n"
        "    gl_FragColor = vec4(gl_Color.rgb * lit, gl_Color.a);\n"
        "}\n";
}

osg::Geometry* createSurfaceGeometry(osg::Vec3Array* vertices, osg::UIntArray* indices, unsigned int numIndices,
                                     osg::Vec3Array* normals, const osg::Vec4ub& colour)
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

    // One texel per triangle, fetched by gl_PrimitiveID, so triangles can share points and still
    // be flat. Normals must keep the order of the triangles: indices 6 to 8 form triangle 2 and
    // read texel 2. A second primitive set would start again at texel 0.
    osg::ref_ptr<osg::TextureBuffer> normalTexture = new osg::TextureBuffer;
    normalTexture->setInternalFormat(GL_RGB32F_ARB);
    normalTexture->setTextureWidth(normals->getNumElements());
    normalTexture->setBufferData(normals);
    geometry->getOrCreateStateSet()->setTextureAttribute(SURFACE_NORMAL_UNIT, normalTexture.get());

    osg::ref_ptr<osg::Vec4ubArray> colours = new osg::Vec4ubArray;
    colours->push_back(colour);
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);

    // Handed out without a reference: the caller must take one.
    return geometry.release();
}

void addSurfaceShading(osg::StateSet* stateSet)
{
    osg::ref_ptr<osg::Program> program = new osg::Program;
    program->setName("KRMSurface");
    program->addShader(new osg::Shader(osg::Shader::VERTEX, vertexSource));
    program->addShader(new osg::Shader(osg::Shader::FRAGMENT, fragmentSource));
    stateSet->setAttributeAndModes(program.get());
    // The sampler holds the unit number, not the texture, so each geometry below brings its own
    // normals.
    stateSet->addUniform(new osg::Uniform("krmNormals", static_cast<int>(SURFACE_NORMAL_UNIT)));
}
