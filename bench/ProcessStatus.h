// Figures of the running process from /proc/self/status and a wall clock.
#ifndef KRM_BENCH_PROCESS_STATUS_H
#define KRM_BENCH_PROCESS_STATUS_H 1

#include <chrono>
#include <cstddef>

// A "Vm..." line of /proc/self/status in bytes (VmRSS, VmHWM), 0 if absent.
size_t readStatusBytes(const char* field);

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#endif
