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

namespace
{
    // Runs the viewer with the given options before the model, and checks
    // what it draws, that space pauses and resumes it, and that Escape ends
    // it having written the loader's line.
    void drawsPausesResumesAndEndsOnEscape(const std::vector<std::string>& options, const std::string& loaderLine)
    {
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
        std::vector<std::string> argv = {KRM_VIEWER};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(dir.path("model.krm"));
        ASSERT_TRUE(viewer.start(argv, env, dir.path("out"), dir.path("err")));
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
        EXPECT_EQ(loaderLine, readWhole(dir.path("out")));
        EXPECT_EQ("", readWhole(dir.path("err")));
    }
}

TEST(ViewerWindow, DrawsPausesResumesAndEndsOnEscape)
{
#ifdef KRM_SANITIZE
    GTEST_SKIP() << "a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's";
#endif
    drawsPausesResumesAndEndsOnEscape({}, "[KRM Loader]  7 stages, loading 0 1 2 3 4 5 6 finished loading \n");
}

// The steps built as they are shown, by the plug-in's option on the command line.
TEST(ViewerWindow, AStreamedModelDrawsPausesResumesAndEndsOnEscape)
{
#ifdef KRM_SANITIZE
    GTEST_SKIP() << "a sanitized viewer under Xvfb is too slow, and its leaks are the GL driver's";
#endif
    drawsPausesResumesAndEndsOnEscape({"-O", "stream"}, "[KRM Loader]  7 stages, each loaded when it is shown\n");
}
