#ifndef KRM_FOLLOW_H
#define KRM_FOLLOW_H 1

#include "KRMBackgroundWorker.h"
#include "KRMReader.h"
#include "KRMStageFrame.h"

#include <osg/Array>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Looks about once a second, on a thread of its own, for the records a
// model appends to a file it is still writing, and rebuilds the steps whose
// rows may have changed since they were built: the newest, which may have
// been half written, and on each growth the one that was newest before.
// The scene graph is never touched here; the streamer takes the news in its
// update traversal.
class KRMFollow
{
public:
    struct News
    {
        KRMReader::Records records;
        // Steps built again, for the geodes that show them.
        std::vector<std::pair<unsigned int, KRMStageFrame> > frames;
        // The newest step's message, once it has come out the same at two
        // looks in a row: a step cut for good rather than being written.
        std::string newestMessage;
        // When the records were seen.
        std::chrono::steady_clock::time_point seen;
    };

    // steps: those the scene has. The reader and the normals outlive this.
    KRMFollow(KRMReader& reader, const osg::Vec3Array& bedNormals, unsigned int steps, double secondsApart);

    // Stops the looking after the look under way, if any, and waits for it.
    ~KRMFollow();

    // False when no thread could be made: the file is then not followed.
    bool start();

    // The news since the last call, oldest first; never waits.
    void takeNews(std::vector<News>& news);

    // Whether the looking has ended: the file was cut, written over or
    // could not be read again.
    bool hasEnded() const;

private:
    KRMFollow(const KRMFollow&) = delete;
    KRMFollow& operator=(const KRMFollow&) = delete;

    void run();
    void look(KRMFrameWorkspace& workspace);
    void rebuild(unsigned int t, KRMFrameWorkspace& workspace, News& news);

    KRMReader& _reader;
    const osg::Vec3Array& _bedNormals;
    const std::chrono::duration<double> _interval;

    // The looking thread's own.
    unsigned int _steps;
    std::string _lastNewestMessage;
    unsigned int _lastNewest;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping;
    bool _ended;
    std::vector<News> _news;
    KRMBackgroundWorker _worker;
};

#endif
