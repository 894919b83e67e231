// Files the viewer writes. Each is written under a temporary name in its
// own folder and renamed when complete, so that a failed or interrupted
// write never leaves a partial file under the name the user gave. The
// temporary name cannot be guessed, and it is created afresh (never
// opened through a link someone put there); the rename replaces whatever
// is at the final name, a link included, without following it.
#ifndef KRM_OUTPUT_FILE_H
#define KRM_OUTPUT_FILE_H 1

#include <signal.h>

#include <cstddef>
#include <string>

class OutputFile
{
public:
    // Nothing is created until create().
    explicit OutputFile(const std::string& path);

    // Removes the temporary file unless it was committed.
    ~OutputFile();

    const std::string& getPath() const { return _path; }

    // The hidden temporary name beside the final one, once created.
    const std::string& getTemporaryPath() const { return _temporaryPath; }

    // The open temporary file, for another program to write (-1 before
    // create() and after commit()).
    int getDescriptor() const { return _fd; }

    // Creates the temporary file, empty; fails if it cannot.
    bool create(std::string* error);

    // Writes the whole of the bytes into the temporary file (created first
    // if it is not yet), checking every write: a full disk is found here,
    // not later.
    bool write(const std::string& bytes, std::string* error);

    // Closes the temporary file, checking the close, and gives it its final
    // name, replacing what was there.
    bool commit(std::string* error);

private:
    OutputFile(const OutputFile&);
    OutputFile& operator=(const OutputFile&);

    std::string _path;
    std::string _temporaryPath;
    int _fd;
};

// Output names are POSIX names: a backslash is a character of the name,
// not a folder separator. The folder ("." for a bare name), the last
// component, and its extension in lower case without the dot.
std::string getOutputFolder(const std::string& path);
std::string getOutputName(const std::string& path);
std::string getOutputExtension(const std::string& path);

// Whether a file can be written at the path: its folder exists and may be
// written to, and what is there already, if anything, is a regular file
// (never a device, a folder or the like, which a rename would replace).
bool checkOutputFile(const std::string& path, std::string* error);

// Writes all the bytes to the descriptor, through interruptions unless
// *stop is set by then; false with errno set when it cannot.
bool writeAll(int fd, const void* data, size_t size, const volatile sig_atomic_t* stop = 0);

// Whether frames can be written into the folder: it is a folder that may be
// written to and holds no frames yet (of another run, which would be mixed
// with these), or it does not exist yet and its parent folder may be
// written to.
bool checkOutputFolder(const std::string& path, std::string* error);

// Makes the folder when it does not exist yet.
bool makeOutputFolder(const std::string& path, std::string* error);

#endif
