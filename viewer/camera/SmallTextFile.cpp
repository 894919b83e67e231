/*
 * Reads a whole file into memory under a byte limit. The path is opened first and then examined
 * through its descriptor, so the checks hold for the very file that is read, even if the path is
 * replaced in between. A failure leaves the text empty and sets the error, and once the file is
 * open it also closes the descriptor. Success leaves the error string untouched.
 */
#include "SmallTextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::string tooLarge(const std::string& path, std::size_t limit)
    {
        return path + " is larger than " + describeByteLimit(limit) + ", the most such a file may hold";
    }
}

std::string describeByteLimit(std::size_t limit)
{
    // Only whole multiples take the larger unit, so that no limit is rounded: 1536 leaves 512 over
    // a KiB and is given as "1536 bytes".
    const std::size_t mib = 1024u * 1024u, kib = 1024u;
    if (limit >= mib && limit % mib == 0) return std::to_string(limit / mib) + " MiB";
    if (limit >= kib && limit % kib == 0) return std::to_string(limit / kib) + " KiB";
    return std::to_string(limit) + " bytes";
}

bool readSmallTextFile(const std::string& path, std::size_t limit, std::string* text, std::string* error)
{
    text->clear();
    // Non-blocking, so that a pipe with no writer is refused below rather
    // than waited on; a regular file reads as ever.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        *error = path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0)
    {
        // Kept before close(), which may set errno itself and so lose the reason.
        const int reason = errno;
        close(fd);
        *error = path + " cannot be read: " + std::strerror(reason);
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        const bool folder = S_ISDIR(info.st_mode);
        close(fd);
        *error = folder ? path + " is a folder"
                        : path + " is not a regular file (a device, a pipe or a socket): give a text file of at most " +
                              describeByteLimit(limit);
        return false;
    }
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit)
    {
        close(fd);
        *error = tooLarge(path, limit);
        return false;
    }
    // One byte past the limit tells a file that grew since it was looked at.
    char buffer[65536];
    for (;;)
    {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        // A signal came before anything was read, so the same read is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
        {
            const int reason = errno;
            close(fd);
            text->clear();
            *error = path + " cannot be read: " + std::strerror(reason);
            return false;
        }
        if (got == 0) break;
        text->append(buffer, static_cast<std::size_t>(got));
        // Tested after the append, so the text can pass the limit by at most one buffer before it
        // is dropped.
        if (text->size() > limit)
        {
            close(fd);
            text->clear();
            *error = tooLarge(path, limit);
            return false;
        }
    }
    close(fd);
    return true;
}
