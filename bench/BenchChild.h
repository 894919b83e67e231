// The measurements, each run in a process of its own so that memory
// figures do not mix. Each writes "name value" lines to the result stream
// and returns the process's exit status.
#ifndef KRM_BENCH_CHILD_H
#define KRM_BENCH_CHILD_H 1

#include <cstddef>
#include <cstdio>
#include <string>

// The floor: the six variables that the reader needs, read with netCDF
// alone, stage row by row into one row buffer.
int measureFloor(const std::string& model, FILE* result);

// Fresh memory of the given size, allocated in blocks and written once: what
// the scene's bytes cost before anything is computed.
int measureFill(size_t bytes, FILE* result);

// A load through the registry, as every client does it; time, memory and
// what the returned scene holds.
int measureLoad(const std::string& model, FILE* result);

// Loads the model and writes the scene to the library's binary format.
int writeOsgb(const std::string& model, const std::string& osgb, FILE* result);

// A streamed load (option "stream"): the time readNode takes, and resident
// memory after it and after every step has been shown once.
int measureStream(const std::string& model, FILE* result);

// How long the plug-in's netCDF lock keeps another client waiting: the
// longest wait of a thread that asks for it again and again, while the
// model loads in full, while it loads streamed, and while each streamed step
// is built and shown.
int measureLock(const std::string& model, FILE* result);

// A streamed load whose update traversals run until the whole-run maps are
// made (BenchMaps.cpp): the pass's time against the bare read of the stage
// variable, and resident memory (the range's time alone for a plug-in
// without the maps).
int measureMaps(const std::string& model, FILE* result);

// A load of that binary file through the registry.
int measureOsgbLoad(const std::string& osgb, FILE* result);

#endif
