// Videos encoded by the ffmpeg program, run as a child process with its
// arguments as a vector (no shell), fed raw frames through a pipe.
#ifndef KRM_MOVIE_WRITER_H
#define KRM_MOVIE_WRITER_H 1

#include "OutputFile.h"

#include <osg/Image>

#include <sys/types.h>

#include <cstdio>
#include <string>

// Whether the file's extension is a video format written here, and the
// size suits it (H.264 and the others need even sides).
bool checkMovieFormat(const std::string& path, unsigned int width, unsigned int height, std::string* error);

// The ffmpeg program on the search path (PATH), as a full path.
bool findEncoder(std::string* encoder, std::string* error);

class MovieWriter
{
public:
    MovieWriter(const std::string& path);

    // An unfinished video is abandoned: the encoder is stopped and its
    // partial file removed.
    ~MovieWriter();

    // Starts the encoder on frames of the size, shown fps a second.
    bool open(const std::string& encoder, unsigned int width, unsigned int height, unsigned int fps,
              std::string* error);

    // One frame: RGB, bottom row first, as OpenGL reads it, of the size
    // given to open().
    bool writeFrame(const osg::Image& image, std::string* error);

    // Ends the input, waits for the encoder and, when it succeeded, gives
    // the video its final name.
    bool finish(std::string* error);

private:
    MovieWriter(const MovieWriter&);
    MovieWriter& operator=(const MovieWriter&);

    // Closes the pipe and waits; true when the encoder exited with 0 and
    // said nothing. Otherwise _exit says how it ended.
    bool waitForEncoder();
    std::string readLog();
    std::string encoderFailure();

    OutputFile _file;
    unsigned int _width, _height;
    pid_t _pid;
    int _input;
    FILE* _log;
    std::string _exit;
    void (*_previousPipeHandler)(int);
    bool _ignoringPipe;
};

#endif
