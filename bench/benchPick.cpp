// Measures a pick as the window makes one: the ray from a point of the view
// through the bed and the step shown, then the probe of the point met,
// through the viewer's own picker on a model loaded through the registry.
// The camera looks down on the whole model; every pick is at another random
// point of the middle of the view. Times are the best and the median of the
// picks, after a first one that opens the file and indexes the mesh.
//
// Usage: benchPick [--picks N] [--options TEXT] model.krm
#include "SceneReader.h"
#include "ModelReading.h"
#include "ProbePicker.h"
#include "ProbeSet.h"
#include "ViewerStartUp.h"

#include <osg/Camera>
#include <osgDB/Options>
#include <osgDB/ReadFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
}

int main(int argc, char** argv)
{
    int picks = 50;
    std::string path, optionText;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--picks") == 0 && i + 1 < argc) picks = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--options") == 0 && i + 1 < argc) optionText = argv[++i];
        else path = argv[i];
    }
    if (path.empty())
    {
        std::printf("Usage: %s [--picks N] [--options TEXT] model.krm\n", argv[0]);
        return 1;
    }
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(optionText);
    double start = now();
    osg::ref_ptr<osg::Node> loaded = osgDB::readRefNodeFile(path, options.get());
    const double loadSeconds = now() - start;
    osg::Group* root = loaded.valid() ? loaded->asGroup() : 0;
    osg::ref_ptr<ModelReading> reading = root ? prepareModelReading(root, 1.0) : 0;
    if (!reading.valid())
    {
        std::printf("%s: no model\n", path.c_str());
        return 1;
    }
    reading->showLastStep();

    // Straight down on the model, as far as it takes to see all of it.
    const osg::BoundingSphere bounds = root->getBound();
    osg::ref_ptr<osg::Camera> camera = new osg::Camera;
    camera->setViewMatrixAsLookAt(bounds.center() + osg::Vec3d(0.0, 0.0, 3.0 * bounds.radius()), bounds.center(),
                                  osg::Vec3d(0.0, 1.0, 0.0));
    camera->setProjectionMatrixAsPerspective(45.0, 1.25, 0.1 * bounds.radius(), 10.0 * bounds.radius());

    std::ostringstream lines;
    osg::ref_ptr<ProbeSet> probes = new ProbeSet(findModelRoots(root));
    osg::ref_ptr<ProbePicker> picker = new ProbePicker(probes.get(), reading.get(), lines);
    std::mt19937 random(17);
    std::uniform_real_distribution<double> within(-0.3, 0.3);

    start = now();
    const bool firstHit = picker->pick(*camera, within(random), within(random));
    const double firstSeconds = now() - start;

    std::vector<double> pickTimes, rayTimes;
    int misses = firstHit ? 0 : 1;
    for (int i = 0; i < picks; ++i)
    {
        const double x = within(random), y = within(random);
        probes->clear();
        start = now();
        if (!picker->pick(*camera, x, y)) ++misses;
        pickTimes.push_back(now() - start);

        // The ray alone, at the same point.
        osg::Vec3d point;
        unsigned int model = 0;
        start = now();
        pickModelPoint(probes->getModelRoots(), 1.0, *camera, x, y, &point, &model);
        rayTimes.push_back(now() - start);
    }
    const unsigned int steps = probes->getNumProbes() ? probes->getProbe(0).getNumSteps() : 0;
    std::printf("processors %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("steps %u\n", steps);
    std::printf("load_seconds %.6f\n", loadSeconds);
    std::printf("first_pick_seconds %.6f\n", firstSeconds);
    std::printf("pick_best_seconds %.6f\n", *std::min_element(pickTimes.begin(), pickTimes.end()));
    std::printf("pick_median_seconds %.6f\n", median(pickTimes));
    std::printf("ray_median_seconds %.6f\n", median(rayTimes));
    std::printf("misses %d\n", misses);
    return misses == 0 ? 0 : 1;
}
