/*
 * Weighs a model's scene, whole and streamed, against one reading of the available memory, settles
 * which to build and returns the memory check's message for that choice; in automatic mode
 * isStreamed holds the answer only after checkSizes has run.
 */
#include "KRMSceneChoice.h"
#include "KRMMemory.h"
#include "KRMNotify.h"

#include <sstream>

KRMSceneChoice::KRMSceneChoice(const std::string& path, KRMLoadOptions::LoadMode mode, bool compact):
    _path(path),
    _mode(mode),
    _compact(compact),
    _streamed(mode == KRMLoadOptions::LOAD_STREAM)
{
}

std::string KRMSceneChoice::checkSizes(const KRMReader::Sizes& sizes)
{
    size_t full = estimateSceneBytes(sizes.points, sizes.volumes, sizes.steps, sizes.waterFaces, _compact);
    size_t streamed = estimateStreamedSceneBytes(sizes.points, sizes.volumes, sizes.steps, sizes.waterFaces, _compact);
    size_t available = getAvailableMemory();
    if (_mode == KRMLoadOptions::LOAD_AUTOMATIC)
    {
        // With 8 GB available the limit is 2 GB: a 3 GB scene is streamed if its streamed estimate
        // is below 3 GB, and otherwise stays full.
        _streamed = full > available / 4 && streamed < full;
        if (_streamed)
        {
            std::ostringstream notice;
            notice << _path << ": all " << sizes.steps << " steps would take at least " << formatBytes(full)
                   << ", more than a quarter of the " << formatBytes(available)
                   << " available: each step is read when it is shown (-O full loads all)";
            krmNotify(osg::NOTICE, notice.str());
        }
    }
    return checkSceneMemory(sizes.points, sizes.volumes, sizes.steps, _streamed, available, sizes.waterFaces, _compact);
}
