// The progress of a long export on standard output: steps done, the rate,
// and the time left. On a terminal it is one line rewritten in place; into
// a file or a pipe, one line per step.
#ifndef KRM_EXPORT_PROGRESS_H
#define KRM_EXPORT_PROGRESS_H 1

#include <chrono>
#include <ostream>
#include <string>

class ExportProgress
{
public:
    ExportProgress(std::ostream& out, bool inPlace, const std::string& prefix, unsigned int total);

    // Called when a step is done, with the number done so far.
    void update(unsigned int done);

    // Ends the line in place, if one is open.
    void end();

    // The text of the line, without line ends: "prefix 3/40 steps, 2.5
    // steps/s, about 15 s left".
    static std::string describe(const std::string& prefix, unsigned int done, unsigned int total, double seconds);

private:
    std::ostream& _out;
    bool _inPlace;
    bool _open;
    std::string _prefix;
    unsigned int _total;
    size_t _lastLength;
    std::chrono::steady_clock::time_point _start;
};

#endif
