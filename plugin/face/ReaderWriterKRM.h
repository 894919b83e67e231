#ifndef READER_WRITER_KRM_H
#define READER_WRITER_KRM_H 1

#include <osgDB/ReaderWriter>

// Reads a KRM model file into a scene: the bed geode "bedslope" and the
// sequence "sequence" with one water surface per time step. It accepts the
// file, finds it, reads the options and has the reader open it; the scene
// is built by buildModelScene (KRMSceneBuilder).
class ReaderWriterKRM : public osgDB::ReaderWriter
{
public:
    ReaderWriterKRM();

    virtual const char* className() const { return "Corvanne KRM Reader"; }

    virtual bool acceptsExtension(const std::string& extension) const;

    // Tools that read any object, osgconv among them, get the scene too.
    using osgDB::ReaderWriter::readObject;
    virtual ReadResult readObject(const std::string& fileName, const Options* options) const;

    using osgDB::ReaderWriter::readNode;
    virtual ReadResult readNode(const std::string& fileName, const Options* options) const;

protected:
    virtual ~ReaderWriterKRM() {}
};

#endif
