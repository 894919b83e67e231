// Writes small models for window tests: a bed rising in y and a sheet of
// water running down its lower part, longer in each of three steps. The
// water follows the slope, so a horizontal view sees it too. With --paged N,
// writes N such models and paged.osgt, a scene that pages them all in at
// once through the library's database pager. With --clockwise, the
// triangles' corners run the other way round (the last two swapped).
#include "TestSupport.h"

#include <osg/Group>
#include <osg/PagedLOD>
#include <osgDB/WriteFile>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace
{
    bool writeModel(const std::string& path, float rise, bool clockwise = false)
    {
        const int n = 20;
        std::vector<std::vector<float> > stages;
        for (int t = 0; t < 3; ++t)
        {
            std::vector<float> row;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) row.push_back(0.5f * j + (j < 8 + 2 * t ? rise : 0.0f));
            stages.push_back(row);
        }
        KRMModel model = gridModel(n, n, 0.5f, stages);
        for (size_t v = 0; clockwise && 3 * v < model.volumes.size(); ++v)
            std::swap(model.volumes[3 * v + 1], model.volumes[3 * v + 2]);
        std::string error;
        if (writeKRMModel(path, model, KRMLayout(), &error)) return true;
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }

    bool writePagedScene(const std::string& dir, int count)
    {
        osg::ref_ptr<osg::Group> root = new osg::Group;
        for (int k = 0; k < count; ++k)
        {
            std::string name = "model" + std::to_string(k) + ".krm";
            if (!writeModel(dir + "/" + name, 1.0f + 0.01f * k)) return false;
            osg::ref_ptr<osg::PagedLOD> paged = new osg::PagedLOD;
            paged->setCenterMode(osg::LOD::USER_DEFINED_CENTER);
            paged->setCenter(osg::Vec3(9.5f, 9.5f, 5.0f));
            paged->setRadius(15.0f);
            paged->setFileName(0, name);
            paged->setRange(0, 0.0f, 1e30f);
            root->addChild(paged.get());
        }
        return osgDB::writeNodeFile(*root, dir + "/paged.osgt");
    }
}

int main(int argc, char** argv)
{
    const char* usage = "usage: %s [--clockwise] output.krm | --paged N directory\n";
    for (int a = 1; a < argc; ++a)
        if (std::string(argv[a]) == "-h" || std::string(argv[a]) == "--help")
        {
            std::printf(usage, argv[0]);
            return 0;
        }
    if (argc == 4 && std::string(argv[1]) == "--paged") return writePagedScene(argv[3], std::atoi(argv[2])) ? 0 : 1;
    if (argc == 3 && std::string(argv[1]) == "--clockwise") return writeModel(argv[2], 1.0f, true) ? 0 : 1;
    if (argc != 2)
    {
        std::fprintf(stderr, usage, argv[0]);
        return 1;
    }
    return writeModel(argv[1], 1.0f) ? 0 : 1;
}
