/*
 * Copies the first numTimes values into an array the sequence keeps, so times must hold that many
 * but need not outlive the call.
 */
#include "KRMSequenceTimes.h"
#include "KRMSceneLayout.h"

#include <osg/Array>
#include <osg/UserDataContainer>
#include <osg/ValueObject>

void addSequenceTimes(osg::Sequence* sequence, const double* times, size_t numTimes, const std::string& units)
{
    osg::ref_ptr<osg::DoubleArray> values = new osg::DoubleArray(times, times + numTimes);
    values->setName(KRMScene::TIMES);
    sequence->getOrCreateUserDataContainer()->addUserObject(values.get());
    if (!units.empty()) sequence->setUserValue(KRMScene::TIME_UNITS, units);
}
