/*
 * Starts this same executable again with other arguments, waits for it and turns its result file
 * into a ChildResult. A failed start, an error line or a bad exit status all end up as the
 * result's error.
 */
#include "ChildProcess.h"
#include "Child.h"
#include "FileBytes.h"
#include "TempDir.h"

#include <cstdlib>
#include <sstream>

#include <limits.h>
#include <unistd.h>

// A missing name gives 0, as does text that is not a number; has() tells a missing name from a
// real 0.
double ChildResult::number(const std::string& name) const
{
    auto found = _values.find(name);
    return found == _values.end() ? 0.0 : std::strtod(found->second.c_str(), 0);
}

ChildResult runChild(const std::vector<std::string>& arguments)
{
    ChildResult result;
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0)
    {
        result.fail("cannot find this program");
        return result;
    }
    std::vector<std::string> argv = {std::string(self, static_cast<size_t>(length))};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    // The results go to a file, the loader's progress line nowhere.
    TempDir dir;
    ChildSetUp setUp;
    setUp.out = "/dev/null";
    setUp.files.push_back(std::make_pair(RESULT_FD, dir.path("results")));
    Child child;
    if (!child.start(argv, currentEnvironment(), setUp))
    {
        result.fail("cannot start " + argv[0]);
        return result;
    }
    int status = child.waitFor(-1.0);

    std::istringstream lines(readBytes(dir.path("results")));
    std::string line;
    while (std::getline(lines, line))
    {
        // Only the first blank separates, so an error message keeps its own blanks.
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        std::string name = line.substr(0, blank);
        std::string value = line.substr(blank + 1);
        if (name == "error") result.fail(value);
        else result.set(name, value);
    }
    // An error line says more than a status, so the status is used only without one.
    if (result.ok() && status != 0)
    {
        std::ostringstream message;
        if (child.getSignal() != 0) message << "ended by signal " << child.getSignal();
        else message << "exit status " << status;
        result.fail(message.str());
    }
    return result;
}
