// The bytes of a model's scene as the plug-in builds it with the options
// given, through the registry: the whole scene, the bed, what the steps
// share, and all steps. Usage: sceneMemory MODEL [OPTIONS]
// Prints "name value" lines.
#include "KRMSceneLayout.h"
#include "SceneBytes.h"

#include <osgDB/ReadFile>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "Usage: %s MODEL [OPTIONS]\n", argv[0]);
        return 2;
    }
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(argc > 2 ? argv[2] : "");
    osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(argv[1], options.get());
    osg::Sequence* sequence = KRMScene::getSequence(root.get());
    if (!sequence)
    {
        std::fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[1]);
        return 1;
    }
    const SceneBytes scene = describeScene(*root);
    size_t steps = 0, triangles = 0, draws = 0, mostDraws = 0;
    for (const SurfaceBytes& step : scene.steps)
    {
        steps += step.bytes;
        triangles += step.triangles;
        draws += step.draws;
        mostDraws = std::max(mostDraws, step.draws);
    }
    std::printf("points %zu\n", scene.bed.points);
    std::printf("steps %zu\n", scene.steps.size());
    std::printf("scene_bytes %zu\n", scene.total);
    std::printf("bed_bytes %zu\n", scene.bed.bytes);
    std::printf("shared_by_steps_bytes %zu\n", scene.sharedBySteps);
    std::printf("steps_bytes %zu\n", steps);
    std::printf("triangles %zu\n", triangles);
    std::printf("step_draws %zu\n", draws);
    std::printf("most_step_draws %zu\n", mostDraws);
    return 0;
}
