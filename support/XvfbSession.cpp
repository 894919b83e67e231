/*
 * Runs a private X server and drives it through command-line programs. start() tries random
 * display numbers until startOn() finds a server that takes connections and owns the lock file for
 * that number; only then is the display name set, which capture(), key() and xdotool() pass on, so
 * start() must succeed before them. The server's output goes to files in the caller's directory,
 * and log() reads its error text from there.
 */
#include "XvfbSession.h"
#include "FileBytes.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>

bool XvfbSession::start(std::string* error, const std::string& screen)
{
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(1000, 30000);
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        std::string number = std::to_string(pick(random));
        if (startOn(number, screen))
        {
            _display = ":" + number;
            return true;
        }
        // A server that is up but failed the checks must end before the next attempt reuses the
        // child and its log files.
        _server.stop();
    }
    *error = "Xvfb did not start: " + log();
    return false;
}

bool XvfbSession::capture(Capture* c)
{
    std::string file = _dir.path("shot.ppm");
    CommandResult r = runProgram({"import", "-display", _display, "-window", "root", "-depth", "8", "ppm:" + file});
    if (r.status != 0) return false;
    std::ifstream in(file.c_str(), std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> c->width >> c->height >> maxValue;
    // One whitespace byte separates the header from the pixels; the extraction above leaves it
    // unread, and keeping it would shift every colour by one byte.
    in.get();
    if (!in || magic != "P6" || maxValue != 255 || c->width <= 0 || c->height <= 0) return false;
    c->rgb.resize(3 * static_cast<size_t>(c->width) * c->height);
    in.read(reinterpret_cast<char*>(c->rgb.data()), static_cast<std::streamsize>(c->rgb.size()));
    return static_cast<size_t>(in.gcount()) == c->rgb.size();
}

bool XvfbSession::key(const std::string& name)
{
    return xdotool({"key", name});
}

bool XvfbSession::xdotool(const std::vector<std::string>& words)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), words.begin(), words.end());
    return runProgram(argv, withVariables(currentEnvironment(), {"DISPLAY=" + _display})).status == 0;
}

bool XvfbSession::startOn(const std::string& number, const std::string& screen)
{
    // -noreset: by default the server resets when its last client leaves,
    // and a client connecting meanwhile fails ("Unable to open display").
    // The library's viewer opens and closes connections of its own while
    // it sets up its window, and captures come and go: any of them can be
    // the last one.
    if (!_server.start({"Xvfb", ":" + number, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                       cleanEnvironment(), _dir.path("xvfb.out"), _dir.path("xvfb.err")))
        return false;
    std::string socketPath = "/tmp/.X11-unix/X" + number;
    for (Clock::time_point end = after(15.0); Clock::now() < end; pause(20))
    {
        if (!_server.isRunning()) return false;   // the number was taken
        // A connection alone is not enough: another server may already hold this number and answer
        // while the new one is still about to exit. The lock's process id tells whose socket it
        // is.
        if (accepts(socketPath)) return lockHolder(number) == _server.getPid();
    }
    return false;
}

bool XvfbSession::accepts(const std::string& socketPath)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

pid_t XvfbSession::lockHolder(const std::string& number)
{
    std::ifstream lock(("/tmp/.X" + number + "-lock").c_str());
    long pid = -1;
    lock >> pid;
    // A missing file or unreadable number gives -1, which no running server's id equals.
    return lock ? static_cast<pid_t>(pid) : -1;
}
