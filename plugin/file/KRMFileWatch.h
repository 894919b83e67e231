#ifndef KRM_FILE_WATCH_H
#define KRM_FILE_WATCH_H 1

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

class KRMFileLayout;

// Whether the file a reader opened still holds what it held then, asked
// before and after a stage row is read. netCDF goes on reading the file it
// opened, so removing its name or renaming another file over it changes
// nothing it reads, and a model appending steps leaves the rows before them
// alone. A file cut short has lost its last rows, and one written over in
// place (a run restarted under the same name) holds another run. The two
// are told apart by bytes taken at open, the header, the end of the file
// and the ends of a few stage rows, which appending or cutting leave as they
// were and a new run does not. The file's times come from a coarse clock,
// and a time can be set back: a file whose times are recent when it is
// looked at, or whose change time differs, has its samples compared even if
// its size and modification time are as they were. Safe on several threads
// at once.
class KRMFileWatch
{
public:
    KRMFileWatch();

    // Takes the file's identity (device, inode, size, modification and
    // change times) and its samples. layout, when the file is a classic
    // one, says where the water's rows lie; without it, or for a file that
    // is not classic, any write (another size or modification time) counts
    // as a new file.
    // growing: the file is being appended to, and its last record may
    // still change (a stage at its fill value written over): it is left
    // out of the samples, with the end of the file.
    void open(const std::string& path, const KRMFileLayout* layout, bool growing = false);

    // Whether the file at the path has been written over or replaced by
    // another (renamed over it, or removed), as a followed file must not be;
    // message says which, once for the file written over. A file that grew,
    // or was cut, is the same file.
    bool isSameFile(std::string& message);

    // What is at the path now, for a reader that opens it again by its
    // name (the point probe): the file opened, none, another file (renamed
    // over it), or the file opened written over by another run. message
    // holds the written-over line every time it is asked.
    enum PathState { PATH_OPENED, PATH_GONE, PATH_OTHER, PATH_WRITTEN_OVER };
    PathState checkPath(std::string& message);

    // False when row t can no longer be read from the file as it was: it is
    // past the end of a file cut short (message says so, once for each
    // step), or the file has been written over (message says so the first
    // time, and is empty after that).
    bool allowsRow(unsigned int t, std::string& message);

private:
    struct Identity
    {
        dev_t device;
        ino_t inode;
        off_t size;
        struct timespec modified;
        struct timespec changed;
    };
    struct Sample
    {
        uint64_t offset;
        std::vector<unsigned char> bytes;
    };
    enum RowState { ROW_READABLE, ROW_GONE, FILE_REPLACED };

    RowState checkRow(unsigned int t);
    bool statPath(Identity& identity) const;
    std::string describeWrittenOver() const;
    static struct timespec getSettledAt(const Identity& identity);
    static bool isSettled(const Identity& identity, const struct timespec& takenAfter);
    bool matchesSamples(const Identity& now) const;
    bool isRowInside(unsigned int t, off_t size) const;
    void addSample(int fd, uint64_t offset, uint64_t bytes);

    std::mutex _mutex;
    std::string _path;
    bool _watching;
    bool _growing;
    Identity _opened;
    // The last state of the file whose samples matched, and whether its
    // times were old enough then that any later write changes them.
    Identity _verified;
    bool _verifiedSettled;
    // Stage row t lies at _rowsBegin + t * _rowStride, _rowBytes long.
    bool _knowsRows;
    uint64_t _rowsBegin;
    uint64_t _rowStride;
    uint64_t _rowBytes;
    std::vector<Sample> _samples;
    bool _replaced;
    bool _replacedReported;
};

#endif
