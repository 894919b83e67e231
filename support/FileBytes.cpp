/*
 * Copies whole files through streams in binary mode, so that line ends and zero bytes pass
 * unchanged; writing replaces earlier content.
 */
#include "FileBytes.h"

#include <fstream>
#include <iterator>

std::string readBytes(const std::string& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}
