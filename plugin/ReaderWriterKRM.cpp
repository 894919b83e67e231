#include "ReaderWriterKRM.h"
#include "KRMDepthColouring.h"
#include "KRMReader.h"
#include "KRMSequenceTimes.h"
#include "KRMSurfaceGeometry.h"

#include <osg/Geode>
#include <osg/Group>
#include <osg/Sequence>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <algorithm>
#include <iostream>

namespace
{
    const osg::Vec4ub BED_COLOUR(145, 122, 59, 255);
    const osg::Vec4ub WATER_COLOUR(0, 0, 255, 255);
}

bool ReaderWriterKRM::acceptsExtension(const std::string& extension) const
{
    return osgDB::equalCaseInsensitive(extension, "krm");
}

osgDB::ReaderWriter::ReadResult ReaderWriterKRM::readNode(const std::string& fileName, const Options*) const
{
    std::string extension = osgDB::getLowerCaseFileExtension(fileName);
    if (!acceptsExtension(extension)) return ReadResult::FILE_NOT_HANDLED;

    std::string path = osgDB::findDataFile(fileName, static_cast<const Options*>(0), osgDB::CASE_SENSITIVE);
    if (path.empty()) return ReadResult::FILE_NOT_FOUND;

    // A local reader: the model file is closed when readNode returns, on
    // every path, while the scene keeps the arrays it was given.
    KRMReader reader(path);
    if (!reader.isValid()) return ReadResult(ReadResult::ERROR_IN_READING_FILE);

    osg::ref_ptr<osg::Group> root = new osg::Group;

    // Each count is asked before its index array moves into the geometry.
    osg::Vec3Array* bedVertices = reader.getBedslopeVertexArray();
    osg::UIntArray* bedIndices = reader.getBedslopeIndexArray();
    unsigned int numBedIndices = reader.getNumberOfBedslopeIndices();
    osg::Vec3Array* bedNormals = reader.getBedslopeNormalArray();
    osg::ref_ptr<osg::Geometry> bedGeometry =
        createSurfaceGeometry(bedVertices, bedIndices, numBedIndices, bedNormals, BED_COLOUR);

    osg::ref_ptr<osg::Geode> bedGeode = new osg::Geode;
    bedGeode->setName("bedslope");
    bedGeode->addDrawable(bedGeometry.get());
    addSurfaceShading(bedGeode->getOrCreateStateSet());

    osg::ref_ptr<osg::Sequence> sequence = new osg::Sequence;
    sequence->setName("sequence");
    addSurfaceShading(sequence->getOrCreateStateSet());
    addSequenceTimes(sequence.get(), reader.getTimeValues(), reader.getNumberOfTimesteps(), reader.getTimeUnits());

    // One array for every step: the depth costs 4 bytes a point, once.
    osg::ref_ptr<osg::FloatArray> bedHeights = createBedHeightArray(bedVertices);
    float deepest = 0.0f;

    std::cout << "[KRM Loader]  " << reader.getNumberOfTimesteps() << " stages, loading";
    for (unsigned int i = 0; i < reader.getNumberOfTimesteps(); ++i)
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
    return root.get();
}
