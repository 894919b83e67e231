// KRMViewer's exports that cannot be made or are cut short, as a process
// under an Xvfb of its own where one is needed: every refusal, no display, a
// full disk, an interrupt, links planted at the output, an encoder that fails
// or holds on, a step that was not built. Each says why and leaves nothing
// partial behind.
#include "ViewerExportTest.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Sequence>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// Every refusal: status 1, one line saying why, nothing left in the folder.
TEST_F(ViewerExportTest, RefusalsSayWhyAndLeaveNothing)
{
    bool display = startDisplay();
    std::ofstream(_dir.path("out/file")) << "a file\n";
    mkdir(_dir.path("out/folder.png").c_str(), 0755);
    mkdir(_dir.path("failing").c_str(), 0755);
    ASSERT_EQ(0, symlink("/bin/false", _dir.path("failing/ffmpeg").c_str()));
    mkdir(_dir.path("empty").c_str(), 0755);
    mkdir(_dir.path("out/used").c_str(), 0755);
    std::ofstream(_dir.path("out/used/frame-00003.png")) << "another run's\n";
    std::ofstream(_dir.path("out/used/notes.txt")) << "notes\n";

    const std::string model = _dir.path("model.krm");
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> env;
        std::string message;   // after the application's name and ": "
        bool needsDisplay;
    };
    const Case cases[] = {
        {{"--snapshot", "-1", out("a.png"), model}, {}, "--snapshot -1: the step must be a whole number, counted from 1", false},
        {{"--snapshot", "two", out("a.png"), model}, {}, "--snapshot two: the step must be a whole number, counted from 1", false},
        {{"--snapshot", "1"}, {}, "--snapshot needs 2 values", false},
        {{"--snapshot", "1", out("missing/a.png"), model}, {},
         "cannot write " + out("missing/a.png") + ": the folder " + out("missing") + " does not exist", false},
        {{"--snapshot", "1", out("file/a.png"), model}, {},
         "cannot write " + out("file/a.png") + ": " + out("file") + " is not a folder", false},
        {{"--snapshot", "1", out("folder.png"), model}, {},
         "cannot write " + out("folder.png") + ": it exists and is not a regular file", false},
        {{"--snapshot", "1", "/dev/full", model}, {}, "cannot write /dev/full: it exists and is not a regular file", false},
        {{"--snapshot", "1", out("a.krm"), model}, {},
         "cannot write " + out("a.krm") + ": no image format for the extension \"krm\" (try .png)", false},
        {{"--frames", out("file"), model}, {}, "cannot write frames into " + out("file") + ": " + out("file") + " is not a folder", false},
        {{"--frames", out("missing/frames"), model}, {},
         "cannot write frames into " + out("missing/frames") + ": the folder " + out("missing") + " does not exist", false},
        {{"--movie", out("a.txt"), model}, {},
         "cannot write " + out("a.txt") + ": give a video file name ending in .mp4, .m4v, .mov, .mkv, .webm, .avi or .gif", false},
        {{"--movie", out(".mp4"), model}, {},
         "cannot write " + out(".mp4") + ": the name has no stem: give one before .mp4, as run.mp4", false},
        {{"--movie", ".webm", model}, {}, "cannot write .webm: the name has no stem: give one before .webm, as run.webm", false},
        {{"--movie", out("a.mp4"), "--size", "321x240", model}, {},
         "cannot write " + out("a.mp4") + ": the video size 321x240 must be even on both sides", false},
        {{"--movie", out("a.mp4"), "--size", "big", model}, {},
         "--size big: give width x height in pixels, as 1920x1080, each from 16 to 8192", false},
        {{"--movie", out("a.mp4"), "--fps", "0", model}, {}, "--fps 0: give a whole number of steps per second from 1 to 120", false},
        {{"--movie", out("a.mp4"), "--frames", out("f"), model}, {}, "only one of --snapshot, --movie and --frames can be given", false},
        {{"--movie", out("a.mp4"), model}, {"PATH=" + _dir.path("empty")},
         "no video encoder: the ffmpeg program is not on the search path (install the Debian package ffmpeg)", false},
        {{"--snapshot", "1", out("a.png"), model}, {"DISPLAY="},
         "no X display (DISPLAY is not set): drawing off screen still needs one with OpenGL; Xvfb will do, as in xvfb-run", false},
        {{"--snapshot", "0", out("a.png"), model}, {}, "--snapshot 0: the step must be a whole number, counted from 1", false},
        {{"--snapshot", "8", out("a.png"), model}, {}, "--snapshot 8: no such step: the model has 7 steps, 1 to 7", true},
        {{"--movie", out("a.mp4"), model}, {"PATH=" + _dir.path("failing")},
         "cannot write " + out("a.mp4") + ": the video encoder failed (exit status 1)", true},
        {{"--snapshot", "99999999999", out("a.png"), model}, {},
         "--snapshot 99999999999: no such step: the model has 7 steps, 1 to 7", true},
        {{"--frames", out("used"), model}, {},
         "cannot write frames into " + out("used") + ": it holds 1 frame (frame-*.png) already, which would be mixed "
         "with these: remove them or give another folder", false},
        {{"--snapshot", "1", out("a.png"), model, _dir.path("missing.krm")}, {},
         "cannot write " + out("a.png") + ": " + _dir.path("missing.krm") + " could not be read (an export needs every file named)", false},
        {{"--movie", out("a.mp4"), _dir.path("out/file"), model}, {},
         "cannot write " + out("a.mp4") + ": " + _dir.path("out/file") + " could not be read (an export needs every file named)", false},
    };
    const std::set<std::string> before = listFolder(_dir.path("out"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.message);
        if (c.needsDisplay && !display) continue;
        CommandResult run = viewer(c.arguments, c.env);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(APP + ": " + c.message, lastLine(run.out)) << run.out;
        EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
        EXPECT_EQ(before, listFolder(_dir.path("out")));
    }
}

TEST_F(ViewerExportTest, WithoutAWorkingDisplayItSaysSo)
{
    CommandResult run = viewer({"--snapshot", "1", out("a.png"), _dir.path("model.krm")}, {"DISPLAY=:65000"});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos,
              run.out.find(APP + ": no off-screen OpenGL buffer of 1280x1024 could be made on the display :65000: "
                                 "a display with OpenGL is needed (Xvfb will do)\n"))
        << run.out;
    EXPECT_TRUE(listFolder(_dir.path("out")).empty());
}

// A full disk: a tiny file system of its own, where that may be mounted (as
// root), filled up. The failure is reported and no partial file is left.
TEST_F(ViewerExportTest, AFullDiskIsReportedAndLeavesNoPartialFile)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    std::string disk = _dir.path("disk");
    mkdir(disk.c_str(), 0755);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    struct Unmount { std::string path; ~Unmount() { umount2(path.c_str(), MNT_DETACH); } } unmount{disk};
    {
        std::ofstream filler((disk + "/filler").c_str(), std::ios::binary);
        const std::string block(1024, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()).flush(); ++i) {}
    }

    struct Case { std::vector<std::string> arguments; std::string failure; std::set<std::string> left; };
    const std::set<std::string> filler = {"filler"};
    const Case cases[] = {
        {{"--movie", disk + "/movie.mp4", "--size", "1280x1024"}, "cannot write " + disk + "/movie.mp4: the video encoder failed", filler},
        {{"--snapshot", "6", disk + "/shot.png", "--size", "1280x1024"}, "cannot write " + disk + "/shot.png: No space left on device", filler},
        {{"--frames", disk + "/frames", "--size", "1280x1024"}, "cannot write " + disk + "/frames/frame-00001.png: No space left on device",
         {"filler", "frames"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(_dir.path("model.krm"));
        CommandResult run = viewer(arguments);
        EXPECT_EQ(1, run.status) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(APP + ": " + c.failure)) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("No space left on device")) << run.out;
        EXPECT_EQ(c.left, listFolder(disk));
        EXPECT_TRUE(listFolder(disk + "/frames").empty());
    }
}
// Ctrl-C while a video is written: the viewer stops, stops its encoder and
// leaves nothing behind.
TEST_F(ViewerExportTest, AnInterruptLeavesNoPartialFile)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("long.krm"), risingWaterModel(20, 20, 400));
    Child child;
    ASSERT_TRUE(startViewer(child, {"--movie", out("movie.mp4"), _dir.path("long.krm")}));
    ASSERT_TRUE(waitForOutput(child, ": writing 5/400")) << readBytes(_dir.path("stdout"));
    ::kill(child.getPid(), SIGINT);
    EXPECT_EQ(1, child.waitFor(30.0));
    EXPECT_EQ(APP + ": interrupted; nothing was written", lastLine(readBytes(_dir.path("stdout"))));
    EXPECT_TRUE(listFolder(_dir.path("out")).empty());
}

namespace
{
    // The first child of a process, 0 while it has none.
    pid_t firstChildOf(pid_t pid)
    {
        std::string children = readBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        return children.empty() ? 0 : static_cast<pid_t>(std::stol(children));
    }

    bool isGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

    // What a new file's mode is here: 0666 less the umask.
    mode_t newFileMode()
    {
        mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }
}

// Someone who may create files in the output folder puts links where the
// temporary files would be (named after the viewer's process, which they
// can see) and at the final name: nothing is written through them, and the
// final name becomes a file of its own.
TEST_F(ViewerExportTest, PlantedLinksAreNeverWrittenThrough)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const std::string victim = _dir.path("victim");
    const std::string precious = "precious\n";
    mkdir(out("frames").c_str(), 0755);
    // A frame's final name is no link: a folder holding one is refused.
    struct Case { std::vector<std::string> arguments; std::string written, planted; bool linkAtTheName; };
    const Case cases[] = {
        {{"--snapshot", "2", out("shot.png")}, out("shot.png"), out(".shot.part-PID.png"), true},
        {{"--movie", out("movie.mp4")}, out("movie.mp4"), out(".movie.part-PID.mp4"), true},
        {{"--frames", out("frames")}, out("frames/frame-00001.png"), out("frames/.frame-00001.part-PID.png"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.written);
        writeBytes(victim, precious);
        if (c.linkAtTheName)
        {
            ASSERT_EQ(0, symlink(victim.c_str(), c.written.c_str()));
        }
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--size", "320x256", _dir.path("model.krm")});
        Child child;
        ASSERT_TRUE(startViewer(child, arguments));
        std::string planted = c.planted;
        planted.replace(planted.find("PID"), 3, std::to_string(child.getPid()));
        ASSERT_EQ(0, symlink(victim.c_str(), planted.c_str()));
        ASSERT_EQ(0, child.waitFor(120.0)) << readBytes(_dir.path("stdout"));
        EXPECT_EQ(precious, readBytes(victim));
        struct stat info;
        ASSERT_EQ(0, lstat(c.written.c_str(), &info));
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(newFileMode(), info.st_mode & 0777);
        EXPECT_GT(info.st_size, 1000);
        unlink(planted.c_str());
    }
    EXPECT_EQ((std::set<std::string>{"frames", "movie.mp4", "shot.png"}), listFolder(_dir.path("out")));
    EXPECT_EQ(STEPS, listFolder(out("frames")).size());
}

// A backslash is a character of a Linux file name, not a folder separator.
TEST_F(ViewerExportTest, OutputNamesArePosixNames)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--snapshot", "1", out("back\\slash.png")},
          std::vector<std::string>{"--movie", out("back\\slash.mkv")},
          std::vector<std::string>{"--frames", out("back\\slash")}})
    {
        SCOPED_TRACE(arguments[arguments.size() - 1]);
        std::vector<std::string> full = arguments;
        full.insert(full.end(), {"--size", "160x128", _dir.path("model.krm")});
        CommandResult run = viewer(full);
        EXPECT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ(0u, lastLine(run.out).find(APP + ": wrote " + full[full.size() - 4] + " (")) << run.out;
    }
    EXPECT_EQ((std::set<std::string>{"back\\slash", "back\\slash.mkv", "back\\slash.png"}), listFolder(_dir.path("out")));
    EXPECT_EQ(STEPS, listFolder(out("back\\slash")).size());
    EXPECT_EQ("160,128,10/1,7\n", probe(out("back\\slash.mkv")));
}

// Encoders that say nothing and write nothing, or go before the last frame:
// a failure each, and nothing left.
TEST_F(ViewerExportTest, AnEncoderThatWritesNothingOrEndsEarlyFails)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    struct Case { std::string folder, script, message; };
    const Case cases[] = {
        {"silent", "cat > /dev/null\nexit 0", "the video encoder wrote nothing (exit status 0)"},
        {"quitter", "exit 0", "the video encoder ended before it had read every frame (exit status 0)"},
        {"failing", "exit 1", "the video encoder failed (exit status 1)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        CommandResult run = viewer({"--movie", out("movie.mp4"), "--size", "320x240", _dir.path("model.krm")},
                             {fakeEncoder(c.folder, c.script)});
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(APP + ": cannot write " + out("movie.mp4") + ": " + c.message, lastLine(run.out)) << run.out;
        EXPECT_TRUE(listFolder(_dir.path("out")).empty());
    }
}

// The encoder has its standard streams and its output, and nothing else:
// not the streamed model's file, not its own messages' file twice.
TEST_F(ViewerExportTest, TheEncoderInheritsOnlyItsOwnDescriptors)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const std::string listing = _dir.path("descriptors");
    // The shell's own descriptor of the script is left out.
    // Listed from a subshell, so that the shell itself opens nothing for
    // the listing; its own descriptor of its script is left out.
    std::string env = fakeEncoder("lister", "shell=$$\n(ls -l /proc/$shell/fd > '" + listing + "')\ncat > /dev/null\nexit 1");
    CommandResult run = viewer({"-O", "stream", "--movie", out("movie.mp4"), "--size", "160x128", _dir.path("model.krm")}, {env});
    EXPECT_EQ(1, run.status) << run.out;
    std::string fds = readBytes(listing);
    ASSERT_FALSE(fds.empty());
    std::set<std::string> numbers;
    std::istringstream lines(fds);
    for (std::string line; std::getline(lines, line);)
    {
        std::string::size_type arrow = line.find(" -> ");
        if (arrow == std::string::npos || line.find("/lister/ffmpeg") != std::string::npos) continue;
        std::string::size_type number = line.rfind(' ', arrow - 1);
        numbers.insert(line.substr(number + 1, arrow - number - 1));
        EXPECT_EQ(std::string::npos, line.find("model.krm")) << fds;
    }
    EXPECT_EQ((std::set<std::string>{"0", "1", "2", "3"}), numbers) << fds;
}

// An interrupt ends the export whatever the encoder does: stopped, deaf to
// signals and reading nothing, or never ending once its input is done. It
// is killed, the partial file goes, and the status is 1.
TEST_F(ViewerExportTest, AnInterruptEndsTheExportWhateverTheEncoderDoes)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("long.krm"), risingWaterModel(20, 20, 400));
    const std::string mark = _dir.path("mark");
    struct Case { std::string what; std::string script; int signal; };
    const Case cases[] = {
        {"stopped", "", SIGTERM},
        {"deaf", "trap '' INT TERM\n: > '" + mark + "'\nexec sleep 600", SIGTERM},
        {"lingering", "trap '' INT TERM\ncat > /dev/null\n: > '" + mark + "'\nexec sleep 600", SIGINT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        unlink(mark.c_str());
        std::vector<std::string> env;
        if (!c.script.empty()) env.push_back(fakeEncoder(c.what, c.script));
        Child child;
        ASSERT_TRUE(startViewer(child, {"--movie", out("movie.mp4"), "--size", "320x240",
                                        _dir.path(c.script.empty() ? "long.krm" : "model.krm")}, env));
        // Until the encoder is where the case wants it.
        bool ready = false;
        for (Clock::time_point end = after(60.0); !ready && Clock::now() < end && child.isRunning(); pause(20))
            ready = c.script.empty() ? readBytes(_dir.path("stdout")).find(": writing 5/400") != std::string::npos
                                     : access(mark.c_str(), F_OK) == 0;
        ASSERT_TRUE(ready) << readBytes(_dir.path("stdout"));
        pid_t encoder = firstChildOf(child.getPid());
        ASSERT_GT(encoder, 0);
        if (c.script.empty()) ::kill(encoder, SIGSTOP);
        ::kill(child.getPid(), c.signal);
        int status = child.waitFor(30.0);
        if (status < 0) ::kill(encoder, SIGKILL);
        EXPECT_EQ(1, status);
        EXPECT_EQ(APP + ": interrupted; nothing was written", lastLine(readBytes(_dir.path("stdout"))));
        EXPECT_TRUE(isGone(encoder)) << "the encoder still runs";
        EXPECT_TRUE(listFolder(_dir.path("out")).empty());
    }
}

// Frames written before an interrupt are whole pictures, and stay: it says
// how many.
TEST_F(ViewerExportTest, InterruptedFramesSayHowManyStay)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    writeModelOrFail(_dir.path("long.krm"), risingWaterModel(20, 20, 400));
    Child child;
    ASSERT_TRUE(startViewer(child, {"--frames", out("frames"), "--size", "160x128", _dir.path("long.krm")}));
    ASSERT_TRUE(waitForOutput(child, ": writing 5/400")) << readBytes(_dir.path("stdout"));
    ::kill(child.getPid(), SIGINT);
    EXPECT_EQ(1, child.waitFor(30.0));
    std::set<std::string> frames = listFolder(out("frames"));
    ASSERT_GE(frames.size(), 5u);
    ASSERT_LT(frames.size(), 400u);
    EXPECT_EQ(APP + ": interrupted; " + std::to_string(frames.size()) + " frames stay in " + out("frames"),
              lastLine(readBytes(_dir.path("stdout"))));
    for (const std::string& name : frames)
    {
        Capture frame;
        EXPECT_TRUE(readPicture(out("frames/" + name), &frame)) << name;
    }
}

namespace
{
    // A scene of the model layout from another format: a bed and three
    // steps, the second of which was never built (its geometry has no
    // vertices), as a step streamed without memory is left.
    bool writeSceneWithAnUnbuiltStep(const std::string& path)
    {
        auto triangle = [](float z) {
            osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
            osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
            vertices->push_back(osg::Vec3(0.0f, 0.0f, z));
            vertices->push_back(osg::Vec3(10.0f, 0.0f, z));
            vertices->push_back(osg::Vec3(0.0f, 10.0f, z));
            geometry->setVertexArray(vertices.get());
            geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
            return geometry;
        };
        osg::ref_ptr<osg::Geode> bed = new osg::Geode;
        bed->addDrawable(triangle(0.0f).get());
        std::vector<osg::ref_ptr<osg::Geode> > steps;
        for (int i = 0; i < 3; ++i)
        {
            steps.push_back(new osg::Geode);
            steps.back()->addDrawable(i == 1 ? new osg::Geometry : triangle(1.0f + i).get());
        }
        return osgDB::writeNodeFile(*modelLayout(bed.get(), steps), path);
    }
}

// A step that could not be built would be drawn without its water: the
// export fails, and leaves no picture or video of it.
TEST_F(ViewerExportTest, AStepThatWasNotBuiltFailsTheExport)
{
    if (!startDisplay()) GTEST_SKIP() << "no display for a sanitized viewer";
    const std::string scene = _dir.path("unbuilt.osgt");
    ASSERT_TRUE(writeSceneWithAnUnbuiltStep(scene));
    const std::string failure = ": step 2 of " + scene + " could not be built (not enough memory)";
    struct Case { std::vector<std::string> arguments; std::string message; std::set<std::string> left; };
    const Case cases[] = {
        {{"--snapshot", "2", out("shot.png")}, "cannot write " + out("shot.png") + failure, {}},
        {{"--movie", out("movie.mp4")}, "cannot write " + out("movie.mp4") + failure, {}},
        {{"--frames", out("frames")},
         "cannot write " + out("frames/frame-00002.png") + failure + "; 1 frame stays in " + out("frames"), {"frames"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--size", "160x128", scene});
        CommandResult run = viewer(arguments);
        EXPECT_EQ(1, run.status) << run.out;
        EXPECT_EQ(APP + ": " + c.message, lastLine(run.out)) << run.out << run.err;
        EXPECT_EQ(c.left, listFolder(_dir.path("out")));
    }
    EXPECT_EQ(std::set<std::string>{"frame-00001.png"}, listFolder(out("frames")));

    // The snapshot of a step that was built is written.
    CommandResult run = viewer({"--snapshot", "3", out("shot.png"), "--size", "160x128", scene});
    EXPECT_EQ(0, run.status) << run.out;
}
