/*
 * Wraps one std::thread: a thread the system refuses becomes a false return, and join may be
 * repeated.
 */
#include "KRMBackgroundWorker.h"

#include <system_error>

bool KRMBackgroundWorker::start(const std::function<void()>& job)
{
    try
    {
        _thread = std::thread(job);
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

void KRMBackgroundWorker::join()
{
    if (_thread.joinable()) _thread.join();
}
