/*
 * Chooses the reader options for an export's models: a load mode already named in the option
 * string is kept, and otherwise the stream word is appended to a copy.
 */
#include "ExportLoading.h"
#include "KRMSceneLayout.h"

#include <sstream>
#include <string>

namespace
{
    bool namesLoadMode(const std::string& optionString)
    {
        // Splitting at white space compares whole words, so a longer word that merely contains a
        // mode does not count.
        std::istringstream words(optionString);
        for (std::string word; words >> word;)
            if (word == KRMScene::FULL_OPTION || word == KRMScene::STREAM_OPTION) return true;
        return false;
    }
}

osg::ref_ptr<const osgDB::Options> getStreamedLoadOptions(const osgDB::Options* given)
{
    osg::ref_ptr<osgDB::Options> options = given ? given->cloneOptions() : new osgDB::Options;
    const std::string words = options->getOptionString();
    // The space keeps the added word from running into the last one given.
    options->setOptionString(words.empty() ? KRMScene::STREAM_OPTION : words + " " + KRMScene::STREAM_OPTION);
    return options;
}

osg::ref_ptr<const osgDB::Options> getExportLoadOptions(const osgDB::Options* given)
{
    if (given && namesLoadMode(given->getOptionString())) return given;
    return getStreamedLoadOptions(given);
}
