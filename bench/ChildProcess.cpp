#include "ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

double ChildResult::number(const std::string& name) const
{
    auto found = _values.find(name);
    return found == _values.end() ? 0.0 : std::strtod(found->second.c_str(), 0);
}

ChildResult runChild(const std::vector<std::string>& arguments)
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
    {
        result.fail(std::string("pipe: ") + std::strerror(errno));
        return result;
    }

    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(0);

    pid_t pid = fork();
    if (pid < 0)
    {
        close(fds[0]);
        close(fds[1]);
        result.fail(std::string("fork: ") + std::strerror(errno));
        return result;
    }
    if (pid == 0)
    {
        close(fds[0]);
        if (fds[1] != RESULT_FD)
        {
            dup2(fds[1], RESULT_FD);
            close(fds[1]);
        }
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        if (null > STDERR_FILENO && null != RESULT_FD) close(null);
        execv(argv[0], argv.data());
        _exit(127);
    }

    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;)
    {
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(fds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}

    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        std::string name = line.substr(0, blank);
        std::string value = line.substr(blank + 1);
        if (name == "error") result.fail(value);
        else result.set(name, value);
    }
    if (result.ok() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    {
        std::ostringstream message;
        if (WIFSIGNALED(status)) message << "ended by signal " << WTERMSIG(status);
        else message << "exit status " << WEXITSTATUS(status);
        result.fail(message.str());
    }
    return result;
}
