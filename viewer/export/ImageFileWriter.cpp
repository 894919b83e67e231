/*
 * Encodes a picture in memory with the osgDB plug-in for its extension and hands the bytes to
 * OutputFile. Both public functions go through encode(), so the check and the real write pick the
 * plug-in, and refuse a name, in the same way.
 */
#include "ImageFileWriter.h"
#include "OutputFile.h"

#include <osgDB/Registry>

#include <algorithm>
#include <sstream>

namespace
{
    // The plug-in's own file writing does not report a full disk, so the
    // picture is encoded into memory and written here.
    bool encode(const osg::Image& image, const std::string& path, std::string* bytes, std::string* error)
    {
        std::string extension = getOutputExtension(path);
        osgDB::ReaderWriter* writer =
            extension.empty() ? 0 : osgDB::Registry::instance()->getReaderWriterForExtension(extension);
        if (!writer || !(writer->supportedFeatures() & osgDB::ReaderWriter::FEATURE_WRITE_IMAGE))
        {
            *error = "cannot write " + path + ": no image format for the extension \"" + extension + "\" (try .png)";
            return false;
        }
        std::ostringstream out;
        osgDB::ReaderWriter::WriteResult result = writer->writeImage(image, out, 0);
        if (!result.success())
        {
            *error = "cannot write " + path + ": the " + extension + " writer failed" +
                     (result.message().empty() ? std::string() : ": " + result.message());
            return false;
        }
        *bytes = out.str();
        return true;
    }
}

bool canWriteImageFile(const std::string& path, std::string* error)
{
    // A tiny black picture is really encoded, as a plug-in may offer image writing and still fail
    // on a stream. The bytes are dropped and no file is touched.
    osg::ref_ptr<osg::Image> probe = new osg::Image;
    probe->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill(probe->data(), probe->data() + probe->getTotalSizeInBytes(), 0);
    std::string bytes;
    return encode(*probe, path, &bytes, error);
}

bool writeImageFile(const osg::Image& image, const std::string& path, std::string* error)
{
    std::string bytes;
    if (!encode(image, path, &bytes, error)) return false;
    OutputFile file(path);
    // commit() runs only after a complete write; otherwise the destructor of file removes the
    // temporary one.
    return file.write(bytes, error) && file.commit(error);
}
