// Files the viewer writes. Each is written under a temporary name in its
// own folder and renamed when complete, so that a failed or interrupted
// write never leaves a partial file under the name the user gave.
#ifndef KRM_OUTPUT_FILE_H
#define KRM_OUTPUT_FILE_H 1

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

    // The hidden temporary name beside the final one; it keeps the final
    // name's extension, by which encoders pick their format.
    const std::string& getTemporaryPath() const { return _temporaryPath; }

    // Creates the temporary file, empty; fails if it cannot.
    bool create(std::string* error);

    // Writes the whole of the bytes into the temporary file, checking every
    // write and the close: a full disk is found here, not later.
    bool write(const std::string& bytes, std::string* error);

    // Gives the temporary file its final name, replacing what was there.
    bool commit(std::string* error);

private:
    OutputFile(const OutputFile&);
    OutputFile& operator=(const OutputFile&);

    std::string _path;
    std::string _temporaryPath;
    bool _created;
};

// Whether a file can be written at the path: its folder exists and may be
// written to, and what is there already, if anything, is a regular file
// (never a device, a folder or the like, which a rename would replace).
bool checkOutputFile(const std::string& path, std::string* error);

// Writes all the bytes to the descriptor, through interruptions; false with
// errno set when it cannot.
bool writeAll(int fd, const void* data, size_t size);

// Whether frames can be written into the folder: it is a folder that may be
// written to, or it does not exist yet and its parent folder may be.
bool checkOutputFolder(const std::string& path, std::string* error);

// Makes the folder when it does not exist yet.
bool makeOutputFolder(const std::string& path, std::string* error);

#endif
