// KRMViewer in a real window under Xvfb: what it draws, the space bar
// freezing and resuming the animation, and Escape ending the run.
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    typedef std::chrono::steady_clock Clock;

    void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

    Clock::time_point after(double seconds)
    {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    std::string readWhole(const std::string& path)
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A child process that is stopped, if it still runs, when this goes.
    class Child
    {
    public:
        Child(): _pid(-1), _status(-1) {}
        ~Child() { stop(); }

        // Standard output and error go to the given files.
        bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& out, const std::string& err)
        {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

            std::vector<char*> args, vars;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(0);
            for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
            vars.push_back(0);

            pid_t pid = -1;
            int failed = posix_spawnp(&pid, args[0], &actions, 0, args.data(), vars.data());
            posix_spawn_file_actions_destroy(&actions);
            if (failed) return false;
            _pid = pid;
            return true;
        }

        pid_t getPid() const { return _pid; }

        bool isRunning()
        {
            if (_pid < 0) return false;
            int status = 0;
            pid_t done = waitpid(_pid, &status, WNOHANG);
            if (done == 0) return true;
            _status = (done == _pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
            _pid = -1;
            return false;
        }

        // The exit status, or -1 when it did not end in time or was killed.
        int waitFor(double seconds)
        {
            Clock::time_point end = after(seconds);
            while (isRunning())
            {
                if (Clock::now() > end) return -1;
                pause(20);
            }
            return _status;
        }

        // Asks first, so that a server removes its socket and lock; kills
        // when that is not heeded.
        void stop()
        {
            if (!isRunning()) return;
            ::kill(_pid, SIGTERM);
            if (waitFor(5.0) != -1 || !isRunning()) return;
            ::kill(_pid, SIGKILL);
            waitpid(_pid, 0, 0);
            _pid = -1;
        }

    private:
        pid_t _pid;
        int _status;
    };

    // The environment without the variables that would change what runs.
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

    Colours countColours(const Capture& c)
    {
        Colours n;
        for (int y = 0; y < c.height; ++y)
        {
            for (int x = 0; x < c.width; ++x)
            {
                const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
                int r = p[0], g = p[1], b = p[2];
                if (std::abs(r - 179) <= 2 && std::abs(g - 179) <= 2 && std::abs(b - 179) <= 2) ++n.grey;
                if (r > g && g > b && r - b > 30) ++n.brown;
                if (b > 100 && r < 30 && g < 30) ++n.blue;
                // The caption's line: 20 units in from the lower-left corner
                // of a 1280 by 1024 frame, 20 high.
                bool nearCorner = x < c.width / 2 && y > c.height - c.height * 60 / 1024;
                if (nearCorner && r < 60 && g < 60 && b < 60) ++n.captionBlack;
            }
        }
        return n;
    }

    class XvfbSession
    {
    public:
        XvfbSession(const TempDir& dir): _dir(dir) {}

        // A server of its own. Servers that pick their display number
        // themselves (-displayfd) take no lock and can race for the same one
        // when several start at once; so the number is picked here, at
        // random, and the server's lock file must name this server.
        bool start(std::string* error)
        {
            std::random_device seed;
            std::mt19937 random(seed());
            std::uniform_int_distribution<int> pick(1000, 30000);
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                std::string number = std::to_string(pick(random));
                if (startOn(number))
                {
                    _display = ":" + number;
                    return true;
                }
                _server.stop();
            }
            *error = "Xvfb did not start: " + log();
            return false;
        }

        const std::string& display() const { return _display; }
        std::string log() const { return readWhole(_dir.path("xvfb.err")); }

        bool capture(Capture* c)
        {
            std::string file = _dir.path("shot.ppm");
            CommandResult r = runCommand("import -display " + _display + " -window root -depth 8 ppm:'" + file + "'");
            if (r.status != 0) return false;
            std::ifstream in(file.c_str(), std::ios::binary);
            std::string magic;
            int maxValue = 0;
            in >> magic >> c->width >> c->height >> maxValue;
            in.get();
            if (!in || magic != "P6" || maxValue != 255 || c->width <= 0 || c->height <= 0) return false;
            c->rgb.resize(3 * static_cast<size_t>(c->width) * c->height);
            in.read(reinterpret_cast<char*>(c->rgb.data()), static_cast<std::streamsize>(c->rgb.size()));
            return static_cast<size_t>(in.gcount()) == c->rgb.size();
        }

        bool key(const std::string& name)
        {
            return runCommand("DISPLAY=" + _display + " xdotool key " + name).status == 0;
        }

    private:
        // Starts the server and waits until it takes clients.
        bool startOn(const std::string& number)
        {
            if (!_server.start({"Xvfb", ":" + number, "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                               cleanEnvironment(), _dir.path("xvfb.out"), _dir.path("xvfb.err")))
                return false;
            std::string socketPath = "/tmp/.X11-unix/X" + number;
            for (Clock::time_point end = after(15.0); Clock::now() < end; pause(20))
            {
                if (!_server.isRunning()) return false;   // the number was taken
                if (accepts(socketPath)) return lockHolder(number) == _server.getPid();
            }
            return false;
        }

        static bool accepts(const std::string& socketPath)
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

        static pid_t lockHolder(const std::string& number)
        {
            std::ifstream lock(("/tmp/.X" + number + "-lock").c_str());
            long pid = -1;
            lock >> pid;
            return lock ? static_cast<pid_t>(pid) : -1;
        }

        const TempDir& _dir;
        Child _server;
        std::string _display;
    };
}

TEST(ViewerWindow, DrawsPausesResumesAndEndsOnEscape)
{
#ifdef KRM_SANITIZE
    GTEST_SKIP() << "a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's";
#endif
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 7));

    XvfbSession x(dir);
    std::string error;
    ASSERT_TRUE(x.start(&error)) << error;

    std::vector<std::string> env = cleanEnvironment();
    env.push_back("DISPLAY=" + x.display());
    env.push_back("OSG_LIBRARY_PATH=" KRM_LIBRARY_DIR);
    env.push_back("OSG_FILE_PATH=" KRM_FONT_DIR);
    Child viewer;
    ASSERT_TRUE(viewer.start({KRM_VIEWER, dir.path("model.krm")}, env, dir.path("out"), dir.path("err")));
    auto viewerSaid = [&]() { return "stdout:\n" + readWhole(dir.path("out")) + "stderr:\n" + readWhole(dir.path("err")); };

    // The first complete frame: background, bed, water and caption.
    Capture first;
    Colours colours;
    bool drawn = false;
    for (Clock::time_point end = Clock::now() + std::chrono::seconds(30); !drawn && Clock::now() < end; pause(100))
    {
        ASSERT_TRUE(viewer.isRunning()) << "the viewer ended early\n" << viewerSaid() << "Xvfb:\n" << x.log();
        if (!x.capture(&first)) continue;
        colours = countColours(first);
        drawn = colours.grey > 1000 && colours.brown > 1000 && colours.blue > 1000 && colours.captionBlack > 30;
    }
    ASSERT_TRUE(drawn) << "grey " << colours.grey << ", brown " << colours.brown << ", blue " << colours.blue
                       << ", caption " << colours.captionBlack << "\n" << viewerSaid();

    // Polls until a capture differs from the given one.
    auto changesFrom = [&](const Capture& reference, double seconds) {
        Capture now;
        for (Clock::time_point end = after(seconds); Clock::now() < end; pause(100))
            if (x.capture(&now) && !(now == reference)) return true;
        return false;
    };
    ASSERT_TRUE(changesFrom(first, 5.0)) << "the animation does not run";

    // Space: once the picture has stopped, it stays as it is a second later.
    ASSERT_TRUE(x.key("space"));
    Capture before, later;
    bool still = false;
    for (Clock::time_point end = Clock::now() + std::chrono::seconds(5); !still && Clock::now() < end;)
    {
        ASSERT_TRUE(x.capture(&before));
        pause(300);
        ASSERT_TRUE(x.capture(&later));
        still = before == later;
    }
    ASSERT_TRUE(still) << "space did not pause the animation";
    pause(1000);
    Capture second;
    ASSERT_TRUE(x.capture(&second));
    EXPECT_TRUE(second == later) << "the paused animation moved on";

    // Space again: it runs on.
    ASSERT_TRUE(x.key("space"));
    EXPECT_TRUE(changesFrom(second, 5.0)) << "space did not resume the animation";

    ASSERT_TRUE(x.key("Escape"));
    EXPECT_EQ(0, viewer.waitFor(10.0)) << viewerSaid();
    EXPECT_EQ("[KRM Loader]  7 stages, loading 0 1 2 3 4 5 6 finished loading \n", readWhole(dir.path("out")));
    EXPECT_EQ("", readWhole(dir.path("err")));
}

namespace
{
    // A viewer in an Xvfb of its own, on the given arguments.
    class WindowRun
    {
    public:
        WindowRun(const TempDir& dir): _dir(dir), _x(dir) {}

        bool start(const std::vector<std::string>& arguments, std::string* error)
        {
            if (!_x.start(error)) return false;
            std::vector<std::string> env = cleanEnvironment();
            env.push_back("DISPLAY=" + _x.display());
            env.push_back("OSG_LIBRARY_PATH=" KRM_LIBRARY_DIR);
            env.push_back("OSG_FILE_PATH=" KRM_FONT_DIR);
            std::vector<std::string> argv = {KRM_VIEWER};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            if (_viewer.start(argv, env, _dir.path("out"), _dir.path("err"))) return true;
            *error = "the viewer did not start";
            return false;
        }

        std::string said() const
        {
            return "stdout:\n" + readWhole(_dir.path("out")) + "stderr:\n" + readWhole(_dir.path("err")) +
                   "Xvfb:\n" + _x.log();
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

        bool key(const std::string& name) { return _x.key(name); }
        bool xdotool(const std::string& words)
        {
            return runCommand("DISPLAY=" + _x.display() + " xdotool " + words).status == 0;
        }

        // Escape ends the run with status 0 and nothing on standard error.
        void end()
        {
            ASSERT_TRUE(key("Escape"));
            EXPECT_EQ(0, _viewer.waitFor(10.0)) << said();
            EXPECT_EQ("", readWhole(_dir.path("err")));
        }

    private:
        const TempDir& _dir;
        XvfbSession _x;
        Child _viewer;
    };

    const unsigned char* pixel(const Capture& c, int x, int y)
    {
        return &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
    }

    bool near(const unsigned char* p, int r, int g, int b, int tolerance)
    {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }

    // A point of the overlay's 1280 by 1024 frame, in the capture.
    int frameX(const Capture& c, double x) { return static_cast<int>(x / 1280.0 * c.width); }
    int frameY(const Capture& c, double y) { return static_cast<int>((1024.0 - y) / 1024.0 * c.height); }

    // Water pixels left of the legend by their depth colour, and the flat
    // blue of plain water.
    struct WaterColours
    {
        int shallow = 0, deep = 0, flat = 0;
    };

    WaterColours countWater(const Capture& c)
    {
        WaterColours n;
        for (int y = 0; y < frameY(c, 100.0); ++y)
        {
            for (int x = 0; x < frameX(c, 1050.0); ++x)
            {
                const unsigned char* p = pixel(c, x, y);
                int r = p[0], g = p[1], b = p[2];
                if (b > 100 && r < 30 && g < 30) ++n.flat;
                if (r > 120 && g > r && b > g && b - r > 15) ++n.shallow;
                if (b > 60 && r < 40 && g > r && b > g + 30) ++n.deep;
            }
        }
        return n;
    }

    // The bed falls away from the viewer, so that its front edge is the
    // nearest point of the model and, zoomed in, lies under the caption.
    KRMModel frontBankModel()
    {
        KRMModel model = risingWaterModel(40, 40, 5);
        for (size_t p = 0; p < model.z.size(); ++p) model.z[p] = 0.5f * (39.0f - model.y[p]);
        for (std::vector<float>& row : model.stage)
            for (size_t p = 0; p < row.size(); ++p) row[p] = std::max(model.z[p], 3.0f);
        return model;
    }
}

TEST(ViewerWindow, CaptionStaysInFrontOfAModelThatFillsTheWindow)
{
#ifdef KRM_SANITIZE
    GTEST_SKIP() << "a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's";
#endif
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), frontBankModel());
    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({dir.path("model.krm")}, &error)) << error;

    Capture shot;
    auto drawn = [](const Capture& c) {
        Colours n = countColours(c);
        return n.brown > 1000 && n.captionBlack > 30;
    };
    ASSERT_TRUE(run.waitFor(drawn, 30.0, &shot)) << run.said();

    // Zoom in (the scroll wheel, as a user does) until the bed fills the
    // bottom of the window, where the caption is, and most of the rest.
    auto filled = [](const Capture& c) {
        Colours n = countColours(c);
        int captionRow = frameY(c, 20.0) - 2, bedAcross = 0;
        for (int x = 0; x < c.width; ++x)
        {
            const unsigned char* p = pixel(c, x, captionRow);
            bedAcross += p[0] > p[1] && p[1] > p[2] && p[0] - p[2] > 30;
        }
        return n.grey < c.width * c.height / 4 && bedAcross > c.width * 9 / 10;
    };
    ASSERT_TRUE(run.xdotool("mousemove 400 300"));
    bool zoomed = false;
    for (int click = 0; click < 20 && !zoomed; ++click)
    {
        ASSERT_TRUE(run.xdotool("click 5"));
        zoomed = run.waitFor(filled, 0.5, &shot);
    }
    ASSERT_TRUE(zoomed) << "the model never filled the window\n" << run.said();

    // The caption's letters, black on the bed.
    auto captionShown = [](const Capture& c) { return countColours(c).captionBlack > 30; };
    EXPECT_TRUE(run.waitFor(captionShown, 5.0, &shot)) << "caption pixels: " << countColours(shot).captionBlack;
    run.end();
}

TEST(ViewerWindow, DepthColoursWithTheirLegendAndTheLightingKey)
{
#ifdef KRM_SANITIZE
    GTEST_SKIP() << "a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's";
#endif
    TempDir dir;
    KRMLayout layout;
    layout.attributes["time"]["units"] = "s";
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 7), layout);
    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({dir.path("model.krm")}, &error)) << error;

    // The last step, deepest: up to 8.3 m over a range of 10.
    Capture shot;
    auto flatWater = [](const Capture& c) { return countWater(c).flat > 1000 && countColours(c).brown > 1000; };
    ASSERT_TRUE(run.waitFor(flatWater, 30.0, &shot)) << run.said();
    ASSERT_TRUE(run.key("End"));

    // The status line above the caption: dark letters in its row.
    auto statusShown = [](const Capture& c) {
        int dark = 0;
        for (int y = frameY(c, 72.0); y < frameY(c, 48.0); ++y)
            for (int x = 0; x < c.width / 2; ++x)
            {
                const unsigned char* p = pixel(c, x, y);
                dark += p[0] < 60 && p[1] < 60 && p[2] < 60;
            }
        return dark > 30;
    };
    EXPECT_TRUE(run.waitFor(statusShown, 5.0, &shot)) << "no status line";

    // d: the ramp, light to dark, and its bar beside the labels.
    ASSERT_TRUE(run.key("d"));
    auto ramp = [](const Capture& c) {
        WaterColours n = countWater(c);
        int barX = frameX(c, 1205.0);
        return n.flat < 50 && n.shallow > 100 && n.deep > 100 &&
               near(pixel(c, barX, frameY(c, 425.0)), 222, 235, 247, 12) &&
               near(pixel(c, barX, frameY(c, 775.0)), 8, 48, 107, 12);
    };
    EXPECT_TRUE(run.waitFor(ramp, 5.0, &shot)) << "shallow " << countWater(shot).shallow << ", deep "
                                                << countWater(shot).deep << ", flat " << countWater(shot).flat;
    // Lighter all the way down the bar.
    int barX = frameX(shot, 1205.0);
    for (double y = 440.0; y <= 760.0; y += 40.0)
    {
        const unsigned char* lower = pixel(shot, barX, frameY(shot, y - 40.0));
        const unsigned char* upper = pixel(shot, barX, frameY(shot, y));
        EXPECT_GE(lower[0] + lower[1] + lower[2], upper[0] + upper[1] + upper[2]) << y;
    }

    // D from the ramp: the bands, five blocks from 0-0.5 m to over 5 m.
    ASSERT_TRUE(run.key("D"));
    auto bands = [](const Capture& c) {
        int barX = frameX(c, 1205.0);
        const double block = 360.0 / 5.0;
        return near(pixel(c, barX, frameY(c, 420.0 + 0.5 * block)), 222, 235, 247, 6) &&
               near(pixel(c, barX, frameY(c, 420.0 + 1.5 * block)), 168, 206, 228, 6) &&
               near(pixel(c, barX, frameY(c, 420.0 + 4.5 * block)), 8, 48, 107, 6) && countWater(c).deep > 100;
    };
    EXPECT_TRUE(run.waitFor(bands, 5.0, &shot)) << "no bands";

    // l: the shader's lighting goes off, as the library's does: the flat
    // colours as they are.
    ASSERT_TRUE(run.key("l"));
    auto unlit = [](const Capture& c) {
        int bed = 0, deepest = 0;
        for (int y = 0; y < frameY(c, 100.0); ++y)
            for (int x = 0; x < frameX(c, 1050.0); ++x)
            {
                bed += near(pixel(c, x, y), 145, 122, 59, 1);
                deepest += near(pixel(c, x, y), 8, 48, 107, 1);
            }
        return bed > 1000 && deepest > 100;
    };
    EXPECT_TRUE(run.waitFor(unlit, 5.0, &shot)) << "the lighting key left the surfaces lit";

    // D once more: flat blue again, and no legend.
    ASSERT_TRUE(run.key("D"));
    auto flatAgain = [](const Capture& c) {
        const unsigned char* bar = pixel(c, frameX(c, 1205.0), frameY(c, 600.0));
        return countWater(c).flat > 1000 && !near(bar, bar[0], bar[0], 255, 0) && countWater(c).deep < 50;
    };
    EXPECT_TRUE(run.waitFor(flatAgain, 5.0, &shot)) << "not flat again";
    run.end();
}

TEST(ViewerWindow, FirstViewFitsTheExaggeratedModel)
{
#ifdef KRM_SANITIZE
    GTEST_SKIP() << "a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's";
#endif
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWaterModel(20, 20, 3));
    WindowRun run(dir);
    std::string error;
    ASSERT_TRUE(run.start({"--zscale", "10", dir.path("model.krm")}, &error)) << error;

    // The model drawn ten times as high as it is (a slope of 5, seen from
    // the south: taller than wide), and nowhere touching the window's edge.
    auto fits = [](const Capture& c) {
        auto grey = [&](int x, int y) { return near(pixel(c, x, y), 179, 179, 179, 2); };
        int bottom = frameY(c, 100.0), top = c.height, lowest = 0, left = c.width, right = 0;
        for (int y = 0; y < bottom; ++y)
            for (int x = 0; x < c.width; ++x)
                if (!grey(x, y))
                {
                    top = std::min(top, y);
                    lowest = std::max(lowest, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return top > 0 && lowest < bottom - 1 && left > 0 && right < c.width - 1 &&
               lowest - top > c.height / 2 && lowest - top > right - left;
    };
    Capture shot;
    EXPECT_TRUE(run.waitFor(fits, 30.0, &shot)) << run.said();
    run.end();
}
