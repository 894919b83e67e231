// Runs this program again in a child process for one measurement and
// collects the "name value" lines it writes to descriptor 3.
#ifndef KRM_BENCH_CHILD_PROCESS_H
#define KRM_BENCH_CHILD_PROCESS_H 1

#include <map>
#include <string>
#include <vector>

class ChildResult
{
public:
    bool ok() const { return _ok; }
    const std::string& error() const { return _error; }
    double number(const std::string& name) const;
    bool has(const std::string& name) const { return _values.count(name) != 0; }

    void fail(const std::string& error) { _ok = false; _error = error; }
    void set(const std::string& name, const std::string& value) { _values[name] = value; }

private:
    bool _ok = true;
    std::string _error;
    std::map<std::string, std::string> _values;
};

// The descriptor on which a child writes its results.
const int RESULT_FD = 3;

// Runs this executable with the arguments; the child's standard output
// (the loader's progress line) is discarded, its standard error passes.
ChildResult runChild(const std::vector<std::string>& arguments);

#endif
