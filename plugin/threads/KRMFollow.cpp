/*
 * Runs a polling loop on one worker thread that checks the reader for new records, rebuilds the
 * frames they touch and queues one News per look. The owner swaps that queue out under the mutex,
 * which also guards the stopping and ended flags. The step count and last message belong to the
 * looking thread and need no lock.
 */
#include "KRMFollow.h"

#include <new>

KRMFollow::KRMFollow(KRMReader& reader, const osg::Vec3Array& bedNormals, unsigned int steps, double secondsApart):
    _reader(reader),
    _bedNormals(bedNormals),
    _interval(secondsApart),
    _steps(steps),
    _lastNewest(0),
    _stopping(false),
    _ended(false)
{
}

KRMFollow::~KRMFollow()
{
    {
        // Set under the mutex, so the loop cannot test the flag, miss the notify and then sleep a
        // whole interval.
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _worker.join();
}

bool KRMFollow::start()
{
    return _worker.start([this] { run(); });
}

void KRMFollow::takeNews(std::vector<News>& news)
{
    std::lock_guard<std::mutex> lock(_mutex);
    news.swap(_news);
    _news.clear();
}

bool KRMFollow::hasEnded() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _ended;
}

void KRMFollow::run()
{
    KRMFrameWorkspace workspace;
    if (!_reader.allocateWorkspace(workspace))
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _ended = true;
        return;
    }
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_stopping && !_ended)
    {
        _wake.wait_for(lock, _interval, [this] { return _stopping; });
        if (_stopping) return;
        // Unlocked for the look, so takeNews and hasEnded do not wait on file reads.
        lock.unlock();
        look(workspace);
        lock.lock();
    }
}

void KRMFollow::look(KRMFrameWorkspace& workspace)
{
    News news;
    _reader.checkRecords(_steps, news.records);
    news.seen = std::chrono::steady_clock::now();
    const KRMReader::Records& records = news.records;
    const bool ended = records.state != KRMReader::Records::SAME && records.state != KRMReader::Records::GREW;
    if (!ended && records.steps > 0)
    {
        const unsigned int newest = static_cast<unsigned int>(records.steps - 1);
        try
        {
            // With 5 steps known and 8 found, steps 4 and 7 are rebuilt here; 5 and 6 are not.
            if (records.state == KRMReader::Records::GREW && _steps > 0) rebuild(_steps - 1, workspace, news);
            rebuild(newest, workspace, news);
        }
        catch (const std::bad_alloc&)
        {
            news.frames.clear();   // built when they are shown
        }
        // The same message twice, with nothing new between: said.
        const std::string message = !news.frames.empty() ? news.frames.back().second.message : std::string();
        // A build that ran out of memory leaves the message empty, so the two looks start again.
        if (!message.empty() && newest == _lastNewest && message == _lastNewestMessage) news.newestMessage = message;
        _lastNewest = newest;
        _lastNewestMessage = message;
        _steps = static_cast<unsigned int>(records.steps);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _news.push_back(news);
    // Set in the same lock as the last push: whoever sees it ended knows that news was already
    // queued.
    if (ended) _ended = true;
}

void KRMFollow::rebuild(unsigned int t, KRMFrameWorkspace& workspace, News& news)
{
    KRMStageFrame frame;
    _reader.buildStageFrame(t, workspace, _bedNormals, frame);
    news.frames.push_back(std::make_pair(t, frame));
}
