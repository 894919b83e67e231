/*
 * Builds small model grids, loads and runs the viewer on them, and checks what it printed, drew or
 * left on disk. The tests work at two levels: some load files or dispatch events inside the test
 * process, others start the viewer as a child process with an environment put together here. Text
 * helpers take the loader's progress lines out of a child's output before it is judged, and folder
 * listings taken before and after a run show whether it left files behind.
 */
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <osg/ArgumentParser>
#include <osgDB/ReadFile>
#include <osgGA/EventVisitor>

#include <dirent.h>

#include <algorithm>
#include <sstream>

// With ny 20 and 7 steps the level goes from 9.5 * 1 / 8 = 1.1875 to 9.5 * 7 / 8 = 8.3125, below
// the bed's top at 9.5, so each step has both water and dry bed. Where the bed is higher, the
// stage is the bed itself: depth zero, not negative.
KRMModel risingWaterModel(int nx, int ny, int steps)
{
    const float slope = 0.5f;
    return gridModel(nx, ny, slope, steps, [=](int, int j, int t) {
        float level = slope * static_cast<float>(ny - 1) * static_cast<float>(t + 1) / static_cast<float>(steps + 1);
        return std::max(level, slope * static_cast<float>(j));
    });
}

// The bed's highest row is 0.5 * 19 = 9.5, so a stage of 12 leaves at least 2.5 of water
// everywhere. The step is ignored, so all steps look alike.
KRMModel dryOrFloodedModel(bool flooded, int steps)
{
    return gridModel(20, 20, 0.5f, steps, [flooded](int, int j, int) { return flooded ? 12.0f : 0.5f * j; });
}

osg::ref_ptr<osg::Node> readFilesAsTheViewer(const std::vector<std::string>& files, const osgDB::Options* options)
{
    std::vector<std::string> words = {"KRMViewer"};
    words.insert(words.end(), files.begin(), files.end());
    std::vector<char*> argv;
    // These pointers reach into the strings, so words must be complete before this loop and
    // outlive the parser.
    for (std::string& word : words) argv.push_back(&word[0]);
    int argc = static_cast<int>(argv.size());
    osg::ArgumentParser arguments(&argc, argv.data());
    testing::internal::CaptureStdout();
    // Without options, the registry's, as the library's default argument.
    osg::ref_ptr<osg::Node> loaded =
        options ? osgDB::readRefNodeFiles(arguments, options) : osgDB::readRefNodeFiles(arguments);
    testing::internal::GetCapturedStdout();
    return loaded;
}

// A handler's return value is ignored, so one that takes the event does not keep it from the rest.
// The viewer must have a camera manipulator.
void dispatchThroughHandlers(osgViewer::Viewer& viewer, osgGA::GUIEventAdapter* event)
{
    osg::ref_ptr<osgGA::EventVisitor> visitor = new osgGA::EventVisitor;
    visitor->setActionAdapter(&viewer);
    visitor->addEvent(event);
    for (osgViewer::View::EventHandlers::iterator i = viewer.getEventHandlers().begin();
         i != viewer.getEventHandlers().end(); ++i)
        (*i)->handle(event, 0, visitor.get());
    viewer.getCameraManipulator()->handle(event, 0, visitor.get());
}

std::vector<std::string> viewerEnvironment(const std::string& display, const std::vector<std::string>& variables)
{
    std::vector<std::string> env = cleanEnvironment();
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    env.push_back("OSG_LIBRARY_PATH=" KRM_LIBRARY_DIR);
    env.push_back("OSG_FILE_PATH=" KRM_FONT_DIR);
    return withVariables(env, variables);
}

// A folder that cannot be opened gives an empty set, just like an empty one.
std::set<std::string> listFolder(const std::string& path)
{
    std::set<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
}

std::string lastLine(const std::string& text)
{
    std::string last;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) last = line;
    return last;
}

std::string withoutLoaderLines(const std::string& out)
{
    std::istringstream lines(out);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.compare(0, 12, "[KRM Loader]") != 0) kept += line + "\n";
    return kept;
}

CommandResult runViewerWithoutDisplay(const std::string& arguments, const std::string& folder)
{
    std::vector<std::string> argv = words(arguments);
    argv.insert(argv.begin(), KRM_VIEWER);
    return runProgram(argv, viewerEnvironment(":65000", {"OSG_FILE_PATH="}), -1.0, folder);
}

void expectOneLineRefusal(const CommandResult& result, const std::string& start, const std::string& says,
                          const std::string& folder, const std::set<std::string>& before)
{
    EXPECT_EQ(result.status, 1);
    const std::string said = withoutLoaderLines(result.out);
    EXPECT_EQ(said.find(start), 0u) << result.out;
    EXPECT_NE(said.find(says), std::string::npos) << result.out;
    // The first line break must be the last character; a second line would put it earlier.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << result.out;
    EXPECT_EQ(listFolder(folder), before);
}

bool readPicture(const std::string& path, Capture* c)
{
    osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile(path);
    if (!image.valid() || image->getPixelFormat() != GL_RGB || image->getDataType() != GL_UNSIGNED_BYTE)
        return false;
    c->width = image->s();
    c->height = image->t();
    c->rgb.clear();
    // OSG keeps the bottom row first, so the rows are copied in reverse. Addressing each by
    // data(0, y) leaves out any padding at its end.
    for (int y = c->height - 1; y >= 0; --y)
        c->rgb.insert(c->rgb.end(), image->data(0, y), image->data(0, y) + 3 * c->width);
    return true;
}

bool startDisplayUnlessSanitized(XvfbSession& x)
{
    if (isSanitized()) return false;
    std::string error;
    bool started = x.start(&error);
    EXPECT_TRUE(started) << error;
    return started;
}
