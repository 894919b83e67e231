#include "ReaderWriterKRM.h"
#include "KRMSceneLayout.h"
#include "KRMDepthColouring.h"
#include "KRMReader.h"
#include "KRMMemory.h"
#include "KRMSequenceTimes.h"
#include "KRMSurfaceGeometry.h"
#include "NetcdfLock.h"

#include <osg/Geode>
#include <osg/Group>
#include <osg/Sequence>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <algorithm>
#include <iostream>
#include <new>
#include <sstream>

#include <sys/stat.h>

namespace
{
    const osg::Vec4ub BED_COLOUR(145, 122, 59, 255);
    const osg::Vec4ub WATER_COLOUR(0, 0, 255, 255);

    void warn(const std::string& path, const std::string& what)
    {
        NetcdfLock lock;
        osg::notify(osg::WARN) << path << ": " << what << std::endl;
    }

    // netCDF opens what it is given: a FIFO would block it for ever, a
    // device could be read without end. Only a regular file is a model.
    bool isRegularFile(const std::string& path)
    {
        struct stat status;
        if (stat(path.c_str(), &status) != 0) return true;   // netCDF says why
        if (S_ISREG(status.st_mode)) return true;
        const char* kind = S_ISDIR(status.st_mode) ? "a directory" :
                           S_ISFIFO(status.st_mode) ? "a named pipe" :
                           S_ISCHR(status.st_mode) ? "a character device" :
                           S_ISBLK(status.st_mode) ? "a block device" :
                           S_ISSOCK(status.st_mode) ? "a socket" : "not a file";
        warn(path, std::string("is ") + kind + ", not a model file");
        return false;
    }
}

ReaderWriterKRM::ReaderWriterKRM()
{
    // Listed by the library's format listing (osgconv --formats).
    supportsExtension("krm", "KRM flood model result (netCDF)");
}

bool ReaderWriterKRM::acceptsExtension(const std::string& extension) const
{
    return osgDB::equalCaseInsensitive(extension, "krm");
}

osgDB::ReaderWriter::ReadResult ReaderWriterKRM::readObject(const std::string& fileName, const Options* options) const
{
    return readNode(fileName, options);
}

osgDB::ReaderWriter::ReadResult ReaderWriterKRM::readNode(const std::string& fileName, const Options*) const
{
    std::string extension = osgDB::getLowerCaseFileExtension(fileName);
    if (!acceptsExtension(extension)) return ReadResult::FILE_NOT_HANDLED;

    std::string path = osgDB::findDataFile(fileName, static_cast<const Options*>(0), osgDB::CASE_SENSITIVE);
    if (path.empty()) return ReadResult::FILE_NOT_FOUND;

    if (!isRegularFile(path)) return ReadResult(ReadResult::ERROR_IN_READING_FILE);

    // A local reader: the model file is closed when readNode returns, on
    // every path, while the scene keeps the arrays it was given.
    KRMReader reader(path);
    if (!reader.isValid()) return ReadResult(ReadResult::ERROR_IN_READING_FILE);

    // The library's arrays throw when memory runs out; that must not end
    // the program that asked for the model.
    try
    {
        return assembleScene(reader, path);
    }
    catch (const std::bad_alloc&)
    {
        std::cout << std::endl;
        std::ostringstream problem;
        problem << "not enough memory to load the model: it needs at least "
                << estimateSceneBytes(reader.getNumberOfPoints(), 0, reader.getNumberOfStoredTimesteps()) / MiB
                << " MiB, and " << getAvailableMemory() / MiB << " MiB are available";
        warn(path, problem.str());
        return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    }
}

osg::Node* ReaderWriterKRM::assembleScene(KRMReader& reader, const std::string& path) const
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->setUserValue(KRMScene::ORIGIN, reader.getOrigin());

    // Each count is asked before its index array moves into the geometry.
    osg::Vec3Array* bedVertices = reader.getBedslopeVertexArray();
    osg::UIntArray* bedIndices = reader.getBedslopeIndexArray();
    unsigned int numBedIndices = reader.getNumberOfBedslopeIndices();
    osg::Vec3Array* bedNormals = reader.getBedslopeNormalArray();
    osg::ref_ptr<osg::Geometry> bedGeometry =
        createSurfaceGeometry(bedVertices, bedIndices, numBedIndices, bedNormals, BED_COLOUR);

    osg::ref_ptr<osg::Geode> bedGeode = new osg::Geode;
    bedGeode->setName(KRMScene::BED_NAME);
    bedGeode->addDrawable(bedGeometry.get());
    addSurfaceShading(bedGeode->getOrCreateStateSet());

    osg::ref_ptr<osg::Sequence> sequence = new osg::Sequence;
    sequence->setName(KRMScene::SEQUENCE_NAME);
    addSurfaceShading(sequence->getOrCreateStateSet());

    // One array for every step: the depth costs 4 bytes a point, once.
    osg::ref_ptr<osg::FloatArray> bedHeights = createBedHeightArray(bedVertices);
    float deepest = 0.0f;

    // Steps wholly past the end of a file cut short are not in the scene.
    const size_t steps = reader.getNumberOfStoredTimesteps();
    if (steps < reader.getNumberOfTimesteps())
    {
        std::ostringstream problem;
        problem << "the file holds " << steps << " of its " << reader.getNumberOfTimesteps()
                << " time steps (cut short while being written?)";
        warn(path, problem.str());
    }

    addSequenceTimes(sequence.get(), reader.getTimeValues(), steps, reader.getTimeUnits());

    std::cout << "[KRM Loader]  " << steps << " stages, loading";
    for (unsigned int i = 0; i < steps; ++i)
    {
        std::cout << " " << i;
        osg::Vec3Array* vertices = reader.getStageVertexArray(i);
        osg::UIntArray* indices = reader.getStageIndexArray();
        unsigned int numIndices = reader.getNumberOfStageIndices();
        osg::Vec3Array* normals = reader.getStageNormalArray();
        deepest = std::max(deepest, getMaximumDepth(vertices, bedHeights.get()));
        osg::ref_ptr<osg::Geode> stepGeode = new osg::Geode;
        stepGeode->addDrawable(
            createSurfaceGeometry(vertices, indices, numIndices, normals, WATER_COLOUR, bedHeights.get()));
        sequence->addChild(stepGeode.get());
    }
    std::cout << " finished loading " << std::endl;
    addDepthColouring(sequence->getOrCreateStateSet(), roundDepthRange(deepest));

    // Set once the steps are in: starting a sequence fixes its direction
    // from its children, and an empty one would play the steps backwards.
    sequence->setInterval(osg::Sequence::LOOP, 0, -1);
    sequence->setDuration(0.1f, -1);
    sequence->setMode(osg::Sequence::START);

    root->addChild(bedGeode.get());
    root->addChild(sequence.get());
    return root.release();
}
