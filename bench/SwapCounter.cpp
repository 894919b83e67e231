// Preloaded into a viewer to count its frames without touching its code:
// wraps glXSwapBuffers and, at most five times a second, writes the count
// and the time of the last swap (monotonic seconds) to the file that
// KRM_SWAP_LOG names. The file is replaced whole, so a reader never sees a
// half-written one.
#include <GL/glx.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <time.h>

namespace
{
    typedef void (*SwapBuffers)(Display*, GLXDrawable);

    std::atomic<unsigned long> swaps(0);
    std::atomic<double> lastWrite(-1.0);

    double now()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec + ts.tv_nsec * 1e-9;
    }

    void writeLog(const char* path, unsigned long count, double when)
    {
        std::string temporary = std::string(path) + ".tmp";
        FILE* log = std::fopen(temporary.c_str(), "w");
        if (!log) return;
        std::fprintf(log, "swaps %lu\nlast %.6f\n", count, when);
        if (std::fclose(log) == 0) std::rename(temporary.c_str(), path);
    }
}

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    static SwapBuffers next = reinterpret_cast<SwapBuffers>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    if (next) next(display, drawable);

    unsigned long count = ++swaps;
    double when = now();
    double previous = lastWrite.load();
    const char* path = std::getenv("KRM_SWAP_LOG");
    if (path && (previous < 0 || when - previous >= 0.2) && lastWrite.compare_exchange_strong(previous, when))
        writeLog(path, count, when);
}
