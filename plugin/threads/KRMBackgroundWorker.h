#ifndef KRM_BACKGROUND_WORKER_H
#define KRM_BACKGROUND_WORKER_H 1

#include <functional>
#include <thread>

// The one thread of a job that runs beside the scene (the row pass, the
// following of a file): started once, and joined at the latest when it
// goes. Its owner tells the job to stop before it joins.
class KRMBackgroundWorker
{
public:
    KRMBackgroundWorker() {}
    ~KRMBackgroundWorker() { join(); }

    // False when no thread could be made: the job then never runs.
    bool start(const std::function<void()>& job);

    // Waits for the job to end; returns at once when none was started.
    void join();

private:
    KRMBackgroundWorker(const KRMBackgroundWorker&) = delete;
    KRMBackgroundWorker& operator=(const KRMBackgroundWorker&) = delete;

    std::thread _thread;
};

#endif
