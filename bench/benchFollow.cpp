// How soon a step that a model writes joins a followed scene: the example
// writer appends steps at a steady pace while the scene, loaded with
// "follow", has update traversals as a viewer runs them. For each step, the
// time from the moment its stage row is whole on disk to the traversal that
// puts it in the sequence, and the plug-in's own figure from the look that
// found it (nc_sync) to that traversal.
//
//     benchFollow RESULTS [STEPS [SECONDS_APART]]
#include "Child.h"
#include "KRMClassicLayout.h"
#include "KRMSceneLayout.h"
#include "TempDir.h"
#include "UpdateClock.h"

#include <osg/Notify>
#include <osg/Sequence>
#include <osgDB/ReadFile>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
    class InfoLines : public osg::NotifyHandler
    {
    public:
        virtual void notify(osg::NotifySeverity, const char* message)
        {
            std::lock_guard<std::mutex> lock(_mutex);
            std::string line(message);
            if (line.find("followed steps:") != std::string::npos) _followed = line;
        }
        std::string getFollowed()
        {
            std::lock_guard<std::mutex> lock(_mutex);
            return _followed;
        }

    private:
        std::mutex _mutex;
        std::string _followed;
    };

    uint64_t completeSteps(const std::string& path)
    {
        KRMClassicLayout layout;
        return layout.read(path) && layout.hasVariable("stage") ? layout.getCompleteRows("stage") : 0;
    }

    double secondsSince(Clock::time_point start)
    {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: " << argv[0] << " RESULTS [STEPS [SECONDS_APART]]" << std::endl;
        return 1;
    }
    const unsigned int steps = argc > 2 ? static_cast<unsigned int>(std::atoi(argv[2])) : 40;
    const std::string apart = argc > 3 ? argv[3] : "0.3";
    if (steps < 3 || steps > 100000) return 1;

    TempDir dir;
    const std::string path = dir.path("live.krm");
    Child writer;
    if (!writer.start({KRM_WRITER, path, std::to_string(steps), "--every", apart}, {}, dir.path("writer.out"),
                      dir.path("writer.err")))
        return 1;
    const Clock::time_point start = Clock::now();
    while (completeSteps(path) < 1 && writer.isRunning()) pause(2);

    osg::ref_ptr<InfoLines> info = new InfoLines;
    osg::setNotifyHandler(info.get());
    osg::setNotifyLevel(osg::INFO);
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(KRMScene::FOLLOW_OPTION);
    osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(path, options.get());
    osg::setNotifyLevel(osg::WARN);
    osg::Sequence* sequence = KRMScene::getSequence(root.get());
    if (!sequence) return 1;
    const unsigned int atLoad = sequence->getNumChildren();

    // The bench looks at the file between frames of 5 ms; a viewer's are
    // longer, which adds up to a frame to the figure.
    std::vector<double> onDisk(steps, -1.0), inScene(steps, -1.0);
    UpdateClock clock;
    Clock::time_point end = Clock::time_point::max();
    while (Clock::now() < end)
    {
        const uint64_t disk = std::min<uint64_t>(completeSteps(path), steps);
        for (uint64_t t = 0; t < disk; ++t)
            if (onDisk[t] < 0.0) onDisk[t] = secondsSince(start);
        clock.advance(root.get(), 0.005);
        for (unsigned int t = 0; t < sequence->getNumChildren() && t < steps; ++t)
            if (inScene[t] < 0.0) inScene[t] = secondsSince(start);
        if (end == Clock::time_point::max() && !writer.isRunning()) end = after(2.5);
        pause(5);
    }
    const unsigned int joined = sequence->getNumChildren();
    osg::setNotifyLevel(osg::INFO);
    root = 0;
    osg::setNotifyLevel(osg::WARN);

    double sum = 0.0, most = 0.0;
    unsigned int counted = 0;
    for (unsigned int t = atLoad; t < steps; ++t)
    {
        if (onDisk[t] < 0.0 || inScene[t] < 0.0) continue;
        const double delay = std::max(0.0, inScene[t] - onDisk[t]);
        sum += delay;
        most = std::max(most, delay);
        ++counted;
    }
    std::ofstream out(argv[1]);
    out << "steps " << steps << " apart " << apart << " joined " << joined << " measured " << counted
        << " cores " << std::thread::hardware_concurrency() << "\n";
    out << "disk_to_scene_mean_ms " << (counted ? 1000.0 * sum / counted : 0.0) << "\n";
    out << "disk_to_scene_max_ms " << 1000.0 * most << "\n";
    out << "plugin " << info->getFollowed() << "\n";
    std::cout << "followed " << joined << " of " << steps << " steps; on disk to in the scene: mean "
              << (counted ? 1000.0 * sum / counted : 0.0) << " ms, most " << 1000.0 * most << " ms\n"
              << info->getFollowed() << std::endl;
    return joined == steps ? 0 : 1;
}
