#include "AnimationSteps.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"
#include "ModelReading.h"
#include "TimeLock.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <algorithm>

AnimationSteps::AnimationSteps(osg::Group* root):
    _numSteps(0)
{
    _roots = findModelRoots(root);
    for (osg::Group* model : _roots) _sequences.push_back(KRMScene::getSequence(model));
    // Models kept at the first one's time have its steps.
    for (size_t i = 0; i < _sequences.size(); ++i)
        if (i == 0 || !isFollowingByTime(_roots[i])) _numSteps = std::max(_numSteps, _sequences[i]->getNumChildren());
}

void AnimationSteps::show(unsigned int step)
{
    showSequenceStep(_sequences, step);
}

bool AnimationSteps::isShownStepBuilt(std::string* model) const
{
    for (size_t i = 0; i < _sequences.size(); ++i)
    {
        osg::Sequence* sequence = _sequences[i];
        int value = sequence->getValue();
        if (sequence->getNumChildren() == 0 || value < 0) continue;
        // A step is a geode with its surface; one not built holds nothing,
        // or a geometry without vertices.
        osg::Node* step = sequence->getChild(static_cast<unsigned int>(value));
        if (!step || !step->asGeode() || isStepBuilt(step)) continue;
        *model = _roots[i]->getName();
        return false;
    }
    return true;
}
