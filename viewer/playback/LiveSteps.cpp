/*
 * Brackets the update traversal of the nodes below with two calls on the shared ModelReading: the
 * first judges keys pressed during a wait, the second judges where the sequences have moved to.
 */
#include "LiveSteps.h"

#include <osg/NodeCallback>

namespace
{
    class LiveSteps : public osg::NodeCallback
    {
    public:
        explicit LiveSteps(ModelReading* reading): _reading(reading) {}

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            _reading->followLiveSteps(false);
            traverse(node, nv);
            _reading->followLiveSteps(true);
        }

    private:
        osg::ref_ptr<ModelReading> _reading;
    };
}

osg::Callback* createLiveSteps(ModelReading* reading)
{
    return new LiveSteps(reading);
}
