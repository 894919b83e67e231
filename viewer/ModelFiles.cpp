#include "ModelFiles.h"

#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <map>

namespace
{
    // Every node read through the registry while the files load, and
    // whether it was read: the library's loop says nothing of the files it
    // skipped.
    class ReadOutcomes : public osgDB::ReadFileCallback
    {
    public:
        explicit ReadOutcomes(osgDB::ReadFileCallback* previous): _previous(previous) {}

        virtual osgDB::ReaderWriter::ReadResult readNode(const std::string& fileName, const osgDB::Options* options)
        {
            osgDB::ReaderWriter::ReadResult result = _previous.valid() ? _previous->readNode(fileName, options)
                                                                       : ReadFileCallback::readNode(fileName, options);
            _read[fileName] = result.validNode();
            return result;
        }

        // Unknown to it: not read as a node.
        bool wasRead(const std::string& fileName, bool* read) const
        {
            std::map<std::string, bool>::const_iterator found = _read.find(fileName);
            if (found == _read.end()) return false;
            *read = found->second;
            return true;
        }

    protected:
        virtual ~ReadOutcomes() {}

    private:
        osg::ref_ptr<osgDB::ReadFileCallback> _previous;
        std::map<std::string, bool> _read;
    };
}

osg::ref_ptr<osg::Node> readModelFiles(osg::ArgumentParser& arguments, const osgDB::Options* options,
                                       std::vector<std::string>* unread, std::vector<std::string>* read)
{
    osgDB::Registry* registry = osgDB::Registry::instance();
    osg::ref_ptr<osgDB::ReadFileCallback> previous = registry->getReadFileCallback();
    osg::ref_ptr<ReadOutcomes> outcomes = new ReadOutcomes(previous.get());
    registry->setReadFileCallback(outcomes.get());
    osg::ref_ptr<osg::Node> loaded = osgDB::readRefNodeFiles(arguments, options);
    registry->setReadFileCallback(previous.get());

    // The library leaves the file names in the list.
    for (int pos = 1; pos < arguments.argc(); ++pos)
    {
        bool wasRead = false;
        if (arguments.isOption(pos) || !outcomes->wasRead(arguments[pos], &wasRead)) continue;
        if (!wasRead) unread->push_back(arguments[pos]);
        else if (read) read->push_back(arguments[pos]);
    }
    return loaded;
}
