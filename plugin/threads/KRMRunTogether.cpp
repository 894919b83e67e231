/*
 * A job's std::bad_alloc is caught on the thread running it and kept in one shared flag, read
 * after the joins.
 */
#include "KRMRunTogether.h"

#include <atomic>
#include <new>
#include <system_error>
#include <thread>

bool runTogether(const std::vector<std::function<void()> >& jobs)
{
    std::atomic<bool> failed(false);
    auto run = [&failed](const std::function<void()>& job) {
        try
        {
            job();
        }
        catch (const std::bad_alloc&)
        {
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    // Reserved first: a failed growth would destroy threads not yet joined, which terminates the
    // program.
    threads.reserve(jobs.size());
    // Not size() - 1, which would wrap round for no jobs.
    for (size_t i = 0; i + 1 < jobs.size(); ++i)
    {
        try
        {
            threads.emplace_back(run, std::cref(jobs[i]));
        }
        catch (const std::system_error&)
        {
            run(jobs[i]);
        }
    }
    if (!jobs.empty()) run(jobs.back());
    for (std::thread& thread : threads) thread.join();
    return !failed;
}
