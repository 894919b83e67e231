// Pictures written through the library's image plug-ins, by the extension
// of the file name.
#ifndef KRM_IMAGE_FILE_WRITER_H
#define KRM_IMAGE_FILE_WRITER_H 1

#include <osg/Image>

#include <string>

// Whether a plug-in can encode a picture for the file's extension (png,
// jpg, tif, bmp and others the library has).
bool canWriteImageFile(const std::string& path, std::string* error);

// Encodes the image in memory, then writes it under a temporary name and
// renames it, so that a full disk is reported and leaves no partial file.
bool writeImageFile(const osg::Image& image, const std::string& path, std::string* error);

#endif
