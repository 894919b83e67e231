/*
 * Writes output under a temporary name and renames it to the requested one when complete, so that
 * a failed run leaves no half-written file under that name. The constructor derives the temporary
 * name, create or write makes the file, and commit renames it; without a successful commit the
 * destructor deletes it. The _created flag carries this state between them. The free functions
 * check a target file or folder beforehand, and writeAll is the write loop for any descriptor,
 * pipes included.
 */
#include "OutputFile.h"

#include <osgDB/FileNameUtils>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace
{
    // Gives a folder that can be tested even when the path names none: "run.mp4" yields "." and
    // "/run.mp4" yields "/".
    std::string folderOf(const std::string& path)
    {
        std::string folder = osgDB::getFilePath(path);
        if (folder.empty()) return path.compare(0, 1, "/") == 0 ? "/" : ".";
        return folder;
    }

    std::string systemError() { return std::strerror(errno); }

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
        // Adding a file to a folder takes both write and search permission.
        if (access(folder.c_str(), W_OK | X_OK) != 0)
        {
            *error = "cannot write " + what + ": " + folder + ": " + systemError();
            return false;
        }
        return true;
    }
}

OutputFile::OutputFile(const std::string& path):
    _path(path),
    _created(false)
{
    std::string folder = osgDB::getFilePath(path);
    std::string name = osgDB::getSimpleFileName(path);
    std::string extension = osgDB::getFileExtensionIncludingDot(name);
    std::string stem = osgDB::getNameLessExtension(name);
    // With process 4242, "out/run.mp4" becomes "out/.run.part-4242.mp4". The process number keeps
    // two running viewers apart, and the extension stays last for programs that choose a format by
    // it.
    _temporaryPath = (folder.empty() ? std::string() : folder + "/") + "." + stem + ".part-" +
                     std::to_string(static_cast<long>(getpid())) + extension;
}

OutputFile::~OutputFile()
{
    if (_created) unlink(_temporaryPath.c_str());
}

// A pipe may take only part of the data: if 65536 of 100000 bytes go in, the next round offers the
// other 34464. On failure errno is left for the caller's message.
bool writeAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size)
    {
        ssize_t n = ::write(fd, bytes + done, size - done);
        // Interrupted by a signal before anything was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::create(std::string* error)
{
    return write(std::string(), error);
}

// Each call truncates, so the file holds the bytes of the last call, not a sum of them.
bool OutputFile::write(const std::string& bytes, std::string* error)
{
    int fd = open(_temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        *error = "cannot write " + _path + ": " + systemError();
        return false;
    }
    // Set before the bytes are written, so that a file cut short by a full disk is deleted too.
    _created = true;
    if (!writeAll(fd, bytes.data(), bytes.size()))
    {
        *error = "cannot write " + _path + ": " + systemError();
        close(fd);
        return false;
    }
    // Some file systems report a failed write only at close.
    if (close(fd) != 0)
    {
        *error = "cannot write " + _path + ": " + systemError();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string* error)
{
    // The rename replaces an existing file of that name in one step. When it fails, _created stays
    // true and the destructor still removes the temporary file.
    if (!_created || rename(_temporaryPath.c_str(), _path.c_str()) != 0)
    {
        *error = "cannot write " + _path + ": " + (_created ? systemError() : std::string("nothing was written"));
        return false;
    }
    _created = false;
    return true;
}

bool checkOutputFile(const std::string& path, std::string* error)
{
    if (path.empty() || path.back() == '/')
    {
        *error = "cannot write \"" + path + "\": not a file name";
        return false;
    }
    if (!checkWritableFolder(folderOf(path), path, error)) return false;
    struct stat info;
    // A path that does not exist yet passes, while a device or a folder of that name is refused.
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
    // An existing path must itself be a writable folder; otherwise its parent must be, so that it
    // can be made there.
    if (stat(path.c_str(), &info) == 0) return checkWritableFolder(path, "frames into " + path, error);
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // Without the trimming, "out/frames/" would give "out/frames" as its own parent, and the check
    // would fail on a folder still to be made.
    return checkWritableFolder(folderOf(trimmed), "frames into " + path, error);
}

bool makeOutputFolder(const std::string& path, std::string* error)
{
    // EEXIST also comes back for a plain file, which checkOutputFolder then refuses. Only the last
    // folder of the path is made, not its parents.
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return checkOutputFolder(path, error);
    *error = "cannot make the folder " + path + ": " + systemError();
    return false;
}
