#include "ExportLoading.h"

#include <sstream>
#include <string>

namespace
{
    bool namesLoadMode(const std::string& optionString)
    {
        std::istringstream words(optionString);
        for (std::string word; words >> word;)
            if (word == "full" || word == "stream") return true;
        return false;
    }
}

osg::ref_ptr<const osgDB::Options> getExportLoadOptions(const osgDB::Options* given)
{
    if (given && namesLoadMode(given->getOptionString())) return given;
    osg::ref_ptr<osgDB::Options> options =
        given ? static_cast<osgDB::Options*>(given->clone(osg::CopyOp::SHALLOW_COPY)) : new osgDB::Options;
    const std::string words = options->getOptionString();
    options->setOptionString(words.empty() ? "stream" : words + " stream");
    return options;
}
