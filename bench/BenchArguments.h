#ifndef KRM_BENCH_ARGUMENTS_H
#define KRM_BENCH_ARGUMENTS_H 1

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The command line of a benchmark of one model: [--runs N] model.krm
// (runs stays as given unless said). False, after its usage line, without
// a model.
inline bool readRunsAndModel(int argc, char** argv, int* runs, std::string* path)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) *runs = std::max(1, std::atoi(argv[++i]));
        else *path = argv[i];
    }
    if (!path->empty()) return true;
    std::printf("Usage: %s [--runs N] model.krm\n", argv[0]);
    return false;
}

#endif
