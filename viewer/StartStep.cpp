/*
 * Turns the text of --step or --time into a step index from 0, or into one sentence of error. A
 * step number is checked against the reading's step count; a time is compared with the step times
 * of the first sequence, both as formatted text and as a plain number, and the earliest match
 * wins.
 */
#include "StartStep.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"
#include "ModelTime.h"

#include <osg/Array>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
    // The shown time with trailing zero fields left off: "06:00" for
    // "06:00:00", "06:00:00" for "06:00:00.000".
    bool matchesShownTime(const std::string& shown, const std::string& text)
    {
        if (shown == text) return true;
        // A text of "06:00" against "06:00:00" leaves ":00", which passes; "06" against "06:30:00"
        // leaves ":30:00" and fails on the 3. The rest is not empty here, since equal texts have
        // returned.
        if (shown.compare(0, text.size(), text) != 0) return false;
        const std::string rest = shown.substr(text.size());
        return (rest[0] == ':' || rest[0] == '.') && rest.find_first_not_of(":.0") == std::string::npos;
    }

    bool readNumber(const std::string& text, double* value)
    {
        const char* start = text.c_str();
        char* end = 0;
        *value = std::strtod(start, &end);
        return end != start && *end == '\0' && std::isfinite(*value);
    }
}

bool findStartStep(const ModelReading& reading, const std::string& text, bool atTime, unsigned int* step,
                   std::string* error)
{
    const unsigned int numSteps = reading.getNumSteps();
    const std::string option = atTime ? "--time " : "--step ";
    if (numSteps == 0)
    {
        *error = option + text + ": the model has no time steps";
        return false;
    }
    if (!atTime)
    {
        unsigned long number = std::strtoul(text.c_str(), 0, 10);
        // The index is one less than the number given. A 0 fails the lower test, so the
        // subtraction cannot wrap.
        if (number >= 1 && number <= numSteps)
        {
            *step = static_cast<unsigned int>(number - 1);
            return true;
        }
        *error = option + text + ": no such step: " + describeStepCount(numSteps);
        return false;
    }

    const osg::Sequence* sequence = reading.getSequences().front();
    const osg::DoubleArray* times = getStepTimes(sequence);
    if (!times || times->empty())
    {
        *error = option + text + ": the model's steps have no times";
        return false;
    }
    const std::string units = getTimeUnits(sequence);
    const unsigned int count = std::min<unsigned int>(numSteps, static_cast<unsigned int>(times->size()));
    double value = 0.0;
    const bool number = readNumber(text, &value);
    for (unsigned int i = 0; i < count; ++i)
    {
        const double time = (*times)[i];
        // The number may differ by a billionth of itself, or of 1 when it is smaller: 21600
        // matches within 0.0000216.
        if (matchesShownTime(formatModelTime(time, units), text) ||
            (number && std::fabs(time - value) <= 1e-9 * std::max(1.0, std::fabs(value))))
        {
            *step = i;
            return true;
        }
    }
    *error = option + text + ": no step at that time: the steps run from " + formatModelTime((*times)[0], units) +
             " to " + formatModelTime((*times)[count - 1], units);
    return false;
}
