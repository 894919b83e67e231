// A real X server for the viewer's tests: an Xvfb of its own, child
// processes run with a clean environment, screen captures and the colours
// the viewer draws with.
#ifndef KRM_XVFB_SESSION_H
#define KRM_XVFB_SESSION_H 1

#include "TestSupport.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

typedef std::chrono::steady_clock Clock;

void pause(int milliseconds);
Clock::time_point after(double seconds);

// A child process that is stopped, if it still runs, when this goes.
class Child
{
public:
    Child(): _pid(-1), _status(-1) {}
    ~Child() { stop(); }

    // Standard output and error go to the given files; an empty name
    // leaves this process's own.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& out, const std::string& err);

    pid_t getPid() const { return _pid; }

    bool isRunning();

    // The exit status, or -1 when it did not end in time or was killed;
    // a negative time waits for as long as it runs.
    int waitFor(double seconds);

    // Asks first, so that a server removes its socket and lock; kills
    // when that is not heeded.
    void stop();

private:
    pid_t _pid;
    int _status;
};

// The environment without the variables that would change what runs.
std::vector<std::string> cleanEnvironment();

struct Capture
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool operator==(const Capture& other) const
    {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
};

// Counts of the colours the viewer draws with.
struct Colours
{
    int grey = 0, brown = 0, blue = 0, captionBlack = 0;
};

// Rows top first, as a screen capture or a picture file has them.
Colours countColours(const Capture& c);

class XvfbSession
{
public:
    XvfbSession(const TempDir& dir): _dir(dir) {}

    // A server of its own. Servers that pick their display number
    // themselves (-displayfd) take no lock and can race for the same one
    // when several start at once; so the number is picked here, at
    // random, and the server's lock file must name this server.
    bool start(std::string* error, const std::string& screen = "800x600x24");

    const std::string& display() const { return _display; }
    std::string log() const { return readBytes(_dir.path("xvfb.err")); }

    bool capture(Capture* c);
    bool key(const std::string& name);
    // Any xdotool command on this display, such as "click 5".
    bool xdotool(const std::string& words);

private:
    // Starts the server and waits until it takes clients.
    bool startOn(const std::string& number, const std::string& screen);
    static bool accepts(const std::string& socketPath);
    static pid_t lockHolder(const std::string& number);

    const TempDir& _dir;
    Child _server;
    std::string _display;
};

#endif
