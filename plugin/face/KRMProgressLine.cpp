#include "KRMProgressLine.h"

#include <iostream>
#include <mutex>
#include <new>

namespace
{
    // Its own lock rather than netCDF's: a reader slow to empty standard
    // output must not stop every other load's netCDF calls.
    std::mutex& outputMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    // The line whose pieces are on the stream while it is open, if any;
    // whole lines that ended while it was go out after it.
    const KRMProgressLine* writing = 0;
    std::string& waitingLines()
    {
        static std::string lines;
        return lines;
    }
}

KRMProgressLine::KRMProgressLine(const std::string& start): _open(true)
{
    add(start);
}

KRMProgressLine::~KRMProgressLine()
{
    // Unwinding from a failed allocation, perhaps: nothing may leave here.
    // Only a line kept for later can fail, and is then lost.
    try
    {
        end("");
    }
    catch (const std::bad_alloc&)
    {
    }
}

void KRMProgressLine::add(const std::string& piece)
{
    std::lock_guard<std::mutex> lock(outputMutex());
    if (!_open) return;
    _unwritten += piece;
    if (!writing) writing = this;
    if (writing != this) return;
    std::cout << _unwritten;
    _unwritten.clear();
}

void KRMProgressLine::finish(const std::string& last)
{
    end(last);
}

void KRMProgressLine::end(const std::string& last)
{
    std::lock_guard<std::mutex> lock(outputMutex());
    if (!_open) return;
    _open = false;
    if (writing && writing != this)
    {
        const std::string line = _unwritten + last + "\n";
        waitingLines() += line;
        return;
    }
    // Allocates nothing, so the line is always let go.
    writing = 0;
    std::cout << _unwritten << last << std::endl;
    if (!waitingLines().empty()) std::cout << waitingLines() << std::flush;
    waitingLines().clear();
}

void KRMProgressLine::writeLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(outputMutex());
    if (writing) waitingLines() += line + "\n";
    else std::cout << line << std::endl;
}
