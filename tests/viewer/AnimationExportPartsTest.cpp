// The export's parts in-process: stepping the animation by hand whatever
// the clock says, and the progress line.
#include "AnimationSteps.h"
#include "ExportProgress.h"
#include "TestSupport.h"
#include "UpdateClock.h"

#include <osg/FrameStamp>
#include <osg/Geode>
#include <osg/NodeVisitor>
#include <osg/Sequence>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace
{
    // A scene as the plug-in lays it out, with the sequence running.
    osg::Group* modelScene(unsigned int steps, const std::string& sequenceName = "sequence")
    {
        // Each geode is owned from the moment it is made, until the layout takes it over.
        std::vector<osg::ref_ptr<osg::Geode> > geodes;
        for (unsigned int i = 0; i < steps; ++i) geodes.push_back(new osg::Geode);
        // The release hands out a raw pointer that nobody owns yet. The caller must put it in a
        // ref_ptr or add it to a group at once.
        return modelLayout(new osg::Geode, geodes, sequenceName).release();
    }

    // Relies on the layout, where child 0 is the fixed geode and child 1 the sequence; gives null
    // if child 1 is of another type.
    osg::Sequence* sequenceOf(osg::Node* root) { return dynamic_cast<osg::Sequence*>(root->asGroup()->getChild(1)); }

    // Frames as a viewer runs them: an update traversal at each time.
    // The step geodes a drawing traversal reaches.
    class DrawnSteps : public osg::NodeVisitor
    {
    public:
        // With active children only, a sequence passes the visitor on to its current child alone.
        // Since the type is not the update visitor's, looking at the scene does not move the
        // animation on.
        DrawnSteps(osg::Sequence* sequence):
            osg::NodeVisitor(osg::NodeVisitor::CULL_VISITOR, TRAVERSE_ACTIVE_CHILDREN), _sequence(sequence) {}
        void apply(osg::Geode& geode)
        {
            // Turns the geode reached back into its step number. The fixed geode is no child of
            // the sequence, so it matches nothing and is left out.
            for (unsigned int i = 0; i < _sequence->getNumChildren(); ++i)
                if (_sequence->getChild(i) == &geode) steps.push_back(i);
        }
        std::vector<unsigned int> steps;
    private:
        // Not owned, so the sequence has to outlive the visitor.
        osg::Sequence* _sequence;
    };

    // One entry is the normal result; an empty list means that no step is drawn.
    std::vector<unsigned int> drawn(osg::Node* root, osg::Sequence* sequence)
    {
        DrawnSteps visitor(sequence);
        root->accept(visitor);
        return visitor.steps;
    }
}

TEST(AnimationSteps, StaysOnTheStepShownWhileTheClockRuns)
{
    osg::ref_ptr<osg::Group> root = modelScene(5);
    osg::Sequence* sequence = sequenceOf(root.get());
    UpdateClock clock(osg::NodeVisitor::TRAVERSE_ACTIVE_CHILDREN);
    // The first frame sets the start and the second lets time pass, so the steps below take over a
    // sequence in mid-run, not one at rest.
    clock.frameAt(root.get(), 0.0);
    clock.frameAt(root.get(), 0.25);   // running: two steps on

    AnimationSteps steps(root.get());
    ASSERT_EQ(5u, steps.getNumSteps());
    double now = 0.25;
    // Goes forward, jumps back, and ends past the last step, where 9 has to become 4.
    for (unsigned int step : {0u, 1u, 2u, 3u, 4u, 2u, 0u, 9u})
    {
        SCOPED_TRACE(step);
        steps.show(step);
        // Since 0.25 s moved the running sequence two steps, one that was still running would
        // leave its step during these frames of 0.35 s each.
        for (int frame = 0; frame < 3; ++frame)
        {
            clock.frameAt(root.get(), now += 0.35);
            unsigned int expected = step < 5 ? step : 4;   // past the end: the last step
            EXPECT_EQ(static_cast<int>(expected), sequence->getValue());
            EXPECT_EQ(std::vector<unsigned int>{expected}, drawn(root.get(), sequence));
        }
    }
    // Showing a step leaves the sequence paused, which is what keeps the clock from moving it.
    EXPECT_EQ(osg::Sequence::PAUSE, sequence->getMode());

    // A stopped sequence, which draws nothing, is shown too.
    sequence->setMode(osg::Sequence::STOP);
    steps.show(3);
    clock.frameAt(root.get(), now += 0.35);
    EXPECT_EQ(std::vector<unsigned int>{3u}, drawn(root.get(), sequence));
}

TEST(AnimationSteps, FindsTheAnimationOfEachFileLoaded)
{
    // Several files: the loader's group holds each file's root.
    osg::ref_ptr<osg::Group> files = new osg::Group;
    // The group takes the reference that modelScene leaves to its caller.
    files->addChild(modelScene(2));
    files->addChild(modelScene(5));
    files->addChild(modelScene(9, "Sequence"));   // not an animation of ours
    AnimationSteps steps(files.get());
    // The count is that of the longest animation found, 5 of 2 and 5. The nine steps under the
    // other name do not count, as names are compared with their case.
    EXPECT_EQ(5u, steps.getNumSteps());
    steps.show(3);
    EXPECT_EQ(1, sequenceOf(files->getChild(0))->getValue());   // the shorter one at its last step
    EXPECT_EQ(3, sequenceOf(files->getChild(1))->getValue());
    // A sequence that was not taken over keeps running.
    EXPECT_EQ(osg::Sequence::START, sequenceOf(files->getChild(2))->getMode());

    struct Case { osg::ref_ptr<osg::Group> root; unsigned int steps; const char* what; };
    osg::ref_ptr<osg::Group> bare = new osg::Group;
    // The trailing space in the second name shows that the name must match exactly.
    const Case cases[] = {
        {modelScene(0), 0, "a model without steps"},
        {modelScene(4, "sequence "), 0, "another name"},
        {bare, 0, "an empty group"},
        {modelScene(1), 1, "one step"},
    };
    for (const Case& c : cases)
    {
        AnimationSteps found(c.root.get());
        EXPECT_EQ(c.steps, found.getNumSteps()) << c.what;
        found.show(0);   // harmless without steps
    }
    // A null root is accepted and counts as no steps.
    AnimationSteps none(0);
    EXPECT_EQ(0u, none.getNumSteps());
}

TEST(ExportProgress, SaysStepsDoneRateAndTimeLeft)
{
    struct Case { unsigned int done, total; double seconds; const char* line; };
    // 4 steps in 2 s are 2.0 a second, so the other 36 take 18 s; 10 in 4 s are 2.5 a second, so
    // 390 take 156 s, or 2 min 36 s. With no time passed there is no rate to give, and with all
    // steps done no time left.
    const Case cases[] = {
        {0, 40, 0.0, "writing 0/40 steps"},
        {1, 40, 0.0, "writing 1/40 steps"},
        {4, 40, 2.0, "writing 4/40 steps, 2.0 steps/s, about 18 s left"},
        {10, 400, 4.0, "writing 10/400 steps, 2.5 steps/s, about 2 min 36 s left"},
        {40, 40, 16.0, "writing 40/40 steps, 2.5 steps/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, ExportProgress::describe("writing", c.done, c.total, c.seconds)) << c.line;
}

TEST(ExportProgress, OneLineInPlaceOrOnePerStep)
{
    std::ostringstream terminal, file;
    ExportProgress inPlace(terminal, true, "w", 2);
    ExportProgress perStep(file, false, "w", 2);
    for (unsigned int done = 1; done <= 2; ++done)
    {
        inPlace.update(done);
        perStep.update(done);
    }
    inPlace.end();
    perStep.end();
    std::string onTerminal = terminal.str();
    EXPECT_EQ(0u, onTerminal.find("\rw 1/2 steps"));
    // Only the start of the text is checked, because a rate that depends on the real clock may
    // follow it.
    EXPECT_NE(std::string::npos, onTerminal.find("\rw 2/2 steps"));
    // Redrawing uses carriage returns, so the single line break has to be the last character and
    // leaves the terminal on a new line.
    EXPECT_EQ(1, std::count(onTerminal.begin(), onTerminal.end(), '\n'));
    EXPECT_EQ('\n', onTerminal.back());
    std::string inFile = file.str();
    EXPECT_EQ(0u, inFile.find("w 1/2 steps"));
    // Two updates give two lines, so ending adds no line of its own here.
    EXPECT_EQ(2, std::count(inFile.begin(), inFile.end(), '\n'));
    EXPECT_EQ(std::string::npos, inFile.find('\r'));
}
