/*
 * Starts child processes with posix_spawnp and puts a private X server for the tests on top of
 * them. Child holds one pid, and isRunning is where an ended child is normally reaped, so waitFor
 * and stop both poll through it. XvfbSession::start tries display numbers until startOn finds a
 * server that takes clients and holds the lock, and only then sets _display. capture, key and
 * xdotool put that display in their commands, so they need a successful start first. countColours
 * sorts the pixels of a Capture.
 */
#include "XvfbSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

extern char** environ;

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

Clock::time_point after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& out, const std::string& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<char*> args, vars;
    // The pointers borrow from argv and env, which outlive the spawn call. Both arrays must end in
    // a null pointer, and argv needs at least the program's name.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(0);
    for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(0);

    pid_t pid = -1;
    // The error comes back as the return value, and _pid is set only on success, so a failed start
    // leaves nothing to wait for.
    int failed = posix_spawnp(&pid, args[0], &actions, 0, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return false;
    _pid = pid;
    return true;
}

bool Child::isRunning()
{
    if (_pid < 0) return false;
    int status = 0;
    // With WNOHANG a result of 0 means still running. Any other result is final: the child is
    // reaped here, so its status is saved now and the pid forgotten, as the system may reuse it.
    pid_t done = waitpid(_pid, &status, WNOHANG);
    if (done == 0) return true;
    _status = (done == _pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    _pid = -1;
    return false;
}

int Child::waitFor(double seconds)
{
    Clock::time_point end = after(seconds);
    while (isRunning())
    {
        // Giving up leaves the child running; a later call can go on waiting.
        if (seconds >= 0.0 && Clock::now() > end) return -1;
        pause(20);
    }
    return _status;
}

void Child::stop()
{
    if (!isRunning()) return;
    ::kill(_pid, SIGTERM);
    // -1 stands both for a timeout and for death by the signal, so isRunning is asked again to
    // tell them apart.
    if (waitFor(5.0) != -1 || !isRunning()) return;
    ::kill(_pid, SIGKILL);
    waitpid(_pid, 0, 0);
    _pid = -1;
}

std::vector<std::string> cleanEnvironment()
{
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v)
    {
        std::string var = *v;
        if (var.compare(0, 8, "DISPLAY=") == 0 || var.compare(0, 4, "OSG_") == 0) continue;
        env.push_back(var);
    }
    return env;
}

Colours countColours(const Capture& c)
{
    Colours n;
    for (int y = 0; y < c.height; ++y)
    {
        for (int x = 0; x < c.width; ++x)
        {
            const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
            int r = p[0], g = p[1], b = p[2];
            // The tests are independent: a dark brown such as (50, 30, 10) near the corner counts
            // as brown and as captionBlack.
            if (std::abs(r - 179) <= 2 && std::abs(g - 179) <= 2 && std::abs(b - 179) <= 2) ++n.grey;
            if (r > g && g > b && r - b > 30) ++n.brown;
            if (b > 100 && r < 30 && g < 30) ++n.blue;
            // The caption's line: 20 units in from the lower-left corner
            // of a 1280 by 1024 frame, 20 high.
            bool nearCorner = x < c.width / 2 && y > c.height - c.height * 60 / 1024;
            // At 600 rows, 600 * 60 / 1024 gives 35, so rows 566 to 599 are searched.
            if (nearCorner && r < 60 && g < 60 && b < 60) ++n.captionBlack;
        }
    }
    return n;
}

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
        // A failed try can leave its server running, and the next start would overwrite its pid.
        _server.stop();
    }
    *error = "Xvfb did not start: " + log();
    return false;
}

bool XvfbSession::capture(Capture* c)
{
    std::string file = _dir.path("shot.ppm");
    CommandResult r = runCommand("import -display " + _display + " -window root -depth 8 ppm:'" + file + "'");
    if (r.status != 0) return false;
    std::ifstream in(file.c_str(), std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> c->width >> c->height >> maxValue;
    // Exactly one whitespace byte ends the header; skipping more could swallow pixels that look
    // like blanks.
    in.get();
    if (!in || magic != "P6" || maxValue != 255 || c->width <= 0 || c->height <= 0) return false;
    c->rgb.resize(3 * static_cast<size_t>(c->width) * c->height);
    in.read(reinterpret_cast<char*>(c->rgb.data()), static_cast<std::streamsize>(c->rgb.size()));
    return static_cast<size_t>(in.gcount()) == c->rgb.size();
}

bool XvfbSession::key(const std::string& name)
{
    return xdotool("key " + name);
}

bool XvfbSession::xdotool(const std::string& words)
{
    return runCommand("DISPLAY=" + _display + " xdotool " + words).status == 0;
}

bool XvfbSession::startOn(const std::string& number, const std::string& screen)
{
    if (!_server.start({"Xvfb", ":" + number, "-screen", "0", screen, "-nolisten", "tcp"},
                       cleanEnvironment(), _dir.path("xvfb.out"), _dir.path("xvfb.err")))
        return false;
    std::string socketPath = "/tmp/.X11-unix/X" + number;
    for (Clock::time_point end = after(15.0); Clock::now() < end; pause(20))
    {
        if (!_server.isRunning()) return false;   // the number was taken
        // Another server may have answered on this number, so the pid in the lock file decides.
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
    return lock ? static_cast<pid_t>(pid) : -1;
}
