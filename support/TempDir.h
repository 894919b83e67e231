// A directory of its own under /tmp, removed with everything in it.
#ifndef KRM_TEMP_DIR_H
#define KRM_TEMP_DIR_H 1

#include <string>

class TempDir
{
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return _path + "/" + name; }
    const std::string& path() const { return _path; }
private:
    std::string _path;
};

#endif
