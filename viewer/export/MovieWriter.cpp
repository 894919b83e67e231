#include "MovieWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace
{
    struct MovieFormat
    {
        const char* extension;
        const char* muxer;       // named, as the output has no name to guess it from
        const char* codec;       // null: ffmpeg's own choice for the container
        bool fastStart;          // the index at the front, for playing while downloading
        bool evenSides;
    };

    const MovieFormat FORMATS[] = {
        {"mp4", "mp4", "libx264", true, true},       {"m4v", "ipod", "libx264", true, true},
        {"mov", "mov", "libx264", true, true},       {"mkv", "matroska", "libx264", false, true},
        {"webm", "webm", 0, false, true},            {"avi", "avi", 0, false, true},
        {"gif", "gif", 0, false, false},
    };

    const MovieFormat* formatOf(const std::string& path)
    {
        std::string extension = getOutputExtension(path);
        for (const MovieFormat& format : FORMATS)
            if (extension == format.extension) return &format;
        return 0;
    }

    // The encoder's output, our temporary file, by its descriptor.
    const int OUTPUT_DESCRIPTOR = 3;
    const char* const OUTPUT_NAME = "/dev/fd/3";

    const int POLL_MILLISECONDS = 100;
    const long WAIT_NANOSECONDS = 10 * 1000 * 1000;

    bool isProgram(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
    }
}

bool checkMovieFormat(const std::string& path, unsigned int width, unsigned int height, std::string* error)
{
    const MovieFormat* format = formatOf(path);
    if (!format)
    {
        // ".mp4" alone is a hidden file's name with no extension: what is
        // missing is the name before it.
        const std::string name = getOutputName(path);
        if (name.size() > 1 && name[0] == '.' && formatOf("video" + name))
        {
            *error = "cannot write " + path + ": the name has no stem: give one before " + name + ", as run" + name;
            return false;
        }
        *error = "cannot write " + path + ": give a video file name ending in .mp4, .m4v, .mov, .mkv, .webm, .avi or .gif";
        return false;
    }
    if (format->evenSides && (width % 2 != 0 || height % 2 != 0))
    {
        *error = "cannot write " + path + ": the video size " + std::to_string(width) + "x" +
                 std::to_string(height) + " must be even on both sides";
        return false;
    }
    return true;
}

bool findEncoder(std::string* encoder, std::string* error)
{
    const char* variable = std::getenv("PATH");
    std::string path = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
    std::string::size_type begin = 0;
    while (begin <= path.size())
    {
        std::string::size_type end = path.find(':', begin);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(begin, end - begin);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/ffmpeg";
        if (isProgram(candidate))
        {
            *encoder = candidate;
            return true;
        }
        begin = end + 1;
    }
    *error = "no video encoder: the ffmpeg program is not on the search path (install the Debian package ffmpeg)";
    return false;
}

MovieWriter::MovieWriter(const std::string& path, const volatile sig_atomic_t* stop):
    _file(path),
    _stop(stop),
    _width(0),
    _height(0),
    _pid(-1),
    _input(-1),
    _log(-1),
    _exitedWithZero(false),
    _previousPipeHandler(SIG_DFL),
    _ignoringPipe(false)
{
}

MovieWriter::~MovieWriter()
{
    if (_pid > 0)
    {
        // Abandoned: killed before its input ends, so that it does not
        // finish a file that is about to be removed; a stopped encoder
        // ends too.
        kill(_pid, SIGKILL);
        waitForEncoder();
    }
    if (_input >= 0) close(_input);
    if (_log >= 0) close(_log);
    if (_ignoringPipe) signal(SIGPIPE, _previousPipeHandler);
}

bool MovieWriter::open(const std::string& encoder, unsigned int width, unsigned int height, unsigned int fps,
                       std::string* error)
{
    const MovieFormat* format = formatOf(_file.getPath());
    if (!format) return checkMovieFormat(_file.getPath(), width, height, error);
    if (!_file.create(error)) return false;
    _width = width;
    _height = height;

    // Its messages go to a file, read when it fails: a pipe could fill and
    // stall it while we write frames.
    _log = memfd_create("encoder messages", MFD_CLOEXEC);
    int pipeEnds[2];
    if (_log < 0 || pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        *error = std::string("cannot start the video encoder: ") + std::strerror(errno);
        return false;
    }

    // It writes through descriptor 3, our temporary file: it opens no name
    // of the folder, which someone could have replaced. /dev/fd/3 rather
    // than a pipe, because the index at the front needs a file it can seek
    // in and read back; "file:" keeps ffmpeg from reading a protocol into
    // it.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> arguments = {encoder, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size,
                                          "-framerate", std::to_string(fps), "-i", "pipe:0", "-vf", "vflip"};
    if (format->codec) arguments.insert(arguments.end(), {"-c:v", format->codec});
    if (format->evenSides) arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p"});
    if (format->fastStart) arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    arguments.insert(arguments.end(), {"-f", format->muxer, "file:" + std::string(OUTPUT_NAME)});

    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(0);

    // Its standard streams, the output, and nothing else of ours: not the
    // model files the plug-in holds open, nor this pipe's other end.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, _log, 2);
    posix_spawn_file_actions_adddup2(&actions, _file.getDescriptor(), OUTPUT_DESCRIPTOR);
    posix_spawn_file_actions_addclosefrom_np(&actions, OUTPUT_DESCRIPTOR + 1);
    int failed = posix_spawn(&_pid, encoder.c_str(), &actions, 0, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    if (failed)
    {
        _pid = -1;
        close(pipeEnds[1]);
        *error = "cannot start the video encoder " + encoder + ": " + std::strerror(failed);
        return false;
    }
    // Written without blocking, so that an interrupt is seen even while a
    // stopped encoder reads nothing.
    _input = pipeEnds[1];
    fcntl(_input, F_SETFL, fcntl(_input, F_GETFL) | O_NONBLOCK);
    // An encoder that ends early closes the pipe: that is an error to
    // report, not a signal that ends the viewer.
    _previousPipeHandler = signal(SIGPIPE, SIG_IGN);
    _ignoringPipe = true;
    return true;
}

bool MovieWriter::sendToEncoder(const unsigned char* data, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        if (isStopped())
        {
            errno = EINTR;
            return false;
        }
        ssize_t n = ::write(_input, data + done, size - done);
        if (n > 0)
        {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd ready = {_input, POLLOUT, 0};
            poll(&ready, 1, POLL_MILLISECONDS);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
    return true;
}

bool MovieWriter::writeFrame(const osg::Image& image, std::string* error)
{
    const size_t rowBytes = static_cast<size_t>(_width) * 3;
    if (_input < 0 || static_cast<unsigned int>(image.s()) != _width ||
        static_cast<unsigned int>(image.t()) != _height || image.getPixelFormat() != GL_RGB ||
        image.getDataType() != GL_UNSIGNED_BYTE || image.getRowSizeInBytes() != rowBytes)
    {
        *error = "cannot write " + _file.getPath() + ": a frame of the wrong size or kind";
        return false;
    }
    if (sendToEncoder(image.data(), rowBytes * _height)) return true;
    *error = encoderFailure(true);
    return false;
}

bool MovieWriter::finish(std::string* error)
{
    if (_pid <= 0)
    {
        *error = "cannot write " + _file.getPath() + ": the video encoder is not running";
        return false;
    }
    if (!waitForEncoder())
    {
        *error = encoderFailure(false);
        return false;
    }
    struct stat written;
    if (fstat(_file.getDescriptor(), &written) == 0 && written.st_size == 0)
    {
        *error = "cannot write " + _file.getPath() + ": the video encoder wrote nothing (exit status 0)";
        return false;
    }
    return _file.commit(error);
}

bool MovieWriter::waitForEncoder()
{
    if (_input >= 0) close(_input);
    _input = -1;
    if (_pid <= 0) return false;
    int status = 0;
    pid_t done = 0;
    bool killed = false;
    // Polled, so that an interrupt ends an encoder that never exits.
    while ((done = waitpid(_pid, &status, WNOHANG)) == 0 || (done < 0 && errno == EINTR))
    {
        if (isStopped() && !killed)
        {
            kill(_pid, SIGKILL);
            killed = true;
        }
        struct timespec pause = {0, WAIT_NANOSECONDS};
        nanosleep(&pause, 0);
    }
    _pid = -1;
    _exitedWithZero = false;
    if (done <= 0) _exit = "it could not be waited for";
    else if (WIFSIGNALED(status)) _exit = "it was ended by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0) _exit = "exit status " + std::to_string(WEXITSTATUS(status));
    // It exits with 0 when only the end of the file could not be written
    // (a full disk, say); at this log level anything it says is an error.
    else if (!readLog().empty()) _exit = "exit status 0, but it reported errors";
    else
    {
        _exit = "exit status 0";
        _exitedWithZero = true;
        return true;
    }
    return false;
}

std::string MovieWriter::readLog()
{
    std::string said;
    if (_log < 0) return said;
    char buffer[4096];
    off_t at = 0;
    ssize_t n;
    while ((n = pread(_log, buffer, sizeof(buffer), at)) > 0)
    {
        said.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return said;
}

std::string MovieWriter::encoderFailure(bool early)
{
    if (_pid > 0) waitForEncoder();
    // Gone without a word before it had every frame: it did not fail as
    // such, but the video would lack the rest.
    if (early && _exitedWithZero)
        return "cannot write " + _file.getPath() + ": the video encoder ended before it had read every frame (" +
               _exit + ")";
    std::string said = readLog();
    // Its words name its output; the user knows the final name.
    const std::string output = OUTPUT_NAME;
    for (const std::string& name : {"file:" + output, output})
        for (std::string::size_type at; (at = said.find(name)) != std::string::npos;)
            said.replace(at, name.size(), _file.getPath());
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    // The last lines say what went wrong; the start may be long.
    if (said.size() > 1000) said = "..." + said.substr(said.size() - 1000);
    return "cannot write " + _file.getPath() + ": the video encoder failed (" + _exit + ")" +
           (said.empty() ? "" : ":\n" + said);
}
