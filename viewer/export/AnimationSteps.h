// The time steps of a loaded scene, shown one at a time on request rather
// than by the clock, for writing pictures and videos.
#ifndef KRM_ANIMATION_STEPS_H
#define KRM_ANIMATION_STEPS_H 1

#include <osg/Group>
#include <osg/Sequence>

#include <string>
#include <vector>

class AnimationSteps
{
public:
    // The animation nodes are found as the key handler finds them: child 1
    // of the root, an osg::Sequence named "sequence"; with several files
    // loaded, child 1 of each file's root. The scene owns them.
    explicit AnimationSteps(osg::Group* root);

    // The most steps any of them has (those that follow the first by time
    // count as its steps); 0 without an animation.
    unsigned int getNumSteps() const { return _numSteps; }

    // Pauses every animation at the step (a shorter one at its last step),
    // so that it stays there whatever the clock says.
    void show(unsigned int step);

    // Whether every animation's step shown is built, once a frame has been
    // drawn: a step built as it is shown may have gone without its
    // geometry (memory ran out), and a picture of it would lack its water.
    // Else the name of the first model whose step is missing (its root's
    // name, the file name as the loader gives it; may be empty).
    bool isShownStepBuilt(std::string* model) const;

private:
    std::vector<osg::Group*> _roots;
    std::vector<osg::Sequence*> _sequences;
    unsigned int _numSteps;
};

#endif
