/*
 * Finds the package's data folder from an executable's path by splitting the path alone, without
 * looking at the disk, and adds it to osgDB's global data-file search list.
 */
#include "PackageData.h"

#include <osgDB/FileUtils>

#include <algorithm>
#include <filesystem>

std::string getPackageDataDirectory(const std::string& executable)
{
    std::filesystem::path bin = std::filesystem::path(executable).parent_path();
    // A bare KRMViewer has no parent path; /opt/krm/bin/KRMViewer gives /opt/krm/bin, whose parent
    // is the prefix.
    if (bin.empty()) return std::string();
    return (bin.parent_path() / KRM_DATA_DIR_NAME).string();
}

std::string getExecutablePath()
{
    std::error_code failed;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : self.string();
}

void addPackageDataPath(const std::string& executable)
{
    std::string directory = getPackageDataDirectory(executable);
    if (directory.empty()) return;
    osgDB::FilePathList& paths = osgDB::getDataFilePathList();
    if (std::find(paths.begin(), paths.end(), directory) == paths.end()) paths.push_back(directory);
}
