/*
 * Turns a run of raw RGB frames into a video by piping them to a child ffmpeg process, which
 * writes to a temporary file that gets its final name only on success. A run goes open, then
 * writeFrame once per frame, then finish; destroying the object earlier stops the child and drops
 * the partial file. The child's id, the pipe's write end and the log of its messages are the
 * shared state, and waitForEncoder is where the pipe is closed and the child reaped. Failures
 * while writing or finishing go through encoderFailure, which joins the exit reason with the
 * logged text.
 */
#include "MovieWriter.h"

#include <osgDB/FileNameUtils>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// POSIX leaves the declaration of this variable to the program; the encoder gets the viewer's
// environment through it.
extern char** environ;

namespace
{
    struct MovieFormat
    {
        const char* extension;
        const char* codec;       // null: ffmpeg's own choice for the container
        bool fastStart;          // the index at the front, for playing while downloading
        // Also selects the yuv420p output, which stores one colour sample for each 2x2 block of
        // pixels.
        bool evenSides;
    };

    const MovieFormat FORMATS[] = {
        {"mp4", "libx264", true, true},  {"m4v", "libx264", true, true}, {"mov", "libx264", true, true},
        {"mkv", "libx264", false, true}, {"webm", 0, false, true},       {"avi", 0, false, true},
        {"gif", 0, false, false},
    };

    // Matches without regard to case, so "Run.MP4" finds the mp4 row. The result points into the
    // static table and needs no freeing; null means an extension not listed.
    const MovieFormat* formatOf(const std::string& path)
    {
        std::string extension = osgDB::getLowerCaseFileExtension(path);
        for (const MovieFormat& format : FORMATS)
            if (extension == format.extension) return &format;
        return 0;
    }

    // Folders can carry the execute bit too, so access alone would accept a folder named ffmpeg.
    bool isProgram(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
    }
}

// The same size can pass for one format and fail for another: 641x480 is refused for .mp4 but
// accepted for .gif.
bool checkMovieFormat(const std::string& path, unsigned int width, unsigned int height, std::string* error)
{
    const MovieFormat* format = formatOf(path);
    if (!format)
    {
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
    // The test is <= so that an empty last entry counts: in "/usr/bin:" begin becomes 9, equal to
    // the size, and the empty folder found there means the current one. The next begin is 10 and
    // ends the loop.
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

MovieWriter::MovieWriter(const std::string& path):
    _file(path),
    _width(0),
    _height(0),
    _pid(-1),
    _input(-1),
    _log(0),
    _previousPipeHandler(SIG_DFL),
    _ignoringPipe(false)
{
}

MovieWriter::~MovieWriter()
{
    // The id is positive only while a child is still to be reaped; after finish or a failed frame
    // there is nothing to stop. The temporary file is removed after this body, when _file is
    // destroyed, so the encoder has ended by then.
    if (_pid > 0)
    {
        // Abandoned: the encoder is told to stop before its input ends, so
        // that it does not finish a file that is about to be removed.
        kill(_pid, SIGTERM);
        waitForEncoder();
    }
    if (_log) fclose(_log);
    if (_ignoringPipe) signal(SIGPIPE, _previousPipeHandler);
}

// A false return may leave the temporary file and the log behind; the destructor clears both.
bool MovieWriter::open(const std::string& encoder, unsigned int width, unsigned int height, unsigned int fps,
                       std::string* error)
{
    // With no format found, checkMovieFormat fails as well and supplies the message.
    const MovieFormat* format = formatOf(_file.getPath());
    if (!format) return checkMovieFormat(_file.getPath(), width, height, error);
    // Creating the empty file first shows an unwritable folder before any process starts. Since
    // the file then exists, the encoder needs -y to overwrite it.
    if (!_file.create(error)) return false;
    _width = width;
    _height = height;

    // Its messages go to a file, read when it fails: a pipe could fill and
    // stall it while we write frames.
    _log = tmpfile();
    // Close-on-exec keeps the child from inheriting the write end. If it held a copy, it would
    // never see its input end.
    int pipeEnds[2];
    if (!_log || pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        *error = std::string("cannot start the video encoder: ") + std::strerror(errno);
        return false;
    }

    // "file:" keeps ffmpeg from reading a protocol or an option into the
    // name, whatever characters it holds.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Order matters to ffmpeg: options before -i describe the raw input, those after it the
    // output, which is why -pix_fmt can appear twice. For 1280x720 at 25 the input part holds
    // "-video_size 1280x720 -framerate 25". The vflip filter turns the bottom-first rows upright.
    std::vector<std::string> arguments = {encoder, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size,
                                          "-framerate", std::to_string(fps), "-i", "pipe:0", "-vf", "vflip"};
    if (format->codec) arguments.insert(arguments.end(), {"-c:v", format->codec});
    if (format->evenSides) arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p"});
    if (format->fastStart) arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    arguments.push_back("file:" + _file.getTemporaryPath());

    std::vector<char*> argv;
    // These pointers reach into the strings of arguments, which must not change until the spawn is
    // done.
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on descriptor 0 loses the close-on-exec flag, so it survives into the encoder.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(_log), 2);
    int failed = posix_spawn(&_pid, encoder.c_str(), &actions, 0, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the viewer's copy of the read end closed, a write fails once the encoder is gone
    // instead of blocking on a full pipe.
    close(pipeEnds[0]);
    // posix_spawn returns its error number, so the message is made from that and not from errno.
    if (failed)
    {
        _pid = -1;
        close(pipeEnds[1]);
        *error = "cannot start the video encoder " + encoder + ": " + std::strerror(failed);
        return false;
    }
    _input = pipeEnds[1];
    // An encoder that ends early closes the pipe: that is an error to
    // report, not a signal that ends the viewer.
    _previousPipeHandler = signal(SIGPIPE, SIG_IGN);
    // Ignoring the signal affects the whole process until the destructor restores the former
    // handler. It is set after the spawn because an ignored signal stays ignored across exec.
    _ignoringPipe = true;
    return true;
}

bool MovieWriter::writeFrame(const osg::Image& image, std::string* error)
{
    // Rows must be packed without padding, as rawvideo expects: a width of 6 needs 18 bytes, and
    // an image aligned to 4 bytes, with rows of 20, is refused.
    const size_t rowBytes = static_cast<size_t>(_width) * 3;
    if (_input < 0 || static_cast<unsigned int>(image.s()) != _width ||
        static_cast<unsigned int>(image.t()) != _height || image.getPixelFormat() != GL_RGB ||
        image.getDataType() != GL_UNSIGNED_BYTE || image.getRowSizeInBytes() != rowBytes)
    {
        *error = "cannot write " + _file.getPath() + ": a frame of the wrong size or kind";
        return false;
    }
    if (writeAll(_input, image.data(), rowBytes * _height)) return true;
    *error = encoderFailure();
    return false;
}

// After a failed writeFrame the child has already been reaped, so this reports that it is not
// running.
bool MovieWriter::finish(std::string* error)
{
    if (_pid <= 0)
    {
        *error = "cannot write " + _file.getPath() + ": the video encoder is not running";
        return false;
    }
    if (!waitForEncoder())
    {
        *error = encoderFailure();
        return false;
    }
    return _file.commit(error);
}

bool MovieWriter::waitForEncoder()
{
    // Must come before the wait: the encoder reads until its input ends, and both processes would
    // otherwise wait for each other.
    if (_input >= 0) close(_input);
    _input = -1;
    if (_pid <= 0) return false;
    int status = 0;
    pid_t done;
    do done = waitpid(_pid, &status, 0);
    while (done < 0 && errno == EINTR);
    // Cleared so that the destructor cannot signal an id the system may have given to another
    // process.
    _pid = -1;
    if (done <= 0) _exit = "it could not be waited for";
    else if (WIFSIGNALED(status)) _exit = "it was ended by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0) _exit = "exit status " + std::to_string(WEXITSTATUS(status));
    // It exits with 0 when only the end of the file could not be written
    // (a full disk, say); at this log level anything it says is an error.
    else if (!readLog().empty()) _exit = "exit status 0, but it reported errors";
    else return true;
    return false;
}

std::string MovieWriter::readLog()
{
    std::string said;
    if (!_log) return said;
    fflush(_log);
    // Back to the start on each call, as the log can be read twice: once to judge the exit, once
    // for the message.
    rewind(_log);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), _log)) > 0) said.append(buffer, n);
    return said;
}

std::string MovieWriter::encoderFailure()
{
    // After a failed write the child may still be running; waiting sets _exit and lets its last
    // messages reach the log.
    if (_pid > 0) waitForEncoder();
    std::string said = readLog();
    // Its words name the temporary file; the user knows the final one.
    for (const std::string& temporary : {"file:" + _file.getTemporaryPath(), _file.getTemporaryPath()})
        for (std::string::size_type at; (at = said.find(temporary)) != std::string::npos;)
            said.replace(at, temporary.size(), _file.getPath());
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    // The last lines say what went wrong; the start may be long.
    if (said.size() > 1000) said = "..." + said.substr(said.size() - 1000);
    return "cannot write " + _file.getPath() + ": the video encoder failed (" + _exit + ")" +
           (said.empty() ? "" : ":\n" + said);
}
