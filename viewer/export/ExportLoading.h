// How an export loads its models. It shows the steps in order, or one step,
// so a model built whole at load would cost the memory and the time of
// every step for nothing: it loads streamed unless the plug-in's options
// say otherwise, and asks the plug-in to leave out the work it does not
// need (KRMSceneLayout.h: nosteps, nopass, ahead=N).
#ifndef KRM_EXPORT_LOADING_H
#define KRM_EXPORT_LOADING_H 1

#include <osgDB/Options>

// A copy of the given options (null for none) with a word of the plug-in's
// added to their option string; the given options stay as they are.
osg::ref_ptr<const osgDB::Options> getLoadOptionsWith(const osgDB::Options* given, const char* word);

// The same with the word "stream".
osg::ref_ptr<const osgDB::Options> getStreamedLoadOptions(const osgDB::Options* given);

// The same, unless a word of the option string already asks for "full" or
// "stream": then the given options.
osg::ref_ptr<const osgDB::Options> getExportLoadOptions(const osgDB::Options* given);

// What a picture or a video leaves out: no pass over the rows when nothing
// it draws needs the whole run (rowPass false: flat water, no map), and no
// step built ahead when it shows one step. Loaded as getExportLoadOptions.
osg::ref_ptr<const osgDB::Options> getExportLoadOptions(const osgDB::Options* given, bool rowPass, bool oneStep);

// A GIS map needs the mesh and the whole run's maps, never a step's water:
// "nosteps", unless a word already asks for "full", "stream" or "nosteps";
// and, with nosteps, "nonormals": nothing draws that scene.
osg::ref_ptr<const osgDB::Options> getMapLoadOptions(const osgDB::Options* given);

// For a load without steps (a map or a summary): every block of a megabyte
// or more the process allocates from now on is mapped on its own and given
// back to the system when freed. Such a load makes and frees arrays of the
// mesh's size one after another (the reader's mesh, the pass's arrays, the
// maps), which the allocator would otherwise keep resident: the process's
// peak is then what it holds at once.
void returnFreedBlocks();

// A summary of probes reads the series as a table does, and counts its wet
// steps by the threshold the whole-run maps would take (the wet= word): it
// needs no map, loaded as a GIS map is with "nopass" too.
osg::ref_ptr<const osgDB::Options> getSummaryLoadOptions(const osgDB::Options* given);

// A table of probes needs neither a step's water nor a row read for the
// scene (the probe reads its own): "nosteps nopass".
osg::ref_ptr<const osgDB::Options> getProbeTableLoadOptions(const osgDB::Options* given);

#endif
