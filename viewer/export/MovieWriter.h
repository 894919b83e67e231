// Videos encoded by the ffmpeg program, run as a child process with its
// arguments as a vector (no shell), fed raw frames through a pipe. It
// writes into the temporary file we opened, by its descriptor, and
// inherits no other.
#ifndef KRM_MOVIE_WRITER_H
#define KRM_MOVIE_WRITER_H 1

#include "OutputFile.h"

#include <osg/Image>

#include <sys/types.h>

#include <signal.h>

#include <string>

// Whether the file's extension is a video format written here, and the
// size suits it (H.264 and the others need even sides).
bool checkMovieFormat(const std::string& path, unsigned int width, unsigned int height, std::string* error);

// The ffmpeg program on the search path (PATH), as a full path.
bool findEncoder(std::string* encoder, std::string* error);

class MovieWriter
{
public:
    // Once *stop is set (by a signal handler), writing and waiting give up
    // at once and the encoder is killed, whatever it is doing.
    MovieWriter(const std::string& path, const volatile sig_atomic_t* stop);

    // An unfinished video is abandoned: the encoder is killed and its
    // partial file removed.
    ~MovieWriter();

    // Starts the encoder on frames of the size, shown fps a second.
    bool open(const std::string& encoder, unsigned int width, unsigned int height, unsigned int fps,
              std::string* error);

    // One frame: RGB, bottom row first, as OpenGL reads it, of the size
    // given to open().
    bool writeFrame(const osg::Image& image, std::string* error);

    // Ends the input, waits for the encoder and, when it succeeded and
    // wrote something, gives the video its final name.
    bool finish(std::string* error);

private:
    MovieWriter(const MovieWriter&);
    MovieWriter& operator=(const MovieWriter&);

    bool isStopped() const { return _stop && *_stop; }
    bool sendToEncoder(const unsigned char* data, size_t size);

    // Closes the pipe and waits; true when the encoder exited with 0 and
    // said nothing. Otherwise _exit says how it ended. An encoder still
    // running when *stop is set is killed.
    bool waitForEncoder();
    std::string readLog();
    // early: it stopped reading before the last frame.
    std::string encoderFailure(bool early);

    OutputFile _file;
    const volatile sig_atomic_t* _stop;
    unsigned int _width, _height;
    pid_t _pid;
    int _input;
    int _log;
    bool _exitedWithZero;
    std::string _exit;
    void (*_previousPipeHandler)(int);
    bool _ignoringPipe;
};

#endif
