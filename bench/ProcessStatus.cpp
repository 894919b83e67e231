/*
 * Scans the kernel's status text of this process for one field and scales its kB figure to bytes.
 */
#include "ProcessStatus.h"

#include <cstdio>
#include <cstring>

size_t readStatusBytes(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    size_t kib = 0;
    size_t length = std::strlen(field);
    while (std::fgets(line, sizeof(line), status))
    {
        // The colon must follow the name directly, so "VmR" does not match the line "VmRSS:".
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
        {
            std::sscanf(line + length + 1, "%zu", &kib);
            break;
        }
    }
    std::fclose(status);
    return kib * 1024;
}
