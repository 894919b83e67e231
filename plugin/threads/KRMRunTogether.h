#ifndef KRM_RUN_TOGETHER_H
#define KRM_RUN_TOGETHER_H 1

#include <functional>
#include <vector>

// Runs the jobs at once, each on a thread of its own (the last on the
// caller's), and waits for them. A job that finds no thread runs on the
// caller's. True when none ran out of memory (std::bad_alloc).
bool runTogether(const std::vector<std::function<void()> >& jobs);

#endif
