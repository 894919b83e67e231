/*
 * Hands the command to std::system inside a subshell, so that the redirections cover all of it,
 * and reads both output files back before their directory goes.
 */
#include "ShellCommand.h"
#include "FileBytes.h"
#include "TempDir.h"

#include <sys/wait.h>

#include <cstdlib>

CommandResult runCommand(const std::string& command)
{
    TempDir dir;
    std::string out = dir.path("out"), err = dir.path("err");
    std::string line = "( " + command + " ) </dev/null >'" + out + "' 2>'" + err + "'";
    int raw = std::system(line.c_str());
    CommandResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readBytes(out);
    result.err = readBytes(err);
    return result;
}
