/*
 * Starts programs with posix_spawn and learns of their end by polling waitpid. A start records the
 * process id; isRunning() collects the exit once, stores status and signal and sets the id back to
 * -1, and waitFor() and stop() are built on that step. runProgram() joins the parts: output goes
 * to files in a temporary directory, which are read back after the child has ended.
 */
#include "Child.h"
#include "FileBytes.h"
#include "TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

Clock::time_point after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& out, const std::string& err)
{
    ChildSetUp setUp;
    setUp.out = out;
    setUp.err = err;
    return start(argv, env, setUp);
}

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const ChildSetUp& setUp)
{
    if (argv.empty()) return false;
    // The child carries out these actions in the order they are added. The folder change comes
    // last, so relative output names are resolved against this process's folder, not the child's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int WRITE = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!setUp.out.empty()) posix_spawn_file_actions_addopen(&actions, 1, setUp.out.c_str(), WRITE, 0644);
    if (!setUp.err.empty()) posix_spawn_file_actions_addopen(&actions, 2, setUp.err.c_str(), WRITE, 0644);
    for (const std::pair<int, std::string>& file : setUp.files)
        posix_spawn_file_actions_addopen(&actions, file.first, file.second.c_str(), WRITE, 0644);
    if (!setUp.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, setUp.dir.c_str());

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
    _status = -1;
    _signal = 0;
    return true;
}

bool Child::isRunning()
{
    if (_pid < 0) return false;
    int status = 0;
    pid_t done = waitpid(_pid, &status, WNOHANG);
    if (done == 0) return true;
    // The child has been collected here, so its id is dropped below: the system may give the
    // number to another process, which a later waitpid or kill must not touch. An exit with 3
    // leaves status 3 and signal 0; an end by SIGTERM leaves -1 and 15.
    _status = (done == _pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    _signal = (done == _pid && WIFSIGNALED(status)) ? WTERMSIG(status) : 0;
    _pid = -1;
    return false;
}

int Child::waitFor(double seconds)
{
    Clock::time_point end = after(seconds);
    while (isRunning())
    {
        // A negative time gives an end already past, so the sign is tested first.
        if (seconds >= 0.0 && Clock::now() > end) return -1;
        pause(20);
    }
    return _status;
}

void Child::stop()
{
    if (!isRunning()) return;
    ::kill(_pid, SIGTERM);
    // -1 means either that five seconds ran out or that a signal, such as the SIGTERM itself,
    // ended the child; isRunning() tells the two apart.
    if (waitFor(5.0) != -1 || !isRunning()) return;
    ::kill(_pid, SIGKILL);
    waitpid(_pid, 0, 0);
    _pid = -1;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v) env.push_back(*v);
    return env;
}

std::vector<std::string> cleanEnvironment()
{
    std::vector<std::string> env;
    for (const std::string& var : currentEnvironment())
    {
        if (var.compare(0, 8, "DISPLAY=") == 0 || var.compare(0, 4, "OSG_") == 0) continue;
        env.push_back(var);
    }
    return env;
}

std::vector<std::string> withVariables(std::vector<std::string> env, const std::vector<std::string>& variables)
{
    for (const std::string& var : variables)
    {
        // The name keeps its '=', so setting "A=1" replaces "A=0" but leaves "AB=2" alone; a bare
        // "A=" equals its own name and is not added back.
        std::string name = var.substr(0, var.find('=') + 1);
        std::vector<std::string> kept;
        for (const std::string& v : env)
            if (v.compare(0, name.size(), name) != 0) kept.push_back(v);
        env.swap(kept);
        if (var != name) env.push_back(var);
    }
    return env;
}

CommandResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         double seconds, const std::string& dir)
{
    TempDir files;
    ChildSetUp setUp;
    setUp.out = files.path("out");
    setUp.err = files.path("err");
    setUp.dir = dir;
    CommandResult result;
    result.status = -1;
    Child child;
    if (child.start(argv, env, setUp))
    {
        result.status = child.waitFor(seconds);
        child.stop();
    }
    result.out = readBytes(setUp.out);
    result.err = readBytes(setUp.err);
    return result;
}
