// Child processes started from an argument vector and an environment, and
// the waiting that goes with them: the one way the tests, the benchmark and
// the tools start a program.
#ifndef KRM_CHILD_H
#define KRM_CHILD_H 1

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

typedef std::chrono::steady_clock Clock;

void pause(int milliseconds);
Clock::time_point after(double seconds);

// Where a child's descriptors go and where it starts. Its input is always
// empty; an empty name leaves this process's own.
struct ChildSetUp
{
    std::string out;
    std::string err;
    std::string dir;
    // Further descriptors, each opened for writing on its file.
    std::vector<std::pair<int, std::string> > files;
};

// A child process that is stopped, if it still runs, when this goes.
class Child
{
public:
    Child(): _pid(-1), _status(-1) {}
    ~Child() { stop(); }

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const ChildSetUp& setUp);

    // Standard output and error go to the given files.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& out, const std::string& err);

    pid_t getPid() const { return _pid; }

    bool isRunning();

    // The exit status, or -1 when it did not end in time or was killed;
    // a negative time waits for as long as it runs.
    int waitFor(double seconds);

    // Whether the last end was by a signal, and which.
    int getSignal() const { return _signal; }

    // Asks first, so that a server removes its socket and lock; kills
    // when that is not heeded.
    void stop();

private:
    pid_t _pid;
    int _status;
    int _signal = 0;
};

// This process's environment.
std::vector<std::string> currentEnvironment();

// The environment without the variables that would change what runs.
std::vector<std::string> cleanEnvironment();

// The environment with each "NAME=value" set in place of what it had;
// a bare "NAME=" removes the variable.
std::vector<std::string> withVariables(std::vector<std::string> env, const std::vector<std::string>& variables);

// The exit status (-1 when it did not start, did not exit, or ran past its
// time and was stopped) and what it wrote.
struct CommandResult { int status; std::string out; std::string err; };

// Runs a program to its end, its input empty and its output kept; a
// negative time waits for as long as it runs; an empty folder is this one.
CommandResult runProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = currentEnvironment(),
                         double seconds = -1.0, const std::string& dir = std::string());

#endif
