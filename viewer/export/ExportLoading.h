// How an export loads its models. It shows the steps in order, or one step,
// so a model built whole at load would cost the memory and the time of
// every step for nothing: it loads streamed unless the plug-in's options
// say otherwise.
#ifndef KRM_EXPORT_LOADING_H
#define KRM_EXPORT_LOADING_H 1

#include <osgDB/Options>

// A copy of the given options (null for none) with the plug-in's "stream"
// word added to their option string; the given options stay as they are.
osg::ref_ptr<const osgDB::Options> getStreamedLoadOptions(const osgDB::Options* given);

// The same, unless a word of the option string already asks for "full" or
// "stream": then the given options.
osg::ref_ptr<const osgDB::Options> getExportLoadOptions(const osgDB::Options* given);

#endif
