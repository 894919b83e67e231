// A viewer in a real window under an Xvfb of its own, and reading its
// captures: shared by the window tests.
#ifndef KRM_WINDOW_RUN_H
#define KRM_WINDOW_RUN_H 1

#include "ViewerTestSupport.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// A viewer in an Xvfb of its own, on the given arguments.
class WindowRun
{
public:
    WindowRun(const TempDir& dir): _dir(dir), _x(dir) {}

    bool start(const std::vector<std::string>& arguments, std::string* error,
               const std::vector<std::string>& variables = std::vector<std::string>(),
               const std::string& screen = "800x600x24")
    {
        if (!_x.start(error, screen)) return false;
        std::vector<std::string> env = viewerEnvironment(_x.display(), variables);
        std::vector<std::string> argv = {KRM_VIEWER};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // In the test's folder, where the files it writes go.
        ChildSetUp setUp;
        setUp.out = _dir.path("out");
        setUp.err = _dir.path("err");
        setUp.dir = _dir.path();
        if (_viewer.start(argv, env, setUp)) return true;
        *error = "the viewer did not start";
        return false;
    }

    std::string said() const
    {
        return "stdout:\n" + readBytes(_dir.path("out")) + "stderr:\n" + readBytes(_dir.path("err")) +
               "Xvfb:\n" + _x.log();
    }

    std::string out() const { return readBytes(_dir.path("out")); }

    // The first whole line of standard output that begins with the text,
    // waited for up to the given time; empty if none comes.
    std::string waitForLine(const std::string& text, double seconds) const
    {
        for (Clock::time_point end = after(seconds); Clock::now() < end; pause(100))
        {
            const std::string said = out();
            const std::string::size_type start = said.find(text);
            const std::string::size_type stop = start == std::string::npos ? start : said.find('\n', start);
            if (stop != std::string::npos) return said.substr(start, stop - start);
        }
        return std::string();
    }

    // Whether the viewer says the text on standard output within the time.
    bool waitForOut(const std::string& text, double seconds) const
    {
        for (Clock::time_point end = after(seconds); Clock::now() < end; pause(100))
            if (out().find(text) != std::string::npos) return true;
        return false;
    }

    // Captures until one passes the test, for up to the given time.
    template <class Test>
    bool waitFor(Test test, double seconds, Capture* shot)
    {
        for (Clock::time_point end = after(seconds); Clock::now() < end; pause(100))
        {
            if (!_viewer.isRunning()) return false;
            if (_x.capture(shot) && test(*shot)) return true;
        }
        return false;
    }

    // Starts the viewer and waits up to 30 s for a capture that passes the
    // test: the opening of most window tests.
    template <class Test>
    testing::AssertionResult open(const std::vector<std::string>& arguments, Test drawn, Capture* shot)
    {
        std::string error;
        if (!start(arguments, &error)) return testing::AssertionFailure() << error;
        if (!waitFor(drawn, 30.0, shot)) return testing::AssertionFailure() << said();
        return testing::AssertionSuccess();
    }

    bool key(const std::string& name) { return _x.key(name); }
    bool xdotool(const std::vector<std::string>& words) { return _x.xdotool(words); }

    // Escape ends the run with status 0 and nothing on standard error.
    int waitForExit(double seconds) { return _viewer.waitFor(seconds); }

    void end()
    {
        ASSERT_TRUE(key("Escape"));
        EXPECT_EQ(0, _viewer.waitFor(10.0)) << said();
        EXPECT_EQ("", readBytes(_dir.path("err")));
    }

private:
    const TempDir& _dir;
    XvfbSession _x;
    Child _viewer;
};

inline const unsigned char* pixel(const Capture& c, int x, int y)
{
    return &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
}

inline bool near(const unsigned char* p, int r, int g, int b, int tolerance)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// A point of the overlay's 1280 by 1024 frame, in the capture.
inline int frameX(const Capture& c, double x) { return static_cast<int>(x / 1280.0 * c.width); }
inline int frameY(const Capture& c, double y) { return static_cast<int>((1024.0 - y) / 1024.0 * c.height); }

#endif
