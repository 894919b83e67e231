// The viewer's own data files (the caption's font) live in share/KRMViewer
// beside the bin/ folder of its executable: in the build tree as under any
// install prefix, so that neither needs OSG_FILE_PATH.
#ifndef KRM_PACKAGE_DATA_H
#define KRM_PACKAGE_DATA_H 1

#include <string>

// <prefix>/share/KRMViewer for <prefix>/bin/KRMViewer; empty for a name
// without a folder.
std::string getPackageDataDirectory(const std::string& executable);

// The running program's file, links resolved; empty when it cannot be known.
std::string getExecutablePath();

// Appends the executable's package data directory to the data-file search,
// once: the directories already there (OSG_FILE_PATH's) still come first.
void addPackageDataPath(const std::string& executable);

#endif
