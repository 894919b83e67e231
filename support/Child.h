// Child processes started from an argument vector and an environment, and
// the waiting that goes with them.
#ifndef KRM_CHILD_H
#define KRM_CHILD_H 1

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

typedef std::chrono::steady_clock Clock;

void pause(int milliseconds);
Clock::time_point after(double seconds);

// A child process that is stopped, if it still runs, when this goes.
class Child
{
public:
    Child(): _pid(-1), _status(-1) {}
    ~Child() { stop(); }

    // Standard output and error go to the given files; an empty name
    // leaves this process's own.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& out, const std::string& err);

    pid_t getPid() const { return _pid; }

    bool isRunning();

    // The exit status, or -1 when it did not end in time or was killed;
    // a negative time waits for as long as it runs.
    int waitFor(double seconds);

    // Asks first, so that a server removes its socket and lock; kills
    // when that is not heeded.
    void stop();

private:
    pid_t _pid;
    int _status;
};

// The environment without the variables that would change what runs.
std::vector<std::string> cleanEnvironment();

#endif
