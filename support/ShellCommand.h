// A command line run through /bin/sh, its input empty and its output kept.
#ifndef KRM_SHELL_COMMAND_H
#define KRM_SHELL_COMMAND_H 1

#include <string>

// The exit status (-1 when it did not exit) and what it wrote.
struct CommandResult { int status; std::string out; std::string err; };
CommandResult runCommand(const std::string& command);

#endif
