/*
 * Works out two figures that can be set against each other: how many bytes a scene of a given size
 * takes, and how many this process can still get. The estimates are sums with every step checked
 * for overflow. The room is the smallest of the kernel's available memory, the cgroup limits and
 * the address-space limit, read afresh at each call with nothing kept between calls. SIZE_MAX is
 * the ceiling on both sides: an estimate that overflows, or a limit that is not set or cannot be
 * read.
 */
#include "KRMMemory.h"

#include <osg/Vec3>
#include <osg/GL>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>

namespace
{
    // "Name:   1234 kB" from a /proc file, in bytes.
    bool readProcField(const char* path, const std::string& name, size_t& bytes)
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line))
        {
            // The colon must follow the name directly, or a longer field that starts the same way
            // would match. The length is tested before that character is looked at.
            if (line.compare(0, name.size(), name) != 0 || line.size() <= name.size() || line[name.size()] != ':')
                continue;
            std::istringstream fields(line.substr(name.size() + 1));
            unsigned long long kB = 0;
            if (!(fields >> kB)) return false;
            bytes = static_cast<size_t>(kB) * 1024;
            return true;
        }
        return false;
    }

    // On failure the value is left as it was.
    bool readNumber(const std::string& path, size_t& value)
    {
        std::ifstream in(path.c_str());
        unsigned long long number = 0;
        if (!(in >> number)) return false;   // "max" reads as no number
        value = static_cast<size_t>(number);
        return true;
    }

    // The tightest limit less usage along this process's cgroup (v2) and its
    // ancestors, or the v1 memory controller's.
    size_t cgroupRoom()
    {
        size_t room = SIZE_MAX;
        std::ifstream in("/proc/self/cgroup");
        std::string line;
        while (std::getline(in, line))
        {
            // The v2 line has the form "0::/a/b"; what follows the prefix is the path.
            if (line.compare(0, 3, "0::") != 0) continue;
            std::string path = line.substr(3);
            while (true)
            {
                std::string dir = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
                size_t limit = 0, current = 0;
                // A level counts only when both files give a number. Usage above the limit gives
                // 0, as the unsigned difference would wrap round.
                if (readNumber(dir + "/memory.max", limit) && readNumber(dir + "/memory.current", current))
                    room = std::min(room, limit > current ? limit - current : 0);
                if (path.empty() || path == "/") break;
                size_t slash = path.find_last_of('/');
                // Climbs one level: "/a/b", then "/a", then "/", which ends the loop after its own
                // turn.
                path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
            }
        }
        size_t limit = 0, usage = 0;
        if (readNumber("/sys/fs/cgroup/memory/memory.limit_in_bytes", limit) &&
            readNumber("/sys/fs/cgroup/memory/memory.usage_in_bytes", usage))
            room = std::min(room, limit > usage ? limit - usage : 0);
        return room;
    }

    // When the used size cannot be read it counts as 0, so the whole limit is the answer.
    size_t addressSpaceRoom()
    {
        struct rlimit limit;
        if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
        size_t used = 0;
        if (!readProcField("/proc/self/status", "VmSize", used)) used = 0;
        return limit.rlim_cur > used ? static_cast<size_t>(limit.rlim_cur) - used : 0;
    }
}

size_t estimateSceneBytes(size_t npoints, size_t nvolumes, size_t nsteps)
{
    // Reader: x, y, z, stage row, the bed's vertices; per volume its corners
    // twice (reader and bed), the bed normal and a decision byte; a time each.
    size_t reader = 0, perStep = 0, steps = 0, total = 0;
    // The chain stops at the first overflow. Until the last sum, total only holds the volumes'
    // share. With 4-byte floats and ints that is 32 bytes a point, 37 a volume, and 12 a point for
    // each step.
    bool overflow =
        __builtin_mul_overflow(npoints, 5 * sizeof(float) + sizeof(osg::Vec3), &reader) ||
        __builtin_mul_overflow(nvolumes, 3 * sizeof(int) + 3 * sizeof(GLuint) + sizeof(osg::Vec3) + 1, &total) ||
        __builtin_add_overflow(reader, total, &reader) ||
        __builtin_mul_overflow(npoints, sizeof(osg::Vec3), &perStep) ||
        __builtin_add_overflow(perStep, SCENE_BYTES_PER_STEP + sizeof(float), &perStep) ||
        __builtin_mul_overflow(nsteps, perStep, &steps) ||
        __builtin_add_overflow(reader, steps, &total);
    return overflow ? SIZE_MAX : total;
}

// If the cached part is already SIZE_MAX, adding the steps overflows or leaves it there, so the
// answer is still SIZE_MAX.
size_t estimateStreamedSceneBytes(size_t npoints, size_t nvolumes, size_t nsteps)
{
    size_t cached = estimateSceneBytes(npoints, nvolumes, STREAM_CACHED_STEPS);
    size_t steps = 0, total = 0;
    bool overflow = __builtin_mul_overflow(nsteps, STREAMED_BYTES_PER_STEP, &steps) ||
                    __builtin_add_overflow(cached, steps, &total);
    return overflow ? SIZE_MAX : total;
}

size_t getAvailableMemory()
{
    size_t available = SIZE_MAX;
    size_t memAvailable = 0;
    if (readProcField("/proc/meminfo", "MemAvailable", memAvailable)) available = memAvailable;
    available = std::min(available, cgroupRoom());
    available = std::min(available, addressSpaceRoom());
    return available;
}
