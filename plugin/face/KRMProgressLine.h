// The loader's progress line on standard output. Loads on several threads
// each write one, and their pieces never mix: the first line begun writes
// its pieces as they come, so one load reads as it always has, while a line
// begun during another's is kept and written whole once that one has ended.
#ifndef KRM_PROGRESS_LINE_H
#define KRM_PROGRESS_LINE_H 1

#include <string>

class KRMProgressLine
{
public:
    explicit KRMProgressLine(const std::string& start);
    // A line left unfinished (a load that failed) is ended there, so that
    // what follows starts a line of its own.
    ~KRMProgressLine();

    KRMProgressLine(const KRMProgressLine&) = delete;
    KRMProgressLine& operator=(const KRMProgressLine&) = delete;

    void add(const std::string& piece);

    // The last piece and the line end.
    void finish(const std::string& end);

    // A line that is whole from the start.
    static void writeLine(const std::string& line);

private:
    void end(const std::string& last);

    std::string _unwritten;
    bool _open;
};

#endif
