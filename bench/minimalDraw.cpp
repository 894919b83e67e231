// The plain OpenSceneGraph program the viewer's drawing is measured
// against: a model's bed and one step's water, each one geometry of
// vertices, triangles and a normal per vertex under the library's own
// lighting, in an osgViewer window seen from where KRMViewer's home view
// looks. Usage: minimalDraw [--step N] MODEL (N counted from 1, as the
// viewer's --step; default 1). It reads the model through the project's
// reader, not the plug-in, so that nothing of the scene's layout is drawn.
#include "HomeView.h"
#include "KRMReader.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osgGA/TrackballManipulator>
#include <osgViewer/Viewer>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    // Every point's normal: the sum of its triangles' area-weighted normals.
    osg::Vec3Array* pointNormals(const osg::Vec3Array& vertices, const osg::UIntArray& indices, unsigned int count)
    {
        osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array(vertices.size());
        for (unsigned int i = 0; i + 2 < count; i += 3)
        {
            const GLuint a = indices[i], b = indices[i + 1], c = indices[i + 2];
            const osg::Vec3 n = (vertices[b] - vertices[a]) ^ (vertices[c] - vertices[a]);
            (*normals)[a] += n;
            (*normals)[b] += n;
            (*normals)[c] += n;
        }
        for (osg::Vec3& n : *normals) n.normalize();
        return normals.release();
    }

    osg::Geometry* plainGeometry(osg::Vec3Array* vertices, osg::UIntArray* indices, unsigned int count,
                                 const osg::Vec4& colour)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setUseDisplayList(false);
        geometry->setUseVertexBufferObjects(true);
        geometry->setVertexArray(vertices);
        geometry->setNormalArray(pointNormals(*vertices, *indices, count), osg::Array::BIND_PER_VERTEX);
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
        colours->push_back(colour);
        geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
        geometry->addPrimitiveSet(new osg::DrawElementsUInt(GL_TRIANGLES, indices->begin(), indices->begin() + count));
        return geometry.release();
    }
}

int main(int argc, char** argv)
{
    osg::ArgumentParser arguments(&argc, argv);
    unsigned int step = 1;
    std::string text;
    if (arguments.read("--step", text)) step = static_cast<unsigned int>(std::strtoul(text.c_str(), 0, 10));
    if (arguments.argc() < 2 || step == 0)
    {
        std::fprintf(stderr, "Usage: %s [--step N] MODEL\n", argv[0]);
        return 2;
    }
    const std::string path = arguments[arguments.argc() - 1];
    osgViewer::Viewer viewer(arguments);

    KRMReader reader(path);
    if (!reader.isValid() || step > reader.getNumberOfStoredTimesteps())
    {
        std::fprintf(stderr, "%s: cannot read step %u of %s\n", argv[0], step, path.c_str());
        return 1;
    }
    osg::ref_ptr<osg::Vec3Array> bedVertices = reader.getBedslopeVertexArray();
    osg::ref_ptr<osg::UIntArray> bedIndices = reader.getBedslopeIndexArray();
    osg::ref_ptr<osg::Vec3Array> waterVertices = reader.getStageVertexArray(step - 1);
    osg::ref_ptr<osg::UIntArray> waterIndices = reader.getStageIndexArray();
    osg::ref_ptr<osg::Vec3Array> unused = reader.getStageNormalArray();

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(plainGeometry(bedVertices.get(), bedIndices.get(), bedIndices->size(),
                                     osg::Vec4(145 / 255.0f, 122 / 255.0f, 59 / 255.0f, 1.0f)));
    geode->addDrawable(plainGeometry(waterVertices.get(), waterIndices.get(), waterIndices->size(),
                                     osg::Vec4(0.0f, 0.0f, 1.0f, 1.0f)));
    viewer.setSceneData(geode.get());
    viewer.setCameraManipulator(new osgGA::TrackballManipulator);
    viewer.realize();
    if (!viewer.isRealized()) return 1;
    osg::BoundingBox box;
    for (unsigned int i = 0; i < geode->getNumDrawables(); ++i) box.expandBy(geode->getDrawable(i)->getBoundingBox());
    setObliqueHome(viewer.getCameraManipulator(), box, viewer.getCamera());
    viewer.home();
    return viewer.run();
}
