#include "Child.h"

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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!err.empty()) posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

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

bool Child::isRunning()
{
    if (_pid < 0) return false;
    int status = 0;
    pid_t done = waitpid(_pid, &status, WNOHANG);
    if (done == 0) return true;
    _status = (done == _pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    _pid = -1;
    return false;
}

int Child::waitFor(double seconds)
{
    Clock::time_point end = after(seconds);
    while (isRunning())
    {
        if (seconds >= 0.0 && Clock::now() > end) return -1;
        pause(20);
    }
    return _status;
}

void Child::stop()
{
    if (!isRunning()) return;
    ::kill(_pid, SIGTERM);
    if (waitFor(5.0) != -1 || !isRunning()) return;
    ::kill(_pid, SIGKILL);
    waitpid(_pid, 0, 0);
    _pid = -1;
}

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
