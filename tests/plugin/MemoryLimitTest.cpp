// The memory a load may use, read from a tree of /proc and /sys files
// written for each case: the limits of the process's own cgroups, v1 and v2,
// and of their ancestors.
#include "KRMMemory.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include <sys/stat.h>

namespace
{
    const size_t GiB = 1024 * MiB;

    struct File { std::string path, text; };

    // Writes the files below root, making their folders.
    void writeTree(const std::string& root, const std::vector<File>& files)
    {
        for (const File& file : files)
        {
            std::string path = root + file.path;
            // The search starts behind the slash that follows the root, so root must not end in
            // one. For "/proc/self/cgroup" it makes proc and then proc/self; the last part has no
            // slash after it and becomes the file. The result of mkdir is not checked, because an
            // earlier file may have made the same folder.
            for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
                 slash = path.find('/', slash + 1))
                mkdir(path.substr(0, slash).c_str(), 0755);
            std::ofstream out(path.c_str());
            out << file.text;
            // A fatal assertion can only be used in a function that returns void, which this
            // helper therefore has to do.
            ASSERT_TRUE(out.good()) << path;
        }
    }

    std::string bytes(size_t value) { return std::to_string(value) + "\n"; }
}

TEST(MemoryLimitTest, TheTightestCgroupLimitAlongTheProcesssOwnCgroupCounts)
{
    // MemAvailable counts, not MemTotal: 20971520 kB / 1048576 is 20 GiB, while the total would
    // give 24.
    const std::string meminfo = "MemTotal:       25165824 kB\nMemAvailable:   20971520 kB\n";   // 20 GiB
    const std::string v1Leaf = "/sys/fs/cgroup/memory/jobs/run7";
    struct Case { const char* name; std::vector<File> files; size_t expected; };
    // Each expected value is the smallest of the 20 GiB above and limit minus usage at every level
    // that has a limit. In "v2ParentTighter" the leaf says "max", which is no limit, and the
    // parent leaves 2048 - 1536 = 512 MiB. In "v1AndV2BothCount" v1 leaves 3 GiB and v2 leaves 2,
    // so 2 counts. Usage above the limit must give 0, not wrap round to a huge unsigned number.
    // When no line names a usable cgroup, as in "garbledLines", the files at the root still count:
    // 7 - 1 = 6 GiB.
    const Case cases[] = {
        {"noCgroupLimit", {{"/proc/self/cgroup", "0::/\n"}}, 20 * GiB},
        {"v2Leaf", {{"/proc/self/cgroup", "0::/jobs/run7\n"},
                    {"/sys/fs/cgroup/jobs/run7/memory.max", bytes(3 * GiB)},
                    {"/sys/fs/cgroup/jobs/run7/memory.current", bytes(1 * GiB)}}, 2 * GiB},
        {"v2ParentTighter", {{"/proc/self/cgroup", "0::/jobs/run7\n"},
                             {"/sys/fs/cgroup/jobs/memory.max", bytes(2 * GiB)},
                             {"/sys/fs/cgroup/jobs/memory.current", bytes(1536 * MiB)},
                             {"/sys/fs/cgroup/jobs/run7/memory.max", "max\n"},
                             {"/sys/fs/cgroup/jobs/run7/memory.current", bytes(1 * GiB)}}, 512 * MiB},
        // v1: the memory controller's line, not the hierarchy's root only.
        {"v1Leaf", {{"/proc/self/cgroup", "5:cpu:/\n4:memory:/jobs/run7\n0::/\n"},
                    {v1Leaf + "/memory.limit_in_bytes", bytes(4 * GiB)},
                    {v1Leaf + "/memory.usage_in_bytes", bytes(1 * GiB)},
                    {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
                    {"/sys/fs/cgroup/memory/memory.usage_in_bytes", bytes(8 * GiB)}}, 3 * GiB},
        {"v1Ancestor", {{"/proc/self/cgroup", "4:memory:/jobs/run7\n"},
                        {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", bytes(6 * GiB)},
                        {"/sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", bytes(5 * GiB)},
                        {v1Leaf + "/memory.limit_in_bytes", "9223372036854771712\n"},
                        {v1Leaf + "/memory.usage_in_bytes", bytes(1 * GiB)}}, 1 * GiB},
        {"v1SharedWithOtherControllers", {{"/proc/self/cgroup", "3:cpuacct,memory:/jobs/run7\n"},
                                          {v1Leaf + "/memory.limit_in_bytes", bytes(5 * GiB)},
                                          {v1Leaf + "/memory.usage_in_bytes", bytes(1 * GiB)}}, 4 * GiB},
        // A container sees its own cgroup as the root of the hierarchy.
        {"v1OwnCgroupMountedAsRoot", {{"/proc/self/cgroup", "4:memory:/docker/abc\n"},
                                      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", bytes(2 * GiB)},
                                      {"/sys/fs/cgroup/memory/memory.usage_in_bytes", bytes(512 * MiB)}},
         1536 * MiB},
        {"v1UsageAboveLimit", {{"/proc/self/cgroup", "4:memory:/jobs/run7\n"},
                               {v1Leaf + "/memory.limit_in_bytes", bytes(1 * GiB)},
                               {v1Leaf + "/memory.usage_in_bytes", bytes(2 * GiB)}}, 0},
        {"v1AndV2BothCount", {{"/proc/self/cgroup", "4:memory:/jobs/run7\n0::/jobs/run7\n"},
                              {v1Leaf + "/memory.limit_in_bytes", bytes(4 * GiB)},
                              {v1Leaf + "/memory.usage_in_bytes", bytes(1 * GiB)},
                              {"/sys/fs/cgroup/jobs/run7/memory.max", bytes(3 * GiB)},
                              {"/sys/fs/cgroup/jobs/run7/memory.current", bytes(1 * GiB)}}, 2 * GiB},
        {"garbledLines", {{"/proc/self/cgroup", "memory\n4:memory\n4:memory:jobs\n\n"},
                          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", bytes(7 * GiB)},
                          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", bytes(1 * GiB)}}, 6 * GiB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Copied because the cases are const. Every tree gets the same meminfo, so only the cgroup
        // files make the results differ.
        std::vector<File> files = c.files;
        files.push_back({"/proc/meminfo", meminfo});
        writeTree(dir.path(), files);
        // The two folders take the place of /proc and /sys, so the limits of the machine running
        // the test have no influence.
        EXPECT_EQ(getAvailableMemory(dir.path("proc"), dir.path("sys")), c.expected);
    }

    // Nothing to read: nothing limits.
    TempDir empty;
    // SIZE_MAX stands for "no limit", since no size can be greater than it.
    EXPECT_EQ(getAvailableMemory(empty.path("proc"), empty.path("sys")), SIZE_MAX);
}

TEST(MemoryLimitTest, SizesBelowAMebibyteAreGivenInSmallerUnits)
{
    // Values are rounded down to whole units: MiB - 1 is 1048575 bytes, and divided by 1024 that
    // gives 1023 KiB, not 1 MiB.
    EXPECT_EQ(formatBytes(0), "0 bytes");
    EXPECT_EQ(formatBytes(1023), "1023 bytes");
    EXPECT_EQ(formatBytes(1024), "1 KiB");
    EXPECT_EQ(formatBytes(MiB - 1), "1023 KiB");
    EXPECT_EQ(formatBytes(MiB), "1 MiB");
    // MiB is the largest unit, so even 2 TiB is written as a number of MiB.
    EXPECT_EQ(formatBytes(2097152 * MiB), "2097152 MiB");
}
