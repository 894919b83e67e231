// Fixtures of the malformed-file tests: a small valid model whose every
// variable is filled to the size its shape in the file has, and a load
// through the registry that records everything a test looks at.
#ifndef KRM_CORPUS_SUPPORT_H
#define KRM_CORPUS_SUPPORT_H 1

#include "KRMFileWriter.h"

#include <osgDB/ReaderWriter>

#include <cstdint>
#include <string>
#include <vector>

// A 3 x 3 grid: 9 points, 8 triangles, 4 steps, wet everywhere.
const size_t CORPUS_POINTS = 9;
const size_t CORPUS_VOLUMES = 8;
const unsigned int CORPUS_STEPS = 4;

KRMLayout corpusLayout(KRMLayout::Format format);

struct CorpusValues
{
    // Replaces the last corner index of "volumes".
    bool replaceLastCorner = false;
    int lastCorner = 0;
};

// Writes the layout and fills each of its variables, whatever its shape.
bool writeCorpusModel(const std::string& path, const KRMLayout& layout, const CorpusValues& values = CorpusValues());

// Writes the dimensions and variables only (for sizes no file could hold).
bool writeCorpusHeader(const std::string& path, const KRMLayout& layout);

// Sets a dimension's length, or the number of records, in the bytes of a
// CDF-5 file (64-bit big-endian fields).
bool patchCdf5DimensionLength(std::string& bytes, const std::string& dimension, uint64_t length);
void patchCdf5RecordCount(std::string& bytes, uint64_t records);

struct CorpusLoad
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
CorpusLoad loadThroughRegistry(const std::string& path);

#endif
