// runInXvfb [--screen WxHxD] command [arguments...]: runs the command with
// DISPLAY set to an Xvfb of its own, started as every window test starts
// one, and gives the command's exit status. The window scripts and the
// benchmark run under it.
#include "XvfbSession.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv)
{
    int first = 1;
    std::string screen = "800x600x24";
    if (argc > 2 && std::strcmp(argv[1], "--screen") == 0)
    {
        screen = argv[2];
        first = 3;
    }
    if (first >= argc)
    {
        std::fprintf(stderr, "usage: %s [--screen WxHxD] command [arguments...]\n", argv[0]);
        return 2;
    }

    TempDir dir;
    XvfbSession x(dir);
    std::string error;
    if (!x.start(&error, screen))
    {
        std::fprintf(stderr, "runInXvfb: %s\n", error.c_str());
        return 2;
    }

    // The command keeps this environment and this process's output.
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v)
        if (std::strncmp(*v, "DISPLAY=", 8) != 0) env.push_back(*v);
    env.push_back("DISPLAY=" + x.display());
    Child command;
    if (!command.start(std::vector<std::string>(argv + first, argv + argc), env, "", ""))
    {
        std::fprintf(stderr, "runInXvfb: cannot run %s\n", argv[first]);
        return 2;
    }
    return command.waitFor(-1.0);
}
