// The comparison for the viewer's frame rate: a minimal OpenSceneGraph
// program that draws one step of a model as two plain geometries, the bed
// and the step's water, each with its triangles in the file's order, a
// normal per vertex and the library's fixed-function lighting. The points
// and the wet triangles are the plug-in's (loaded through the registry); the
// order is the file's volumes'. The camera is the viewpoint file's, as
// KRMViewer's --view puts it.
//
// Usage: benchBareDraw --view FILE --step N MODEL.krm   (N from 1)
#include "KRMSceneLayout.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Sequence>
#include <osgDB/ReadFile>
#include <osgUtil/SmoothingVisitor>
#include <osgViewer/Viewer>

#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // std::array compares element by element, which gives the order that the sort and the binary
    // search in inFileOrder rely on. Corner order counts: (0,1,2) and (1,2,0) are different
    // triangles.
    typedef std::array<unsigned int, 3> Triangle;

    bool readVolumes(const std::string& path, std::vector<Triangle>* volumes)
    {
        int ncid = 0, varid = 0, dims[2] = {0, 0};
        size_t n = 0, corners = 0;
        if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return false;
        // The chain stops at the first call that fails, so later calls do not use an id or
        // dimension that was not filled in. Cells with other than three corners are refused.
        bool read = nc_inq_varid(ncid, "volumes", &varid) == NC_NOERR &&
                    nc_inq_vardimid(ncid, varid, dims) == NC_NOERR && nc_inq_dimlen(ncid, dims[0], &n) == NC_NOERR &&
                    nc_inq_dimlen(ncid, dims[1], &corners) == NC_NOERR && corners == 3;
        // Empty after a failed inquiry; the read below is then skipped, and the file is closed on
        // both paths.
        std::vector<int> values(read ? 3 * n : 0);
        read = read && nc_get_var_int(ncid, varid, values.data()) == NC_NOERR;
        nc_close(ncid);
        for (size_t t = 0; read && t < n; ++t)
            volumes->push_back({static_cast<unsigned int>(values[3 * t]), static_cast<unsigned int>(values[3 * t + 1]),
                                static_cast<unsigned int>(values[3 * t + 2])});
        return read;
    }

    // The surface's triangles as the file orders them.
    std::vector<Triangle> inFileOrder(const osg::Geometry& geometry, const std::vector<Triangle>& volumes)
    {
        // Corners are fetched through index(), so indexed and plain primitive sets are treated
        // alike, three indices to a triangle.
        std::vector<Triangle> drawn;
        for (unsigned int p = 0; p < geometry.getNumPrimitiveSets(); ++p)
        {
            const osg::PrimitiveSet* set = geometry.getPrimitiveSet(p);
            for (unsigned int i = 0; i + 2 < set->getNumIndices(); i += 3)
                drawn.push_back({set->index(i), set->index(i + 1), set->index(i + 2)});
        }
        std::sort(drawn.begin(), drawn.end());
        std::vector<Triangle> ordered;
        // Walking the file's list, not the sorted one, is what restores the file's order. With
        // (0,1,2) and (4,5,6) drawn and the file listing (4,5,6), (1,2,3), (0,1,2), the result is
        // (4,5,6), (0,1,2). A drawn triangle that the file lacks in the same corner order is
        // dropped.
        for (const Triangle& t : volumes)
            if (std::binary_search(drawn.begin(), drawn.end(), t)) ordered.push_back(t);
        return ordered;
    }

    // Copies the vertices, so the result does not depend on the loaded scene. The returned
    // geometry has no owner yet; the caller must put it into a ref_ptr or a parent.
    osg::Geometry* plainGeometry(const osg::Geometry& from, const std::vector<Triangle>& volumes, const osg::Vec4& colour)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setUseDisplayList(false);
        geometry->setUseVertexBufferObjects(true);
        const osg::Vec3Array* vertices = dynamic_cast<const osg::Vec3Array*>(from.getVertexArray());
        geometry->setVertexArray(new osg::Vec3Array(*vertices));
        osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
        for (const Triangle& t : inFileOrder(from, volumes)) triangles->insert(triangles->end(), t.begin(), t.end());
        geometry->addPrimitiveSet(triangles.get());
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
        colours->push_back(colour);
        geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
        // Has to come after the vertices and triangles are in place, as the normals are computed
        // from them.
        osgUtil::SmoothingVisitor::smooth(*geometry);
        return geometry.release();
    }

    // Reads lines of a key and its numbers, ignoring others. The eye, centre and up lines are
    // required; without a perspective line *fovy keeps the caller's value.
    bool readView(const std::string& path, osg::Vec3d* eye, osg::Vec3d* centre, osg::Vec3d* up, double* fovy)
    {
        std::ifstream in(path.c_str());
        std::string line;
        // One bit per required vector: eye 1, centre 2, up 4. Only all three make 7, and a
        // repeated line sets its bit again without harm, the last one giving the value.
        int found = 0;
        while (std::getline(in, line))
        {
            std::istringstream words(line);
            std::string key;
            words >> key;
            osg::Vec3d v;
            if (key == "perspective" && words >> *fovy) continue;
            if (!(words >> v.x() >> v.y() >> v.z())) continue;
            if (key == "eye") *eye = v, found |= 1;
            if (key == "centre" || key == "center") *centre = v, found |= 2;
            if (key == "up") *up = v, found |= 4;
        }
        return found == 7;
    }

    // Gives null for a null node, a node that is no geode, an empty geode or a first drawable that
    // is no geometry, so main can test the result alone.
    osg::Geometry* firstGeometry(osg::Node* node)
    {
        osg::Geode* geode = node ? node->asGeode() : 0;
        return geode && geode->getNumDrawables() ? geode->getDrawable(0)->asGeometry() : 0;
    }
}

int main(int argc, char** argv)
{
    std::string view, model;
    unsigned int step = 1;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // An option without its value falls through to the last branch and is taken as the model;
        // of several model names the last counts.
        if (arg == "--view" && i + 1 < argc) view = argv[++i];
        else if (arg == "--step" && i + 1 < argc) step = static_cast<unsigned int>(std::atoi(argv[++i]));
        else model = arg;
    }
    osg::Vec3d eye, centre, up(0, 0, 1);
    double fovy = 30.0;
    if (model.empty() || step == 0 || !readView(view, &eye, &centre, &up, &fovy))
    {
        std::cerr << "Usage: " << argv[0] << " --view FILE --step N MODEL.krm" << std::endl;
        return 2;
    }
    std::vector<Triangle> volumes;
    osg::ref_ptr<osg::Node> loaded = osgDB::readRefNodeFile(model);
    osg::Group* root = loaded.valid() ? loaded->asGroup() : 0;
    osg::Sequence* sequence = root ? KRMScene::getSequence(root) : 0;
    osg::Geometry* bed = root ? firstGeometry(KRMScene::getBedGeode(root)) : 0;
    // Steps count from 1 on the command line and from 0 in the sequence: --step 1 is child 0. A
    // step past the last child leaves water null and ends in the message below.
    osg::Geometry* water = sequence && step <= sequence->getNumChildren() ? firstGeometry(sequence->getChild(step - 1)) : 0;
    if (!bed || !water || !readVolumes(model, &volumes))
    {
        std::cerr << argv[0] << ": cannot read step " << step << " of " << model << std::endl;
        return 1;
    }

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(plainGeometry(*bed, volumes, osg::Vec4(145 / 255.0f, 122 / 255.0f, 59 / 255.0f, 1.0f)));
    geode->addDrawable(plainGeometry(*water, volumes, osg::Vec4(0.0f, 0.0f, 1.0f, 1.0f)));
    // Frees the plug-in's scene, so that only the two plain geometries are held while drawing. The
    // pointers root, sequence, bed and water must not be used from here on.
    loaded = 0;

    osgViewer::Viewer viewer;
    viewer.setSceneData(geode.get());
    viewer.setUpViewInWindow(0, 0, 1280, 1024);
    viewer.realize();
    osg::Camera* camera = viewer.getCamera();
    // Read after realize(), when the window and its viewport exist; a window of 1280 by 1024 gives
    // an aspect ratio of 1.25.
    const osg::Viewport* viewport = camera->getViewport();
    camera->setProjectionMatrixAsPerspective(fovy, viewport->width() / viewport->height(), 1.0, 10000.0);
    // The loop below calls frame() itself because run() would install a trackball manipulator when
    // there is none, and that would replace this view.
    camera->setViewMatrixAsLookAt(eye, centre, up);
    while (!viewer.done()) viewer.frame();
    return 0;
}
