/*
 * Attaches a sequence's step times to it as user data: a double array named "time", and a
 * "time_units" string unless the units are empty.
 */
#include "KRMSequenceTimes.h"

#include <osg/Array>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

void addSequenceTimes(osg::Sequence* sequence, const std::vector<double>& times, const std::string& units)
{
    osg::ref_ptr<osg::DoubleArray> values = new osg::DoubleArray(times.begin(), times.end());
    values->setName("time");
    sequence->getOrCreateUserDataContainer()->addUserObject(values.get());
    if (!units.empty()) sequence->setUserValue("time_units", units);
}
