/*
 * Makes the reader options for each kind of load by adding words to the option string of a copy.
 * The export, map and summary loads first look for words already given, so that a load mode the
 * user named is kept. The summary options build on the map's, and the three-argument export
 * options on the one-argument ones.
 */
#include "ExportLoading.h"
#include "KRMSceneLayout.h"

#include <malloc.h>

#include <sstream>
#include <string>

namespace
{
    bool hasWord(const std::string& optionString, const char* wanted)
    {
        // Whole words are compared, so "full" is not found inside a longer word.
        std::istringstream words(optionString);
        for (std::string word; words >> word;)
            if (word == wanted) return true;
        return false;
    }

    bool namesLoadMode(const std::string& optionString, bool orNoSteps = false)
    {
        return hasWord(optionString, KRMScene::FULL_OPTION) || hasWord(optionString, KRMScene::STREAM_OPTION) ||
               (orNoSteps && hasWord(optionString, KRMScene::NO_STEPS_OPTION));
    }
}

osg::ref_ptr<const osgDB::Options> getLoadOptionsWith(const osgDB::Options* given, const char* word)
{
    osg::ref_ptr<osgDB::Options> options = given ? given->cloneOptions() : new osgDB::Options;
    const std::string words = options->getOptionString();
    // A blank goes in only after existing words: "stream" with "nopass" added gives "stream
    // nopass".
    options->setOptionString(words.empty() ? std::string(word) : words + " " + word);
    return options;
}

osg::ref_ptr<const osgDB::Options> getStreamedLoadOptions(const osgDB::Options* given)
{
    return getLoadOptionsWith(given, KRMScene::STREAM_OPTION);
}

osg::ref_ptr<const osgDB::Options> getExportLoadOptions(const osgDB::Options* given)
{
    if (given && namesLoadMode(given->getOptionString())) return given;
    return getStreamedLoadOptions(given);
}

osg::ref_ptr<const osgDB::Options> getExportLoadOptions(const osgDB::Options* given, bool rowPass, bool oneStep)
{
    osg::ref_ptr<const osgDB::Options> options = getExportLoadOptions(given);
    if (!rowPass) options = getLoadOptionsWith(options.get(), KRMScene::NO_PASS_OPTION);
    // The value joins the word without a blank. The temporary string lives until the call returns,
    // by which time its text has been copied.
    if (oneStep) options = getLoadOptionsWith(options.get(), (std::string(KRMScene::AHEAD_OPTION) + "0").c_str());
    return options;
}

osg::ref_ptr<const osgDB::Options> getMapLoadOptions(const osgDB::Options* given)
{
    const std::string words = given ? given->getOptionString() : std::string();
    // Nothing draws the scene: its bed needs no normals.
    const std::string noNormals = hasWord(words, KRMScene::NO_NORMALS_OPTION) ? "" : KRMScene::NO_NORMALS_OPTION;
    // With the no-steps word present, only a missing no-normals word is added, and with that there
    // too the given options go back uncopied.
    if (hasWord(words, KRMScene::NO_STEPS_OPTION))
        return noNormals.empty() ? osg::ref_ptr<const osgDB::Options>(given) : getLoadOptionsWith(given, noNormals.c_str());
    // A full or streamed load keeps its normals: the options go back unchanged.
    if (namesLoadMode(words)) return given;
    const std::string added = std::string(KRMScene::NO_STEPS_OPTION) + (noNormals.empty() ? "" : " " + noNormals);
    return getLoadOptionsWith(given, added.c_str());
}

void returnFreedBlocks()
{
    // A fixed threshold: glibc's own rises to the largest block freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

osg::ref_ptr<const osgDB::Options> getSummaryLoadOptions(const osgDB::Options* given)
{
    // Never null, even for null options: those have no words, so they reach the last return, which
    // makes new ones.
    osg::ref_ptr<const osgDB::Options> options = getMapLoadOptions(given);
    if (hasWord(options->getOptionString(), KRMScene::NO_PASS_OPTION)) return options;
    return getLoadOptionsWith(options.get(), KRMScene::NO_PASS_OPTION);
}

osg::ref_ptr<const osgDB::Options> getProbeTableLoadOptions(const osgDB::Options* given)
{
    // Both words go in with one copy, whatever load mode is already named.
    const std::string words = std::string(KRMScene::NO_STEPS_OPTION) + " " + KRMScene::NO_PASS_OPTION;
    return getLoadOptionsWith(given, words.c_str());
}
