/*
 * Narrows or widens a subgraph about a fixed x while it is culled, so that its units come out
 * square in the current viewport. keepOwnProportions attaches a callback that asks for the factor
 * on each cull, builds the matrix from it and pushes that for the subgraph alone.
 */
#include "OverlayProportions.h"

#include <osg/NodeCallback>
#include <osgUtil/CullVisitor>

namespace
{
    const double FRAME_WIDTH = 1280.0, FRAME_HEIGHT = 1024.0;

    // What a transform would do, without a node of its own: the overlay's
    // layout stays the caption's four nodes and the pieces beside them.
    class ProportionsCallback : public osg::NodeCallback
    {
    public:
        explicit ProportionsCallback(double anchorX): _anchorX(anchorX) {}

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            osgUtil::CullVisitor* cv = nv ? nv->asCullVisitor() : 0;
            // Visitors other than a cull visitor get 1.0, so past the next test cv is not null.
            const double factor = cv ? getOverlayAspectCorrection(cv->getViewport()) : 1.0;
            if (factor == 1.0)
            {
                traverse(node, nv);
                return;
            }
            osg::ref_ptr<osg::RefMatrix> matrix =
                new osg::RefMatrix(getProportionsMatrix(factor, _anchorX) * *cv->getModelViewMatrix());
            cv->pushModelViewMatrix(matrix.get(), osg::Transform::RELATIVE_RF);
            traverse(node, nv);
            cv->popModelViewMatrix();
        }

    private:
        double _anchorX;
    };
}

double getOverlayAspectCorrection(const osg::Viewport* viewport)
{
    if (!viewport || viewport->width() <= 0.0 || viewport->height() <= 0.0) return 1.0;
    return (FRAME_WIDTH / FRAME_HEIGHT) * viewport->height() / viewport->width();
}

osg::Matrixd getProportionsMatrix(double factor, double anchorX)
{
    // The leftmost matrix applies first. With factor 0.8 and anchor 1250, x = 1150 becomes -100,
    // -80 and then 1170, while 1250 stays put.
    return osg::Matrixd::translate(-anchorX, 0.0, 0.0) * osg::Matrixd::scale(factor, 1.0, 1.0) *
           osg::Matrixd::translate(anchorX, 0.0, 0.0);
}

void keepOwnProportions(osg::Node* node, double anchorX)
{
    node->addCullCallback(new ProportionsCallback(anchorX));
}
