#include "KRMMemory.h"

#include <osg/Vec2>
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

    bool readNumber(const std::string& path, size_t& value)
    {
        std::ifstream in(path.c_str());
        unsigned long long number = 0;
        if (!(in >> number)) return false;   // "max" reads as no number
        value = static_cast<size_t>(number);
        return true;
    }

    // Up from a cgroup to the root of its hierarchy, tightest limit less
    // usage: a limit set on a parent holds its children too. Where the
    // process sees only its own part of the hierarchy (a container), the
    // cgroup's own folder is missing and the root is its own.
    size_t hierarchyRoom(const std::string& mount, std::string path, const char* limitName, const char* usageName)
    {
        size_t room = SIZE_MAX;
        while (true)
        {
            std::string dir = mount + (path == "/" ? std::string() : path);
            size_t limit = 0, usage = 0;
            if (readNumber(dir + "/" + limitName, limit) && readNumber(dir + "/" + usageName, usage))
                room = std::min(room, limit > usage ? limit - usage : 0);
            if (path.empty() || path == "/") break;
            size_t slash = path.find_last_of('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
        return room;
    }

    // True when the comma-separated controller list names the memory one.
    bool listsMemory(const std::string& controllers)
    {
        std::istringstream list(controllers);
        std::string controller;
        while (std::getline(list, controller, ','))
            if (controller == "memory") return true;
        return false;
    }

    // The cgroups of /proc/self/cgroup: "0::/path" for v2, and
    // "N:memory:/path" for v1's memory controller.
    size_t cgroupRoom(const std::string& procRoot, const std::string& sysRoot)
    {
        const std::string mount = sysRoot + "/fs/cgroup";
        bool sawMemoryLine = false;
        size_t room = SIZE_MAX;
        std::ifstream in((procRoot + "/self/cgroup").c_str());
        std::string line;
        while (std::getline(in, line))
        {
            size_t first = line.find(':');
            size_t second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos) continue;
            std::string controllers = line.substr(first + 1, second - first - 1);
            std::string path = line.substr(second + 1);
            if (path.empty() || path[0] != '/') continue;
            if (line.compare(0, first, "0") == 0 && controllers.empty())
            {
                room = std::min(room, hierarchyRoom(mount, path, "memory.max", "memory.current"));
            }
            else if (listsMemory(controllers))
            {
                sawMemoryLine = true;
                room = std::min(room, hierarchyRoom(mount + "/memory", path, "memory.limit_in_bytes",
                                                    "memory.usage_in_bytes"));
            }
        }
        // No v1 line (or no file): the v1 hierarchy's root, as it was read.
        if (!sawMemoryLine)
            room = std::min(room, hierarchyRoom(mount + "/memory", "/", "memory.limit_in_bytes", "memory.usage_in_bytes"));
        return room;
    }

    size_t addressSpaceRoom(const std::string& procRoot)
    {
        struct rlimit limit;
        if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
        size_t used = 0;
        if (!readProcField((procRoot + "/self/status").c_str(), "VmSize", used)) used = 0;
        return limit.rlim_cur > used ? static_cast<size_t>(limit.rlim_cur) - used : 0;
    }
}

size_t estimateFaceMapBytes(size_t waterFaces)
{
    size_t bytes = 0;
    return __builtin_mul_overflow(waterFaces, FACE_MAP_BYTES_PER_FACE, &bytes) ? SIZE_MAX : bytes;
}

size_t estimateSceneBytes(size_t npoints, size_t nvolumes, size_t nsteps, size_t waterFaces, bool compact)
{
    // Reader: x, y, z, stage row, the bed's vertices; per volume its corners
    // twice (reader and bed), the bed normal and a decision byte; a time
    // each. A compact scene adds x and y once and holds a stage per step.
    const size_t perPoint = compact ? sizeof(float) : sizeof(osg::Vec3);
    const size_t shared = compact ? sizeof(osg::Vec2) : 0;
    size_t reader = 0, perStep = 0, steps = 0, total = 0;
    bool overflow =
        __builtin_mul_overflow(npoints, 5 * sizeof(float) + sizeof(osg::Vec3) + shared, &reader) ||
        __builtin_mul_overflow(nvolumes, 3 * sizeof(int) + 3 * sizeof(GLuint) + sizeof(osg::Vec3) + 1, &total) ||
        __builtin_add_overflow(reader, total, &reader) ||
        __builtin_mul_overflow(npoints, perPoint, &perStep) ||
        __builtin_add_overflow(perStep, SCENE_BYTES_PER_STEP + sizeof(float), &perStep) ||
        __builtin_mul_overflow(nsteps, perStep, &steps) ||
        __builtin_add_overflow(reader, steps, &total) ||
        __builtin_add_overflow(total, estimateFaceMapBytes(waterFaces), &total);
    return overflow ? SIZE_MAX : total;
}

size_t estimateStreamedSceneBytes(size_t npoints, size_t nvolumes, size_t nsteps, size_t waterFaces,
                                  bool compact)
{
    // The pass over the rows makes the faces' maps too.
    size_t cached = estimateSceneBytes(npoints, nvolumes, STREAM_CACHED_STEPS, waterFaces, compact);
    size_t steps = 0, total = 0;
    bool overflow = __builtin_mul_overflow(nsteps, STREAMED_BYTES_PER_STEP, &steps) ||
                    __builtin_add_overflow(cached, steps, &total);
    return overflow ? SIZE_MAX : total;
}

size_t getAvailableMemory()
{
    return getAvailableMemory("/proc", "/sys");
}

size_t getAvailableMemory(const std::string& procRoot, const std::string& sysRoot)
{
    size_t available = SIZE_MAX;
    size_t memAvailable = 0;
    if (readProcField((procRoot + "/meminfo").c_str(), "MemAvailable", memAvailable)) available = memAvailable;
    available = std::min(available, cgroupRoom(procRoot, sysRoot));
    available = std::min(available, addressSpaceRoom(procRoot));
    return available;
}

std::string checkSceneMemory(size_t npoints, size_t nvolumes, size_t nsteps, bool streamed, size_t available,
                             size_t waterFaces, bool compact)
{
    size_t needed = streamed ? estimateStreamedSceneBytes(npoints, nvolumes, nsteps, waterFaces, compact)
                             : estimateSceneBytes(npoints, nvolumes, nsteps, waterFaces, compact);
    if (needed <= available) return std::string();
    std::ostringstream problem;
    problem << "the model needs at least " << formatBytes(needed)
            << " to load, more than the " << formatBytes(available) << " of memory available";
    if (streamed) problem << ", even one step at a time";
    return problem.str();
}

std::string formatBytes(size_t bytes)
{
    std::ostringstream text;
    if (bytes >= MiB) text << bytes / MiB << " MiB";
    else if (bytes >= 1024) text << bytes / 1024 << " KiB";
    else text << bytes << " bytes";
    return text.str();
}
