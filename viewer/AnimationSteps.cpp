#include "AnimationSteps.h"
#include "KRMSceneLayout.h"

#include <algorithm>

namespace
{
    osg::Sequence* animationOf(osg::Node* node)
    {
        osg::Group* group = node ? node->asGroup() : 0;
        if (!group || group->getNumChildren() < 2 || group->getChild(KRMScene::SEQUENCE_CHILD)->getName() != KRMScene::SEQUENCE_NAME) return 0;
        return dynamic_cast<osg::Sequence*>(group->getChild(KRMScene::SEQUENCE_CHILD));
    }
}

AnimationSteps::AnimationSteps(osg::Group* root):
    _numSteps(0)
{
    if (osg::Sequence* sequence = animationOf(root))
    {
        _sequences.push_back(sequence);
    }
    else if (root)
    {
        for (unsigned int i = 0; i < root->getNumChildren(); ++i)
            if (osg::Sequence* each = animationOf(root->getChild(i))) _sequences.push_back(each);
    }
    for (osg::Sequence* sequence : _sequences) _numSteps = std::max(_numSteps, sequence->getNumChildren());
}

void AnimationSteps::show(unsigned int step)
{
    for (osg::Sequence* sequence : _sequences)
    {
        if (sequence->getNumChildren() == 0) continue;
        // A paused sequence keeps its value; pausing works from a running one.
        if (sequence->getMode() == osg::Sequence::STOP) sequence->setMode(osg::Sequence::START);
        sequence->setMode(osg::Sequence::PAUSE);
        sequence->setValue(static_cast<int>(std::min(step, sequence->getNumChildren() - 1)));
    }
}
