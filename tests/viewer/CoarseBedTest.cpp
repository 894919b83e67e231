// What a real viewer draws of a big model, through the real registry and
// the viewer's off-screen renderer under an Xvfb of its own: the bed's
// coarse copy from far away and the full bed close up, and only the step
// shown uploaded at the first frame.
#include "KRMSceneLayout.h"
#include "OffscreenRenderer.h"
#include "ViewerTestSupport.h"

#include <osg/BufferObject>
#include <osg/ComputeBoundsVisitor>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Sequence>
#include <osgDB/ReadFile>
#include <osgUtil/RenderStage>
#include <osgUtil/SceneView>
#include <osgViewer/Renderer>
#include <osgViewer/Viewer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
    // 140 x 140 points: a bed big enough for a coarse copy.
    const int SIDE = 140;

    void collect(const osgUtil::RenderBin& bin, std::set<const osg::Drawable*>* drawn)
    {
        for (const osgUtil::StateGraph* graph : bin.getStateGraphList())
            for (const osg::ref_ptr<osgUtil::RenderLeaf>& leaf : graph->_leaves) drawn->insert(leaf->getDrawable());
        for (const osgUtil::RenderLeaf* leaf : bin.getRenderLeafList()) drawn->insert(leaf->getDrawable());
        for (const auto& child : bin.getRenderBinList()) collect(*child.second, drawn);
    }

    size_t triangles(const osg::Drawable* drawable)
    {
        const osg::Geometry* geometry = drawable->asGeometry();
        size_t n = 0;
        for (unsigned int p = 0; geometry && p < geometry->getNumPrimitiveSets(); ++p)
            n += geometry->getPrimitiveSet(p)->getNumIndices() / 3;
        return n;
    }

    bool uploaded(osgViewer::Viewer& viewer, const osg::Geometry* geometry)
    {
        const unsigned int context = viewer.getCamera()->getGraphicsContext()->getState()->getContextID();
        const osg::BufferObject* buffer = geometry->getVertexArray()->getBufferObject();
        return buffer && buffer->getGLBufferObject(context) != 0;
    }

    class CoarseBedTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            KRM_SKIP_WHEN_SANITIZED("the OpenGL driver drawing in this process leaks its own memory");
            std::string error;
            ASSERT_TRUE(_x.start(&error)) << error;
            const char* display = std::getenv("DISPLAY");
            _display = display ? display : "";
            setenv("DISPLAY", _x.display().c_str(), 1);
            writeModelOrFail(_dir.path("big.krm"), risingWaterModel(SIDE, SIDE, 3));
            osg::ref_ptr<osgDB::Options> full = new osgDB::Options("full");
            _root = osgDB::readRefNodeFile(_dir.path("big.krm"), full.get());
            ASSERT_TRUE(_root.valid());
            _bed = KRMScene::getBedGeode(_root.get());
            _sequence = KRMScene::getSequence(_root.get());
            ASSERT_TRUE(_bed && _sequence);
            ASSERT_EQ(_bed->getNumDrawables(), 1u) << "the bed geode holds the full bed alone";
            // Step 1 shown, paused.
            _sequence->setMode(osg::Sequence::PAUSE);
            _sequence->setValue(0);

            _viewer.setSceneData(_root.get());
            osg::ComputeBoundsVisitor bounds;
            _root->accept(bounds);
            ASSERT_TRUE(_renderer.setUp(_viewer, bounds.getBoundingBox(), 320, 240, &error)) << error;
            _viewer.setCameraManipulator(0);
        }

        void TearDown() override
        {
            if (isSanitized()) return;
            if (_display.empty()) unsetenv("DISPLAY");
            else setenv("DISPLAY", _display.c_str(), 1);
        }

        // What one frame seen from the eye draws.
        std::set<const osg::Drawable*> drawFrom(const osg::Vec3d& eye, const osg::Vec3d& centre)
        {
            _viewer.getCamera()->setViewMatrixAsLookAt(eye, centre, osg::Vec3d(0.0, 0.0, 1.0));
            _renderer.renderFrame(_viewer);
            osgViewer::Renderer* renderer = dynamic_cast<osgViewer::Renderer*>(_viewer.getCamera()->getRenderer());
            std::set<const osg::Drawable*> drawn;
            if (renderer && renderer->getSceneView(0) && renderer->getSceneView(0)->getRenderStage())
                collect(*renderer->getSceneView(0)->getRenderStage(), &drawn);
            return drawn;
        }

        TempDir _dir;
        XvfbSession _x{_dir};
        std::string _display;
        osg::ref_ptr<osg::Node> _root;
        osg::Geode* _bed = 0;
        osg::Sequence* _sequence = 0;
        osgViewer::Viewer _viewer;
        OffscreenRenderer _renderer;
    };
}

TEST_F(CoarseBedTest, AFarViewDrawsTheCoarseCopyAndANearViewTheFullBed)
{
    const osg::Drawable* fullBed = _bed->getDrawable(0);
    const size_t fullTriangles = triangles(fullBed);
    const osg::Drawable* water = _sequence->getChild(0)->asGeode()->getDrawable(0);
    const osg::Vec3d middle(SIDE / 2.0, SIDE / 2.0, 0.0);

    // (eye, whether the full bed is drawn) in turn, both ways.
    const struct
    {
        osg::Vec3d eye;
        bool full;
    } views[] = {
        {middle + osg::Vec3d(0.0, -3000.0, 3000.0), false},   // the bed some 20 pixels across
        {middle + osg::Vec3d(0.0, -30.0, 40.0), true},        // the bed over the whole picture
        {middle + osg::Vec3d(0.0, -6000.0, 2000.0), false},
        {middle + osg::Vec3d(5.0, 0.0, 10.0), true},          // low over its middle
    };
    for (const auto& view : views)
    {
        SCOPED_TRACE("eye " + std::to_string(view.eye.x()) + " " + std::to_string(view.eye.y()) + " " +
                     std::to_string(view.eye.z()));
        const std::set<const osg::Drawable*> drawn = drawFrom(view.eye, middle);
        EXPECT_EQ(drawn.count(fullBed), view.full ? 1u : 0u);
        // The copy: a surface that is no node of the scene, of at most a
        // quarter of the bed's triangles (the water, in view or not, is
        // the step's).
        size_t copies = 0;
        for (const osg::Drawable* d : drawn)
        {
            if (d == fullBed || d == water) continue;
            ++copies;
            EXPECT_EQ(d->getNumParents(), 0u);
            EXPECT_GT(triangles(d), 0u);
            EXPECT_LE(triangles(d), fullTriangles / 4);
        }
        EXPECT_EQ(copies, view.full ? 0u : 1u);
    }
}

TEST_F(CoarseBedTest, TheFirstFrameUploadsTheStepShownAndTheOthersWhenTheyAreShown)
{
    std::vector<const osg::Geometry*> steps;
    for (unsigned int t = 0; t < _sequence->getNumChildren(); ++t)
        steps.push_back(_sequence->getChild(t)->asGeode()->getDrawable(0)->asGeometry());
    ASSERT_EQ(steps.size(), 3u);
    const osg::Vec3d middle(SIDE / 2.0, SIDE / 2.0, 0.0);
    drawFrom(middle + osg::Vec3d(0.0, -200.0, 200.0), middle);
    EXPECT_TRUE(uploaded(_viewer, steps[0]));
    EXPECT_FALSE(uploaded(_viewer, steps[1]));
    EXPECT_FALSE(uploaded(_viewer, steps[2]));

    _sequence->setValue(2);
    drawFrom(middle + osg::Vec3d(0.0, -200.0, 200.0), middle);
    EXPECT_TRUE(uploaded(_viewer, steps[2]));
    EXPECT_FALSE(uploaded(_viewer, steps[1]));
}
