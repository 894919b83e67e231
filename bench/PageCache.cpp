/*
 * Drains a file through a 1 MiB scratch buffer and discards the data; true means end of file was
 * reached.
 */
#include "PageCache.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

bool warmPageCache(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<char> buffer(1 << 20);
    ssize_t n = 0;
    // A read cut short by a signal is retried; any other error leaves n at -1, hence false.
    while ((n = read(fd, buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR)) {}
    close(fd);
    return n == 0;
}
