// The fixture of KRMViewer's exports, as a process under an Xvfb of its
// own (ViewerExportTest.cpp, ExportFailureTest.cpp, ComparisonExportTest.cpp):
// the rising-water model, the viewer's command line and environment, ffprobe,
// a fake encoder, and what the pictures' tests share.
#ifndef KRM_TEST_VIEWER_EXPORT_TEST_H
#define KRM_TEST_VIEWER_EXPORT_TEST_H 1

#include "ScreenColours.h"
#include "ViewerTestSupport.h"
#include "XvfbSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

const std::string APP = KRM_VIEWER;
const unsigned int STEPS = 7;

// The caption's pixels: small pictures draw it thin and grey, darker
// than the background but not black.
inline int captionPixels(const Capture& c)
{
    int n = 0;
    for (int y = c.height - c.height * 60 / 1024; y < c.height; ++y)
        for (int x = 0; x < c.width / 2; ++x)
        {
            const unsigned char* p = &c.rgb[3 * (static_cast<size_t>(y) * c.width + x)];
            if (p[0] < 120 && p[1] < 120 && p[2] < 120) ++n;
        }
    return n;
}

// Not in an anonymous namespace: its tests are in three files, and one
// fixture is one class.
class ViewerExportTest : public ::testing::Test
{
protected:
    ViewerExportTest(): _x(_dir) {}

    void SetUp()
    {
        writeModelOrFail(_dir.path("model.krm"), risingWaterModel(20, 20, STEPS));
        mkdir(_dir.path("out").c_str(), 0755);
    }

    // Skips the test where a display cannot be had.
    bool startDisplay() { return startDisplayUnlessSanitized(_x); }

    // The viewer's command line and environment: the build's plug-in
    // and font, the display when one was started; extra variables last.
    std::vector<std::string> viewerCommand(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv = {APP};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    // The viewer in the test's folder, to its end.
    CommandResult viewer(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv = {})
    {
        return runProgram(viewerCommand(arguments), viewerEnvironment(_x.display(), extraEnv), 120.0);
    }

    // What ffprobe counts in a video: "frames width height rate".
    std::string probe(const std::string& path)
    {
        CommandResult run = runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames,width,height,r_frame_rate", "-of", "csv=p=0", path},
                           cleanEnvironment(), 60.0);
        EXPECT_EQ(0, run.status) << run.err;
        return run.out;
    }

    std::string out(const std::string& name) const { return _dir.path("out/" + name); }

    // A program of the name ffmpeg in a folder of its own, a shell
    // script; the PATH that finds it first.
    std::string fakeEncoder(const std::string& folder, const std::string& script)
    {
        mkdir(_dir.path(folder).c_str(), 0755);
        std::string program = _dir.path(folder + "/ffmpeg");
        writeBytes(program, "#!/bin/sh\n" + script + "\n");
        chmod(program.c_str(), 0755);
        return "PATH=" + _dir.path(folder) + ":/usr/bin:/bin";
    }

    // Waits while it runs for its output to hold the text.
    bool waitForOutput(Child& child, const std::string& text)
    {
        bool found = false;
        for (Clock::time_point end = after(60.0); !found && Clock::now() < end && child.isRunning(); pause(20))
            found = readBytes(_dir.path("stdout")).find(text) != std::string::npos;
        return found;
    }

    // The viewer started, for a test that acts while it runs.
    bool startViewer(Child& child, const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv = {})
    {
        return child.start(viewerCommand(arguments), viewerEnvironment(_x.display(), extraEnv), _dir.path("stdout"),
                           _dir.path("stderr"));
    }

    TempDir _dir;
    XvfbSession _x;
};

// The loader's line, the progress lines without their rates, the rest.
inline std::string withoutRates(const std::string& out)
{
    std::string kept;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.compare(0, 12, "[KRM Loader]") == 0) continue;
        if (line.find(": writing ") != std::string::npos) kept += line.substr(0, line.find(" steps") + 6);
        else kept += line + "\n";
    }
    return kept;
}

#endif
