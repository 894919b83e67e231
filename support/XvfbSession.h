// A real X server of its own (Xvfb) for windows that must not reach the
// user's display: started, captured, given keys and clicks.
#ifndef KRM_XVFB_SESSION_H
#define KRM_XVFB_SESSION_H 1

#include "Child.h"
#include "FileBytes.h"
#include "TempDir.h"

#include <sys/types.h>

#include <string>
#include <vector>

// What a screen shows: RGB, rows top first.
struct Capture
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool operator==(const Capture& other) const
    {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
};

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
    // Any xdotool command on this display, such as {"click", "5"}.
    bool xdotool(const std::vector<std::string>& words);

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
