/*
 * Turns the words of an option string, split at white space, into the load mode, the follow flag
 * and the thread count. A word it does not know is passed over silently, a field no word sets
 * keeps its value, and of two words for one field the later wins.
 */
#include "KRMLoadOptions.h"
#include "KRMNotify.h"
#include "KRMSceneLayout.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace
{
    // More would only queue behind the one netCDF lock.
    const unsigned long MAX_THREADS = 64;
}

void KRMLoadOptions::parse(const std::string& optionString)
{
    std::istringstream words(optionString);
    std::string word;
    while (words >> word)
    {
        if (word == "stream") mode = LOAD_STREAM;
        else if (word == "full") mode = LOAD_FULL;
        else if (word == KRMScene::FOLLOW) follow = true;
        else if (word.compare(0, 8, "threads=") == 0)
        {
            const char* digits = word.c_str() + 8;
            char* end = 0;
            errno = 0;
            unsigned long count = std::strtoul(digits, &end, 10);
            // The first character must be a digit because strtoul itself accepts blanks and signs:
            // threads=-1 is refused, as are threads=0, threads=4x and threads=65.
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
    }
}
