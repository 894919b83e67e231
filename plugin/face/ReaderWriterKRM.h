#ifndef READER_WRITER_KRM_H
#define READER_WRITER_KRM_H 1

#include <osgDB/ReaderWriter>

#include <memory>

class KRMReader;
struct KRMLoadOptions;

// Reads a KRM model file into a scene: the bed geode "bedslope" and the
// sequence "sequence" with one water surface per time step.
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

    // The scene of a valid reader: the bed geode and the sequence of steps,
    // built at once or, streamed, as they are shown, the scene then taking
    // the reader over. Null when memory runs out.
    osg::Node* assembleScene(std::unique_ptr<KRMReader>& reader, const std::string& path,
                             const KRMLoadOptions& options, bool streamed) const;
};

#endif
