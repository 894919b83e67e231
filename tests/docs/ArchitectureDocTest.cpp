// docs/ARCHITECTURE.md names the files and folders a newcomer looks for:
// every one it names must be there, so that the page cannot drift from the
// tree unnoticed.
#include "FileBytes.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{

const std::string kProject = PROJECT_DIR;

bool exists(const std::string& relative)
{
    struct stat status;
    return ::stat((kProject + "/" + relative).c_str(), &status) == 0;
}

// A path, or a file named by its stem (tools/KRMFileWriter for its .h and .cpp).
bool existsAsPathOrStem(const std::string& relative)
{
    static const char* const extensions[] = {"", ".cpp", ".h", ".c", ".sh"};
    for (const char* extension : extensions)
        if (exists(relative + extension)) return true;
    return false;
}

// Every file and folder name below the project's source folders, with and
// without its extension.
void collectNames(const std::string& relative, std::set<std::string>* names)
{
    DIR* dir = ::opendir((kProject + "/" + relative).c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        const std::string path = relative + "/" + name;
        names->insert(name);
        const std::string::size_type dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) names->insert(name.substr(0, dot));
        struct stat status;
        if (::stat((kProject + "/" + path).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            collectNames(path, names);
    }
    ::closedir(dir);
}

std::vector<std::string> findAll(const std::string& text, const std::regex& pattern)
{
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.push_back((*it)[1].str());
    return found;
}

const char* const kSourceFolders[] = {"plugin", "viewer", "support", "tools", "tests", "bench", "docs"};

class ArchitectureDocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _text = readBytes(kProject + "/docs/ARCHITECTURE.md");
        ASSERT_FALSE(_text.empty());
        for (const char* folder : kSourceFolders) collectNames(folder, &_names);
    }

    std::string _text;
    std::set<std::string> _names;
};

// plugin/face/ReaderWriterKRM.cpp, viewer/playback/, docs/FILE-FORMAT.md: a path
// from the project's top.
TEST_F(ArchitectureDocTest, EveryPathItNamesExists)
{
    const std::regex path("(?:^|[^A-Za-z0-9_./-])((?:plugin|viewer|support|tools|tests|bench|docs|\\.ci)/[A-Za-z0-9_./-]*)");
    const std::vector<std::string> paths = findAll(_text, path);
    ASSERT_GT(paths.size(), 10u);
    for (std::string p : paths)
    {
        while (!p.empty() && (p.back() == '.' || p.back() == ',')) p.pop_back();
        EXPECT_TRUE(existsAsPathOrStem(p)) << p;
    }
}

// KRMStageFrame.cpp, or a file named by its stem where the page says which
// file a piece lives in: "(KRMFramePool)", "(ViewerOptions, the one table".
TEST_F(ArchitectureDocTest, EveryFileItNamesExists)
{
    const std::regex withExtension("([A-Za-z][A-Za-z0-9_-]*\\.(?:cpp|h|c|sh))\\b");
    for (const std::string& name : findAll(_text, withExtension))
        EXPECT_TRUE(_names.count(name)) << name;

    const std::regex inParentheses("\\(`?([A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*)`?(?:[),]|: )");
    const std::vector<std::string> stems = findAll(_text, inParentheses);
    ASSERT_GT(stems.size(), 5u);
    for (const std::string& stem : stems)
        EXPECT_TRUE(_names.count(stem)) << stem;
}

} // namespace
