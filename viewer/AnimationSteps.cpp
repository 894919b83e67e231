/*
 * Gathers the model sequences found under a scene root, counts steps by the longest, and passes
 * them on together to show a step.
 */
#include "AnimationSteps.h"
#include "KeyHandlerHookup.h"
#include "ModelReading.h"

#include <algorithm>

AnimationSteps::AnimationSteps(osg::Group* root):
    _numSteps(0)
{
    for (osg::Group* model : findModelRoots(root)) _sequences.push_back(getModelSequence(model));
    for (osg::Sequence* sequence : _sequences) _numSteps = std::max(_numSteps, sequence->getNumChildren());
}

void AnimationSteps::show(unsigned int step)
{
    showSequenceStep(_sequences, step);
}
