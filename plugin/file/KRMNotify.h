#ifndef KRM_NOTIFY_H
#define KRM_NOTIFY_H 1

#include <osg/Notify>

#include <string>

// Writes one line of the plug-in's on the library's notification stream.
// The stream is one for all threads and the plug-in's loads run on any of
// them, so every message goes out whole under the netCDF lock.
void krmNotify(osg::NotifySeverity level, const std::string& text);

#endif
