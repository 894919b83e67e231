// Which roots get the space-bar handler, and where it goes.
#include "KeyHandlerHookup.h"
#include "KRMSceneLayout.h"
#include "MyEventHandler.h"
#include "ViewerStartUp.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Sequence>
#include <osgGA/EventQueue>
#include <osgViewer/Viewer>

namespace
{
    enum ChildKind { SEQUENCE, PLAIN_GROUP };

    // Returns a node whose reference count is back at zero, because release() gives up the local
    // pointer without deleting. Hand the result straight to addChild, as both callers do, or
    // nothing will own it.
    osg::Node* makeChild(ChildKind kind, const std::string& name)
    {
        osg::ref_ptr<osg::Group> child;
        if (kind == SEQUENCE)
        {
            osg::ref_ptr<osg::Sequence> sequence = new osg::Sequence;
            sequence->addChild(new osg::Geode);
            sequence->addChild(new osg::Geode);
            // The mode must be running, since the space press sent later is expected to turn START
            // into PAUSE.
            sequence->setMode(osg::Sequence::START);
            child = sequence;
        }
        else
        {
            child = new osg::Group;
        }
        child->setName(name);
        return child.release();
    }

    struct RootCase
    {
        const char* what;
        ChildKind kind;
        const char* name;
        unsigned int position;   // where the candidate goes among the root's children
        // Has to be greater than position, or the candidate is never placed.
        unsigned int numChildren;
        bool installed;
    };
}

TEST(KeyHandlerHookup, OnlyASequenceNamedSequenceAtChildOneGetsAHandler)
{
    // Each refused row breaks one condition of the first: the exact name, the node type, or index
    // 1. The second row shows that children after index 1 do not matter.
    const RootCase cases[] = {
        {"the plug-in's layout", SEQUENCE, "sequence", 1, 2, true},
        {"a further child after it", SEQUENCE, "sequence", 1, 3, true},
        {"wrong case", SEQUENCE, "Sequence", 1, 2, false},
        {"trailing blank", SEQUENCE, "sequence ", 1, 2, false},
        {"leading blank", SEQUENCE, " sequence", 1, 2, false},
        {"no name", SEQUENCE, "", 1, 2, false},
        {"a plain group named sequence", PLAIN_GROUP, "sequence", 1, 2, false},
        {"one child only", SEQUENCE, "sequence", 0, 1, false},
        {"at child 0", SEQUENCE, "sequence", 0, 2, false},
        {"at child 2", SEQUENCE, "sequence", 2, 3, false},
    };
    for (const RootCase& c : cases)
    {
        osg::ref_ptr<osg::Group> root = new osg::Group;
        for (unsigned int i = 0; i < c.numChildren; ++i)
        {
            if (i == c.position) root->addChild(makeChild(c.kind, c.name));
            else root->addChild(new osg::Geode);
        }

        osgViewer::Viewer viewer;
        addStandardHandlers(viewer, 0);
        // Handlers already in the list give the new one something to go in front of; with an empty
        // list, front and back would be the same place.
        size_t before = viewer.getEventHandlers().size();
        ASSERT_GT(before, 0u);

        EXPECT_EQ(c.installed, installKeyHandler(viewer, root.get())) << c.what;
        EXPECT_EQ(before + (c.installed ? 1 : 0), viewer.getEventHandlers().size()) << c.what;

        // In the refused rows the front is still a standard handler, so the cast gives null and
        // the loop moves on to the next root.
        MyEventHandler* front = dynamic_cast<MyEventHandler*>(viewer.getEventHandlers().front().get());
        EXPECT_EQ(c.installed, front != 0) << c.what;
        if (!front) continue;

        // The handler at the front drives child 1.
        osg::Sequence* sequence = KRMScene::getSequence(root.get());
        ASSERT_TRUE(sequence != 0);
        osg::ref_ptr<osgGA::EventQueue> queue = new osgGA::EventQueue;
        // The queue keeps the event it returns, so the reference stays valid during the call. The
        // mode check below then proves the handler was bound to this root's sequence.
        EXPECT_TRUE(front->handle(*queue->keyPress(' '), viewer)) << c.what;
        EXPECT_EQ(osg::Sequence::PAUSE, sequence->getMode()) << c.what;
    }
}

TEST(KeyHandlerHookup, NoRootNoHandler)
{
    // No standard handlers are added here, so an empty list shows that nothing was installed.
    osgViewer::Viewer viewer;
    EXPECT_FALSE(installKeyHandler(viewer, 0));
    EXPECT_TRUE(viewer.getEventHandlers().empty());
}

TEST(KeyHandlerHookup, TheHandlerIsOwnedByTheViewerAlone)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(new osg::Geode);
    root->addChild(makeChild(SEQUENCE, "sequence"));
    osg::Node* sequence = root->getChild(1);
    // Counted after the root has taken its reference and before the hookup, so a later difference
    // could only come from the handler.
    int sequenceRefs = sequence->referenceCount();

    osgViewer::Viewer viewer;
    ASSERT_TRUE(installKeyHandler(viewer, root.get()));
    // One reference means the viewer's list is the sole owner, and the handler goes when the
    // viewer does.
    EXPECT_EQ(1, viewer.getEventHandlers().front()->referenceCount());
    EXPECT_EQ(sequenceRefs, sequence->referenceCount());   // the handler takes no reference
}
