// The model files named on the command line, read as the library's
// readRefNodeFiles reads them (its own options included), noting those that
// could not be read (the others load on, but an export needs every one) and,
// when asked, those that were, in command-line order.
#ifndef KRM_MODEL_FILES_H
#define KRM_MODEL_FILES_H 1

#include <osg/ArgumentParser>
#include <osg/Node>
#include <osgDB/Options>

#include <string>
#include <vector>

osg::ref_ptr<osg::Node> readModelFiles(osg::ArgumentParser& arguments, const osgDB::Options* options,
                                       std::vector<std::string>* unread, std::vector<std::string>* read = 0);

#endif
