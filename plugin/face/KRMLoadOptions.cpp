/*
 * Turns the plug-in's option string into the fields of KRMLoadOptions, one whitespace-separated
 * word at a time. Plain words set a mode or switch a flag on; words with a prefix carry a value,
 * which is checked as a number or kept as text. A number that fails its check leaves its field
 * untouched and gives a warning, so a bad option does not stop the load. Nothing is reset first:
 * fields start from the constructor's defaults, and a later word overrides an earlier one for the
 * same field.
 */
#include "KRMLoadOptions.h"
#include "KRMNotify.h"
#include "KRMSceneLayout.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
    // More would only queue behind the one netCDF lock.
    const unsigned long MAX_THREADS = 64;
    const std::string THREADS_PREFIX = KRMScene::THREADS_OPTION;
    const std::string WET_PREFIX = KRMScene::WET_OPTION;
    const std::string LEVEL_PREFIX = KRMScene::LEVEL_OPTION;
    const std::string BED_PREFIX = KRMScene::BED_OPTION;
    const std::string AHEAD_PREFIX = KRMScene::AHEAD_OPTION;
}

void KRMLoadOptions::parseWetThreshold(const std::string& word)
{
    if (KRMScene::readWetOption(word, &wetThreshold)) return;
    std::ostringstream problem;
    problem << "krm: option " << word << ": the wet depth must be a number of metres above 0 and at most "
            << KRMScene::MAX_WET_THRESHOLD << "; " << DEFAULT_WET_THRESHOLD << " is used";
    krmNotify(osg::WARN, problem.str());
}

// The word must begin with AHEAD_PREFIX, as parse() has checked; with nothing after it, digits
// points at the terminating null.
void KRMLoadOptions::parseAhead(const std::string& word)
{
    const char* digits = word.c_str() + AHEAD_PREFIX.size();
    char* end = 0;
    // strtoul sets errno on overflow but does not clear it, so an old error would reject a good
    // number.
    errno = 0;
    unsigned long count = std::strtoul(digits, &end, 10);
    // The first character must be a digit because strtoul also takes blanks and signs, and would
    // wrap "-1" to a huge value. The end test refuses "3x"; 9 passes, 10 does not.
    if (*digits >= '0' && *digits <= '9' && *end == '\0' && errno == 0 && count <= static_cast<unsigned long>(MAX_AHEAD))
    {
        ahead = static_cast<int>(count);
        return;
    }
    std::ostringstream problem;
    problem << "krm: option " << word << ": the steps built ahead must be 0 to " << MAX_AHEAD
            << "; the default is used";
    krmNotify(osg::WARN, problem.str());
}

void KRMLoadOptions::parse(const std::string& optionString)
{
    std::istringstream words(optionString);
    std::string word;
    while (words >> word)
    {
        // Both words write the same field, so "full stream" ends as LOAD_STREAM.
        if (word == KRMScene::STREAM_OPTION) mode = LOAD_STREAM;
        else if (word == KRMScene::FULL_OPTION) mode = LOAD_FULL;
        else if (word == KRMScene::ORIENT_OPTION) orient = true;
        else if (word == KRMScene::FOLLOW_OPTION) follow = true;
        else if (word == KRMScene::NO_STEPS_OPTION) noSteps = true;
        else if (word == KRMScene::NO_PASS_OPTION) noPass = true;
        else if (word == KRMScene::NO_NORMALS_OPTION) noNormals = true;
        else if (word == KRMScene::COMPACT_OPTION) compact = true;
        else if (word.compare(0, AHEAD_PREFIX.size(), AHEAD_PREFIX) == 0) parseAhead(word);
        else if (word.compare(0, THREADS_PREFIX.size(), THREADS_PREFIX) == 0)
        {
            const char* digits = word.c_str() + THREADS_PREFIX.size();
            char* end = 0;
            errno = 0;
            unsigned long count = std::strtoul(digits, &end, 10);
            // 0 is refused here since a threads of 0 stands for the mode's default.
            if (*digits >= '0' && *digits <= '9' && *end == '\0' && errno == 0 && count >= 1 && count <= MAX_THREADS)
            {
                threads = static_cast<unsigned int>(count);
            }
            else
            {
                std::ostringstream problem;
                problem << "krm: option " << word << ": the thread count must be 1 to " << MAX_THREADS
                        << "; the default is used";
                krmNotify(osg::WARN, problem.str());
            }
        }
        else if (word.compare(0, WET_PREFIX.size(), WET_PREFIX) == 0)
        {
            parseWetThreshold(word);
        }
        else if (word.compare(0, LEVEL_PREFIX.size(), LEVEL_PREFIX) == 0)
        {
            // Kept as written, unchecked; a name holding a space would be cut at it.
            layoutChoice.level = word.substr(LEVEL_PREFIX.size());
        }
        else if (word.compare(0, BED_PREFIX.size(), BED_PREFIX) == 0)
        {
            layoutChoice.bed = word.substr(BED_PREFIX.size());
        }
    }
}
