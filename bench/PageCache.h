#ifndef KRM_BENCH_PAGE_CACHE_H
#define KRM_BENCH_PAGE_CACHE_H 1

#include <string>

// Reads the file once so that the timed runs find it in the page cache.
bool warmPageCache(const std::string& path);

#endif
