// A whole file's bytes (empty when it cannot be read), and a file made of them.
#ifndef KRM_FILE_BYTES_H
#define KRM_FILE_BYTES_H 1

#include <string>

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

#endif
