/*
 * Turns a count of finished steps into a progress line and prints it. update() takes the seconds
 * since construction, has describe() make the text, and either prints a line of its own or
 * rewrites the current one. A rewritten line stays open until end() closes it, so end() belongs
 * after the last update().
 */
#include "ExportProgress.h"

#include <cmath>
#include <cstdio>

ExportProgress::ExportProgress(std::ostream& out, bool inPlace, const std::string& prefix, unsigned int total):
    _out(out),
    _inPlace(inPlace),
    _open(false),
    _prefix(prefix),
    _total(total),
    _lastLength(0),
    _start(std::chrono::steady_clock::now())
{
}

std::string ExportProgress::describe(const std::string& prefix, unsigned int done, unsigned int total, double seconds)
{
    std::string line = prefix + " " + std::to_string(done) + "/" + std::to_string(total) + " steps";
    if (done == 0 || seconds <= 0.0) return line;
    // The average since the start: 3 of 40 steps in 1.2 s give 2.5 steps/s, and the 37 left take
    // 37 / 2.5 = 14.8, shown as 15 s.
    double rate = done / seconds;
    char text[64];
    std::snprintf(text, sizeof(text), ", %.1f steps/s", rate);
    line += text;
    if (done < total)
    {
        long left = std::lround((total - done) / rate);
        if (left >= 60) std::snprintf(text, sizeof(text), ", about %ld min %02ld s left", left / 60, left % 60);
        else std::snprintf(text, sizeof(text), ", about %ld s left", left);
        line += text;
    }
    return line;
}

void ExportProgress::update(unsigned int done)
{
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    std::string line = describe(_prefix, done, _total, seconds);
    if (!_inPlace)
    {
        _out << line << "\n";
        _out.flush();
        return;
    }
    // Blanks over the rest of a longer line before.
    std::string padded = line;
    if (padded.size() < _lastLength) padded.append(_lastLength - padded.size(), ' ');
    // The length without the blanks, as they leave nothing to cover next time.
    _lastLength = line.size();
    _out << "\r" << padded;
    _out.flush();
    _open = true;
}

void ExportProgress::end()
{
    if (!_open) return;
    _out << "\n";
    _out.flush();
    _open = false;
}
