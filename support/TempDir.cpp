/*
 * Makes the directory with mkdtemp; when that fails, /tmp itself is used and never removed.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <filesystem>

TempDir::TempDir()
{
    char pattern[] = "/tmp/krmtest.XXXXXX";
    const char* made = mkdtemp(pattern);
    _path = made ? made : "/tmp";
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (_path != "/tmp") std::filesystem::remove_all(_path, ignored);
}
