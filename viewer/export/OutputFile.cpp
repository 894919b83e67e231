/*
 * Writes an output under a temporary name in its final folder and renames it when it is complete.
 * create() opens the temporary file, write() calls it when needed and appends, and commit() closes
 * and renames. An _fd of 0 or more means the file is not yet committed, and the destructor then
 * removes it. The check functions test a path without writing anything, and the name functions
 * they and create() share split a path at its last slash and dot.
 */
#include "OutputFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{
    const int MAX_NAME_TRIES = 100;

    std::string systemError() { return std::strerror(errno); }

    // "out//" becomes "out", while "/" stays. Without this, getOutputFolder("out/") would give
    // "out" itself and not the folder above it.
    std::string withoutTrailingSlashes(std::string path)
    {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }

    // Twelve letters and digits no one can guess.
    bool randomTag(std::string* tag)
    {
        static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        unsigned char bytes[12];
        size_t got = 0;
        while (got < sizeof(bytes))
        {
            // getrandom() may be interrupted or give fewer bytes than asked, so the loop goes on
            // from what it got.
            ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        tag->clear();
        // sizeof counts the closing zero, so the modulus is 62: byte 63 gives 63 % 62 = 1, the
        // letter b.
        for (unsigned char byte : bytes) tag->push_back(LETTERS[byte % (sizeof(LETTERS) - 1)]);
        return true;
    }

    bool checkWritableFolder(const std::string& folder, const std::string& what, std::string* error)
    {
        struct stat info;
        if (stat(folder.c_str(), &info) != 0)
        {
            *error = "cannot write " + what + ": the folder " + folder + " does not exist";
            return false;
        }
        if (!S_ISDIR(info.st_mode))
        {
            *error = "cannot write " + what + ": " + folder + " is not a folder";
            return false;
        }
        // Making and renaming entries in a folder takes both write and search permission.
        if (access(folder.c_str(), W_OK | X_OK) != 0)
        {
            *error = "cannot write " + what + ": " + folder + ": " + systemError();
            return false;
        }
        return true;
    }

    // The export's frames are frame-NNNNN.png.
    bool isFrameName(const std::string& name)
    {
        // The two fixed parts are 10 characters, so something must stand between them; it need not
        // be digits. The size is tested first, which keeps size() - 4 from wrapping on a short
        // name.
        return name.size() > 10 && name.compare(0, 6, "frame-") == 0 && name.compare(name.size() - 4, 4, ".png") == 0;
    }

    size_t countFrames(const std::string& folder)
    {
        size_t count = 0;
        DIR* dir = opendir(folder.c_str());
        if (!dir) return 0;
        while (dirent* entry = readdir(dir))
            if (isFrameName(entry->d_name)) ++count;
        closedir(dir);
        return count;
    }
}

std::string getOutputFolder(const std::string& path)
{
    // "a.png" gives ".", "/a.png" gives "/" and "out/a.png" gives "out".
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string getOutputName(const std::string& path)
{
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string getOutputExtension(const std::string& path)
{
    // Only the name is searched, so the dot in "run.1/movie" does not count. A name such as ".png"
    // has no extension, and "a.PNG" gives "png".
    std::string name = getOutputName(path);
    std::string::size_type dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return std::string();
    std::string extension = name.substr(dot + 1);
    // tolower() is undefined for negative values, which a plain char above 127 may have; hence the
    // unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

OutputFile::OutputFile(const std::string& path):
    _path(path),
    _fd(-1)
{
}

OutputFile::~OutputFile()
{
    // After commit() _fd is -1, so the finished file is left alone.
    if (_fd >= 0)
    {
        close(_fd);
        unlink(_temporaryPath.c_str());
    }
}

// One write may take only part of the data, so the loop resumes at done. An interrupted write is
// tried again unless *stop is set; then the result is false with errno still EINTR. stop may be
// null.
bool writeAll(int fd, const void* data, size_t size, const volatile sig_atomic_t* stop)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size)
    {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR && !(stop && *stop)) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::create(std::string* error)
{
    // A file already open is kept, so repeated write() calls append to it.
    if (_fd >= 0) return true;
    // The final name's extension stays last, as encoders and viewers of a
    // half-written file expect.
    const std::string folder = getOutputFolder(_path);
    const std::string name = getOutputName(_path);
    const std::string extension = getOutputExtension(_path);
    // For "out/run.MP4" the stem is "run" and the temporary name is "out/.run.part-", the tag and
    // ".MP4". The ending is cut from the name, not from the lower-cased extension, so its case is
    // kept.
    const std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    // The same folder as the final name, because rename() cannot cross file systems.
    const std::string prefix = _path.find('/') == std::string::npos ? std::string() : folder == "/" ? folder : folder + "/";
    const std::string start = prefix + "." + stem + ".part-";
    for (int attempt = 0; attempt < MAX_NAME_TRIES; ++attempt)
    {
        std::string tag;
        if (!randomTag(&tag))
        {
            *error = "cannot write " + _path + ": no random name: " + systemError();
            return false;
        }
        std::string temporary = start + tag + (extension.empty() ? "" : name.substr(name.size() - extension.size() - 1));
        // Mode 0666 less the umask, as any new file.
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            _fd = fd;
            _temporaryPath = temporary;
            return true;
        }
        // Only a name already taken is worth another tag; other errors would come again. O_EXCL is
        // what makes open() refuse an existing name.
        if (errno != EEXIST) break;
    }
    *error = "cannot write " + _path + ": " + systemError();
    return false;
}

bool OutputFile::write(const std::string& bytes, std::string* error)
{
    if (!create(error)) return false;
    if (!writeAll(_fd, bytes.data(), bytes.size()))
    {
        *error = "cannot write " + _path + ": " + systemError();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string* error)
{
    if (_fd < 0)
    {
        *error = "cannot write " + _path + ": nothing was written";
        return false;
    }
    // Given up before closing, so that the destructor neither closes the descriptor again nor
    // removes the file under its old name.
    int fd = _fd;
    _fd = -1;
    // close() can still report a failed write, and the rename is then skipped, leaving an earlier
    // file of the final name as it was.
    if (close(fd) != 0 || rename(_temporaryPath.c_str(), _path.c_str()) != 0)
    {
        *error = "cannot write " + _path + ": " + systemError();
        // After the message is made, since unlink() may change errno.
        unlink(_temporaryPath.c_str());
        return false;
    }
    return true;
}

bool checkOutputFile(const std::string& path, std::string* error)
{
    if (path.empty() || path.back() == '/')
    {
        *error = "cannot write \"" + path + "\": not a file name";
        return false;
    }
    if (!checkWritableFolder(getOutputFolder(path), path, error)) return false;
    struct stat info;
    // A path that does not exist yet passes, and so does a regular file, which commit() replaces.
    // A device or a folder is refused.
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    {
        *error = "cannot write " + path + ": it exists and is not a regular file";
        return false;
    }
    return true;
}

bool checkOutputFolder(const std::string& path, std::string* error)
{
    if (path.empty())
    {
        *error = "cannot write frames: no folder given";
        return false;
    }
    struct stat info;
    // An existing folder must be writable and hold no frames. For a new one the folder above is
    // checked, as that is where it will be made.
    if (stat(path.c_str(), &info) == 0)
    {
        if (!checkWritableFolder(path, "frames into " + path, error)) return false;
        size_t frames = countFrames(path);
        if (frames == 0) return true;
        *error = "cannot write frames into " + path + ": it holds " + std::to_string(frames) +
                 (frames == 1 ? " frame" : " frames") +
                 " (frame-*.png) already, which would be mixed with these: remove them or give another folder";
        return false;
    }
    return checkWritableFolder(getOutputFolder(withoutTrailingSlashes(path)), "frames into " + path, error);
}

bool makeOutputFolder(const std::string& path, std::string* error)
{
    // mkdir() makes one level only. A path that exists already goes through the check too, which
    // refuses it if it is a file or holds frames.
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return checkOutputFolder(path, error);
    *error = "cannot make the folder " + path + ": " + systemError();
    return false;
}
