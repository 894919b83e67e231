#include "KRMFileLayout.h"
#include "KRMKrmLayout.h"

std::unique_ptr<KRMFileLayout> describeFileLayout(const std::string& path)
{
    // One layout so far: a .krm file's.
    return std::unique_ptr<KRMFileLayout>(new KRMKrmLayout(path));
}
