// The whole of a small text file given on the command line (a viewpoint,
// a camera path), read with bounds: only a regular file (links followed),
// opened without waiting on a pipe that has no writer, and no more than
// the limit, so that a device or a pipe cannot hold the viewer or fill its
// memory.
#ifndef KRM_SMALL_TEXT_FILE_H
#define KRM_SMALL_TEXT_FILE_H 1

#include <cstddef>
#include <string>

// The most a viewpoint or a camera-path file may hold: a camera path as
// the recorder writes it takes about 100 bytes a frame, an hour at 60 frames
// a second 22 MB.
const std::size_t SMALL_TEXT_FILE_LIMIT = 32u * 1024u * 1024u;

// False with the reason (naming the path, and the limit for a file too
// large) when the file is not a regular file, cannot be read or holds more
// than limit bytes.
bool readSmallTextFile(const std::string& path, std::size_t limit, std::string* text, std::string* error);

// The limit in words, as "32 MiB".
std::string describeByteLimit(std::size_t limit);

#endif
