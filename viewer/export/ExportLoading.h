// How an export loads its models. It shows the steps in order, or one step,
// so a model built whole at load would cost the memory and the time of
// every step for nothing: it loads streamed unless the plug-in's options
// say otherwise.
#ifndef KRM_EXPORT_LOADING_H
#define KRM_EXPORT_LOADING_H 1

#include <osgDB/Options>

// The given options (null for none) with "stream" added to their option
// string, unless a word of it already asks for "full" or "stream"; the
// given options are left as they are.
osg::ref_ptr<const osgDB::Options> getExportLoadOptions(const osgDB::Options* given);

#endif
