// Fixtures of the malformed-file tests: a small valid model whose every
// variable is filled to the size its shape in the file has, and a load
// through the registry that records everything a test looks at.
#ifndef KRM_SAMPLE_MODEL_H
#define KRM_SAMPLE_MODEL_H 1

#include "KRMFileWriter.h"

#include <osgDB/ReaderWriter>

#include <cstdint>
#include <string>
#include <vector>

// A 3 x 3 grid: 9 points, 8 triangles, 4 steps, wet everywhere.
const size_t SAMPLE_POINTS = 9;
const size_t SAMPLE_VOLUMES = 8;
const unsigned int SAMPLE_STEPS = 4;

KRMLayout sampleLayout(KRMLayout::Format format);

struct SampleValues
{
    // Replaces the last corner index of "volumes".
    bool replaceLastCorner = false;
    int lastCorner = 0;
};

// Writes the layout and fills each of its variables, whatever its shape.
bool writeSampleModel(const std::string& path, const KRMLayout& layout, const SampleValues& values = SampleValues());

// Writes the dimensions and variables only (for sizes no file could hold).
bool writeSampleHeader(const std::string& path, const KRMLayout& layout);

// Sets a dimension's length, or the number of records, in the bytes of a
// CDF-5 file (64-bit big-endian fields).
bool patchCdf5DimensionLength(std::string& bytes, const std::string& dimension, uint64_t length);
void patchCdf5RecordCount(std::string& bytes, uint64_t records);

struct SampleLoad
{
    osgDB::ReaderWriter::ReadResult::ReadStatus status = osgDB::ReaderWriter::ReadResult::NOT_IMPLEMENTED;
    bool hasNode = false;
    std::vector<std::string> warnings;
    std::string notifications;
    int openFilesBefore = 0;
    int openFilesAfter = 0;

    // For a loaded scene: root group, "bedslope" geode, "sequence" of geodes.
    bool sceneLayoutHolds = false;
    std::string layoutProblem;
    unsigned int steps = 0;
    unsigned int wetSteps = 0;   // steps that draw at least one triangle
};

// Reads the file through osgDB::Registry::readNode and releases the scene.
SampleLoad loadThroughRegistry(const std::string& path);

#endif
