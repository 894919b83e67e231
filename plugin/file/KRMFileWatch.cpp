#include "KRMFileWatch.h"
#include "KRMClassicLayout.h"
#include "KRMFileLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // The header's first bytes, with its record count: every file of the
    // same mesh and variables has the same header.
    const uint64_t HEADER_SAMPLE = 4096;
    // The record count, which an append changes (8 bytes in CDF-5).
    const uint64_t RECORD_COUNT_BEGIN = 4, RECORD_COUNT_END = 12;
    // The ends of each sampled row, and the end of the file.
    const uint64_t EDGE_SAMPLE = 64;
    // Rows sampled, spread over the run from the first to the last.
    const size_t SAMPLED_ROWS = 64;
    // A write stamps the file with the kernel's coarse clock (up to a tick,
    // 10 ms, behind the fine one) rounded down to the filesystem's
    // granularity: times older than this when they were taken change with
    // any later write. Times in whole seconds are taken to be of a
    // filesystem that keeps no more (2 s at worst).
    const long SETTLE_NANOSECONDS = 25000000;
    const time_t SETTLE_WHOLE_SECONDS = 3;

    // The bytes read, fewer where the file ends; -1 on an error.
    ssize_t readAt(int fd, uint64_t offset, unsigned char* out, size_t bytes)
    {
        size_t done = 0;
        while (done < bytes)
        {
            ssize_t got = pread(fd, out + done, bytes - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return static_cast<ssize_t>(done);
    }

    void maskRecordCount(uint64_t offset, std::vector<unsigned char>& bytes)
    {
        for (uint64_t i = RECORD_COUNT_BEGIN; i < RECORD_COUNT_END; ++i)
            if (i >= offset && i - offset < bytes.size()) bytes[i - offset] = 0;
    }

    bool sameTime(const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }

    bool isBefore(const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    }

    struct timespec later(struct timespec time, time_t seconds, long nanoseconds)
    {
        time.tv_sec += seconds;
        time.tv_nsec += nanoseconds;
        if (time.tv_nsec >= 1000000000) { time.tv_sec += 1; time.tv_nsec -= 1000000000; }
        return time;
    }

    struct timespec clockNow()
    {
        struct timespec now = {0, 0};
        clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }
}

KRMFileWatch::KRMFileWatch():
    _watching(false),
    _growing(false),
    _opened(),
    _verified(),
    _verifiedSettled(false),
    _knowsRows(false),
    _rowsBegin(0),
    _rowStride(0),
    _rowBytes(0),
    _replaced(false),
    _replacedReported(false)
{
}

bool KRMFileWatch::statPath(Identity& identity) const
{
    struct stat info;
    if (stat(_path.c_str(), &info) != 0) return false;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    identity.changed = info.st_ctim;
    return true;
}

struct timespec KRMFileWatch::getSettledAt(const Identity& identity)
{
    struct timespec latest = isBefore(identity.modified, identity.changed) ? identity.changed : identity.modified;
    if (identity.modified.tv_nsec == 0 && identity.changed.tv_nsec == 0) return later(latest, SETTLE_WHOLE_SECONDS, 0);
    return later(latest, 0, SETTLE_NANOSECONDS);
}

bool KRMFileWatch::isSettled(const Identity& identity, const struct timespec& takenAfter)
{
    return isBefore(getSettledAt(identity), takenAfter);
}

void KRMFileWatch::open(const std::string& path, const KRMFileLayout* fileLayout, bool growing)
{
    const KRMClassicLayout* layout = fileLayout ? fileLayout->getClassicHeader() : 0;
    const char* water = fileLayout ? fileLayout->getName(KRMFileLayout::WATER) : "";
    std::lock_guard<std::mutex> lock(_mutex);
    _path = path;
    _growing = growing;
    _samples.clear();
    // Before the fstat, as for every check.
    struct timespec before = clockNow();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    _watching = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!_watching)
    {
        if (fd >= 0) close(fd);
        return;
    }
    _opened.device = info.st_dev;
    _opened.inode = info.st_ino;
    _opened.size = info.st_size;
    _opened.modified = info.st_mtim;
    _opened.changed = info.st_ctim;
    // A file written a moment ago: waited for, rather than its samples
    // compared at every row until its times are old enough. Never long,
    // nor for times in the future.
    const struct timespec settled = getSettledAt(_opened);
    if (isBefore(before, settled) && isBefore(settled, later(before, 0, 2 * SETTLE_NANOSECONDS)))
    {
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &settled, 0) == EINTR) {}
        before = clockNow();
        if (fstat(fd, &info) == 0)
        {
            _opened.size = info.st_size;
            _opened.modified = info.st_mtim;
            _opened.changed = info.st_ctim;
        }
    }
    _verified = _opened;
    _verifiedSettled = isSettled(_opened, before);

    const uint64_t size = static_cast<uint64_t>(info.st_size);
    uint64_t first = 0, bytes = 0, second = 0, ignored = 0;
    _knowsRows = layout && layout->getRowExtent(water, 0, first, bytes);
    if (_knowsRows)
    {
        _rowsBegin = first;
        _rowBytes = bytes;
        _rowStride = layout->getRowExtent(water, 1, second, ignored) ? second - first : 0;
    }

    // A growing file's records may yet change; what comes before them not.
    uint64_t headerBytes = std::min(HEADER_SAMPLE, size);
    if (growing && layout)
    {
        for (const char* name : {water, fileLayout->getName(KRMFileLayout::TIME)})
            if (layout->getRowExtent(name, 0, first, ignored)) headerBytes = std::min(headerBytes, first);
    }
    addSample(fd, 0, headerBytes);
    if (!growing) addSample(fd, size - std::min(EDGE_SAMPLE, size), std::min(EDGE_SAMPLE, size));
    uint64_t rows = _knowsRows ? layout->getCompleteRows(water) : 0;
    if (growing && rows > 0) --rows;
    const uint64_t sampled = std::min<uint64_t>(rows, SAMPLED_ROWS);
    for (uint64_t i = 0; i < sampled; ++i)
    {
        uint64_t t = sampled == 1 ? 0 : i * (rows - 1) / (sampled - 1);
        uint64_t begin = _rowsBegin + t * _rowStride;
        uint64_t edge = std::min(EDGE_SAMPLE, _rowBytes);
        addSample(fd, begin, edge);
        addSample(fd, begin + _rowBytes - edge, edge);
    }
    close(fd);
}

void KRMFileWatch::addSample(int fd, uint64_t offset, uint64_t bytes)
{
    Sample sample;
    sample.offset = offset;
    sample.bytes.resize(static_cast<size_t>(bytes));
    if (bytes == 0 || readAt(fd, offset, sample.bytes.data(), sample.bytes.size()) != static_cast<ssize_t>(bytes))
        return;
    maskRecordCount(offset, sample.bytes);
    _samples.push_back(sample);
}

bool KRMFileWatch::matchesSamples(const Identity& now) const
{
    int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;   // gone: what netCDF reads is left as it was
    struct stat info;
    bool same = fstat(fd, &info) == 0 && info.st_dev == now.device && info.st_ino == now.inode;
    bool matches = true;
    std::vector<unsigned char> bytes;
    for (const Sample& sample : _samples)
    {
        if (!same || !matches) break;
        // A sample the file has lost is the cut's, not a difference.
        uint64_t end = sample.offset + sample.bytes.size();
        if (sample.offset != 0 && end > static_cast<uint64_t>(info.st_size)) continue;
        size_t length = static_cast<size_t>(std::min<uint64_t>(sample.bytes.size(), info.st_size));
        bytes.resize(length);
        ssize_t got = readAt(fd, sample.offset, bytes.data(), length);
        // Short where the file was cut after the fstat: the rest is the cut's.
        bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
        maskRecordCount(sample.offset, bytes);
        matches = got >= 0 && std::equal(bytes.begin(), bytes.end(), sample.bytes.begin());
    }
    close(fd);
    return matches;
}

bool KRMFileWatch::isRowInside(unsigned int t, off_t size) const
{
    if (!_knowsRows) return true;
    uint64_t end = _rowsBegin + static_cast<uint64_t>(t) * _rowStride + _rowBytes;
    return size >= 0 && end <= static_cast<uint64_t>(size);
}

KRMFileWatch::RowState KRMFileWatch::checkRow(unsigned int t)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_replaced) return FILE_REPLACED;
    // Before the stat: a write after it is stamped no earlier.
    const struct timespec before = clockNow();
    Identity now;
    // Another file at the name, or none: netCDF reads the one it opened.
    if (!_watching || !statPath(now) || now.device != _opened.device || now.inode != _opened.inode)
        return ROW_READABLE;
    const bool written = now.size != _verified.size || !sameTime(now.modified, _verified.modified);
    if (written || !sameTime(now.changed, _verified.changed) || !_verifiedSettled)
    {
        // Without the rows' places, a write cannot be told from a new run.
        if ((written && !_knowsRows && !_growing) || !matchesSamples(now))
        {
            _replaced = true;
            return FILE_REPLACED;
        }
        _verified = now;
        _verifiedSettled = isSettled(now, before);
    }
    return isRowInside(t, _verified.size) ? ROW_READABLE : ROW_GONE;
}

bool KRMFileWatch::allowsRow(unsigned int t, std::string& message)
{
    RowState state = checkRow(t);
    if (state == ROW_READABLE) return true;
    std::ostringstream problem;
    if (state == ROW_GONE)
    {
        problem << _path << ": time step " << t
                << ": the file was cut short after it was opened and no longer holds this step's stage";
    }
    else
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_replacedReported) problem << describeWrittenOver();
        _replacedReported = true;
    }
    message = problem.str();
    return false;
}

std::string KRMFileWatch::describeWrittenOver() const
{
    return _path + ": the file was written over after it was opened (another run under the same name?): "
                   "the steps not read before are left dry; load it again to see the new contents";
}

KRMFileWatch::PathState KRMFileWatch::checkPath(std::string& message)
{
    Identity now;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_watching) return PATH_OPENED;
        if (!statPath(now)) return PATH_GONE;
        if (now.device != _opened.device || now.inode != _opened.inode) return PATH_OTHER;
    }
    if (checkRow(0) != FILE_REPLACED) return PATH_OPENED;
    std::lock_guard<std::mutex> lock(_mutex);
    message = describeWrittenOver();
    return PATH_WRITTEN_OVER;
}

bool KRMFileWatch::isSameFile(std::string& message)
{
    Identity now;
    bool other = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_watching) return true;
        other = !statPath(now) || now.device != _opened.device || now.inode != _opened.inode;
    }
    if (other)
    {
        message = _path + ": the file was replaced by another or removed";
        return false;
    }
    // A cut is told by the records the header counts.
    if (checkRow(0) != FILE_REPLACED) return true;
    allowsRow(0, message);
    return false;
}
