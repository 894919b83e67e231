/*
 * Spreads steps over worker threads in two ways. buildFramesInOrder shares a Progress under one
 * mutex: workers take the next step number, build its frame and mark it done, while the calling
 * thread waits for each step in turn and consumes it. readRowsOnThreads keeps no order, so its
 * workers share just two atomic counters and visit each row where it was read. Both join their
 * workers before returning, as the shared state lives on the caller's stack.
 */
#include "KRMFramePool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
    const unsigned int MAX_DEFAULT_THREADS = 8;

    // The frames built so far, and where the workers are.
    struct Progress
    {
        // Guards the fields below; done is a vector<bool>, whose neighbouring flags share a word,
        // so even writes for different steps need it.
        std::mutex mutex;
        std::condition_variable built;
        std::vector<KRMStageFrame> frames;
        std::vector<bool> done;
        unsigned int next = 0;
        bool failed = false;
        bool stopping = false;
    };

    void buildFrames(const KRMReader& reader, const osg::Vec3Array& bedNormals, unsigned int count,
                     const FrameRowVisitor& visitRow, Progress& progress)
    {
        KRMFrameWorkspace workspace;
        bool ok = reader.allocateWorkspace(workspace);
        while (ok)
        {
            unsigned int t = 0;
            {
                std::lock_guard<std::mutex> lock(progress.mutex);
                // Leaving here is a normal end and does not set failed; the code after the loop is
                // reached when memory ran out.
                if (progress.stopping || progress.failed || progress.next >= count) return;
                t = progress.next++;
            }
            KRMStageFrame frame;
            try
            {
                bool haveRow = reader.buildStageFrame(t, workspace, bedNormals, frame);
                if (visitRow) visitRow(t, haveRow ? workspace.getRow() : 0, haveRow ? workspace.getFaceRow() : 0);
            }
            catch (const std::bad_alloc&)
            {
                ok = false;
                break;
            }
            std::lock_guard<std::mutex> lock(progress.mutex);
            progress.frames[t] = frame;
            progress.done[t] = true;
            progress.built.notify_all();
        }
        std::lock_guard<std::mutex> lock(progress.mutex);
        progress.failed = true;
        progress.built.notify_all();
    }
}

unsigned int getDefaultFrameThreads()
{
    unsigned int cores = std::thread::hardware_concurrency();
    // hardware_concurrency may give 0 when the number is unknown, hence the floor: 0 gives 1
    // thread, 4 gives 4, 16 gives 8.
    return std::max(1u, std::min(cores, MAX_DEFAULT_THREADS));
}

bool buildFramesInOrder(const KRMReader& reader, const osg::Vec3Array& bedNormals, unsigned int count,
                        unsigned int threads, const std::function<void(unsigned int, KRMStageFrame&)>& consume,
                        const FrameRowVisitor& visitRow)
{
    Progress progress;
    progress.frames.resize(count);
    progress.done.assign(count, false);

    std::vector<std::thread> workers;
    const unsigned int nworkers = std::max(1u, std::min(threads, count));
    // Reserved first: a vector that failed to grow would drop running threads.
    workers.reserve(nworkers);
    for (unsigned int i = 0; i < nworkers && count > 0; ++i)
    {
        try
        {
            workers.emplace_back(buildFrames, std::cref(reader), std::cref(bedNormals), count, std::cref(visitRow),
                                 std::ref(progress));
        }
        catch (const std::system_error&)
        {
            break;   // fewer threads than asked for
        }
    }
    // No thread started: every frame is built here and kept until the loop below consumes it.
    if (workers.empty()) buildFrames(reader, bedNormals, count, visitRow, progress);

    bool ok = true;
    for (unsigned int t = 0; t < count && ok; ++t)
    {
        KRMStageFrame frame;
        {
            std::unique_lock<std::mutex> lock(progress.mutex);
            progress.built.wait(lock, [&] { return progress.done[t] || progress.failed; });
            // After a failure on a worker, frames already done are still consumed, up to the first
            // that is not.
            ok = progress.done[t];
            if (!ok) break;
            frame = progress.frames[t];
            // Drops the pool's copy, so consumed frames do not pile up over the run.
            progress.frames[t] = KRMStageFrame();
        }
        try
        {
            consume(t, frame);
        }
        catch (const std::bad_alloc&)
        {
            ok = false;
        }
    }

    {
        std::lock_guard<std::mutex> lock(progress.mutex);
        // Lets workers quit after their current step when consuming stopped early; otherwise the
        // joins would wait for all remaining steps.
        progress.stopping = true;
    }
    for (std::thread& worker : workers) worker.join();
    return ok;
}

namespace
{
    void readRows(const KRMReader& reader, unsigned int count, const RowVisitor& visitRow,
                  std::atomic<unsigned int>& next, std::atomic<unsigned int>& readers)
    {
        KRMFrameWorkspace workspace;
        // Returns before taking a row, so a thread without a workspace loses none.
        if (!reader.allocateWorkspace(workspace, true)) return;
        ++readers;
        // Each reader stops on a number past the last row, so the counter overshoots: 10 rows and
        // 4 readers leave it at 14.
        for (unsigned int t = next++; t < count; t = next++)
        {
            std::string message;
            float fill = 0.0f;
            const float* stored = reader.readStageUndecoded(t, workspace, message, fill);
            visitRow(t, stored, fill, stored ? workspace.getFaceRow() : 0, message);
        }
    }
}

bool readRowsOnThreads(const KRMReader& reader, unsigned int count, unsigned int threads, const RowVisitor& visitRow)
{
    std::atomic<unsigned int> next(0), readers(0);
    std::vector<std::thread> workers;
    const unsigned int nworkers = std::max(1u, std::min(threads, count));
    workers.reserve(nworkers);
    for (unsigned int i = 0; i < nworkers && count > 0; ++i)
    {
        try
        {
            workers.emplace_back(readRows, std::cref(reader), count, std::cref(visitRow), std::ref(next),
                                 std::ref(readers));
        }
        catch (const std::system_error&)
        {
            break;   // fewer threads than asked for
        }
    }
    // With no thread, or none that had the memory for its row, this one.
    for (std::thread& worker : workers) worker.join();
    // A thread that got its workspace runs until the rows are gone, so next is below count here
    // only when none did.
    if (next.load() < count) readRows(reader, count, visitRow, next, readers);
    return count == 0 || readers.load() > 0;
}
