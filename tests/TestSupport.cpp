/*
 * Gives the tests their shared helpers: scratch directories, a recorder of library notifications,
 * small models built in memory, and shell commands run with their output kept. The recorder swaps
 * itself in as the global notify handler while it lives and puts the former handler and level back
 * when it goes, so nested recorders must end in reverse order.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

TempDir::TempDir()
{
    char pattern[] = "/tmp/krmtest.XXXXXX";
    const char* made = mkdtemp(pattern);
    _path = made ? made : "/tmp";
}

TempDir::~TempDir()
{
    if (_path != "/tmp") std::system(("rm -rf '" + _path + "'").c_str());
}

class NotifyCapture::Handler : public osg::NotifyHandler
{
public:
    virtual void notify(osg::NotifySeverity severity, const char* message)
    {
        std::string text(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty()) return;   // a flush with nothing written
        // Notifications may come from several threads, so adding and copying share one lock;
        // lines() returns a copy that stays valid while more arrive.
        std::lock_guard<std::mutex> lock(_mutex);
        _lines.push_back({severity, text});
    }
    std::vector<NotifyCapture::Line> lines()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }
private:
    std::mutex _mutex;
    std::vector<NotifyCapture::Line> _lines;
};

NotifyCapture::NotifyCapture():
    _handler(new Handler),
    _previous(osg::getNotifyHandler()),
    _previousLevel(osg::getNotifyLevel())
{
    // The most verbose level lets messages of every severity reach the handler; at() sorts them
    // out later.
    osg::setNotifyLevel(osg::DEBUG_FP);
    osg::setNotifyHandler(_handler.get());
}

NotifyCapture::~NotifyCapture()
{
    osg::setNotifyHandler(_previous.get());
    osg::setNotifyLevel(_previousLevel);
}

std::vector<NotifyCapture::Line> NotifyCapture::lines() const
{
    return _handler->lines();
}

std::vector<std::string> NotifyCapture::at(osg::NotifySeverity severity) const
{
    std::vector<std::string> result;
    for (const Line& line : lines())
        if (line.severity == severity) result.push_back(line.text);
    return result;
}

std::string NotifyCapture::all() const
{
    std::string result;
    // The severity is written as its number: a warning "bad" becomes "2: bad".
    for (const Line& line : lines()) result += std::to_string(line.severity) + ": " + line.text + "\n";
    return result;
}

KRMModel singleTriangleModel(const std::vector<std::vector<float> >& stages)
{
    KRMModel model;
    model.x = {0.0f, 1.0f, 0.0f};
    model.y = {0.0f, 0.0f, 1.0f};
    model.z = {0.0f, 0.0f, 0.0f};
    model.volumes = {0, 1, 2};
    for (size_t t = 0; t < stages.size(); ++t) model.time.push_back(static_cast<float>(t));
    model.stage = stages;
    return model;
}

KRMModel gridModel(int nx, int ny, float slope, const std::vector<std::vector<float> >& stages)
{
    KRMModel model;
    for (int j = 0; j < ny; ++j)
    {
        for (int i = 0; i < nx; ++i)
        {
            model.x.push_back(static_cast<float>(i));
            model.y.push_back(static_cast<float>(j));
            model.z.push_back(slope * static_cast<float>(j));
        }
    }
    for (int j = 0; j + 1 < ny; ++j)
    {
        for (int i = 0; i + 1 < nx; ++i)
        {
            // Points are numbered row by row. With nx = 3 and p = 0 the cell's triangles are 0, 1,
            // 4 and 0, 4, 3, both counter-clockwise seen from above; a 3 x 3 grid has 9 points and
            // 8 triangles.
            int p = j * nx + i;
            model.volumes.insert(model.volumes.end(), {p, p + 1, p + nx + 1});
            model.volumes.insert(model.volumes.end(), {p, p + nx + 1, p + nx});
        }
    }
    for (size_t t = 0; t < stages.size(); ++t) model.time.push_back(10.0f * static_cast<float>(t));
    model.stage = stages;
    return model;
}

void writeModelOrFail(const std::string& path, const KRMModel& model, const KRMLayout& layout)
{
    std::string error;
    // A failed assertion leaves only this function; the calling test is marked failed but runs on.
    ASSERT_TRUE(writeKRMModel(path, model, layout, &error)) << path << ": " << error;
}

namespace
{
    std::string readWhole(const std::string& path)
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
}

CommandResult runCommand(const std::string& command)
{
    TempDir dir;
    std::string out = dir.path("out"), err = dir.path("err");
    // The parentheses make the redirections hold for the whole command, so "a; b" has both outputs
    // kept.
    std::string line = "( " + command + " ) </dev/null >'" + out + "' 2>'" + err + "'";
    int raw = std::system(line.c_str());
    CommandResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readWhole(out);
    result.err = readWhole(err);
    return result;
}

int countOpenFiles()
{
    // The count includes ".", ".." and the descriptor that opendir itself holds, so it serves to
    // compare two calls, not as an exact number.
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}
