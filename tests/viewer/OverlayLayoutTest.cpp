// The overlay's layout, in-process: models read through the real registry,
// the overlay built as the viewer builds it (title, files' names, status
// line, legends, scale bar, time slider, probes with their hydrograph and
// readout, sections with their panel, side by side and the difference), then culled for windows of
// every shape from 4:3 to 21:9. The screen rectangles of what the cull
// would draw, piece by piece, must all lie in the window and none may
// overlap another.
#include "CaptionOverlay.h"
#include "DepthLegend.h"
#include "DifferenceView.h"
#include "SceneReader.h"
#include "SectionControls.h"
#include "ScaleBar.h"
#include "SideBySide.h"
#include "UpdateClock.h"
#include "VerticalScale.h"
#include "ViewerStartUp.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Projection>
#include <osg/Switch>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/FileUtils>
#include <osgGA/EventQueue>
#include <osgGA/TrackballManipulator>
#include <osgUtil/CullVisitor>
#include <osgUtil/RenderStage>
#include <osgUtil/StateGraph>

#include <algorithm>
#include <map>
#include <sstream>

namespace
{
    // In window pixels, y up.
    struct PieceRect
    {
        std::string name;
        // The sides start inside out, so an untouched rectangle is not valid() and the first add()
        // sets all four. After add(10, 20) alone, left and right are both 10, and this single
        // point already counts as valid.
        double left = 1e30, bottom = 1e30, right = -1e30, top = -1e30;
        bool valid() const { return right >= left && top >= bottom; }
        void add(double x, double y)
        {
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::min(bottom, y);
            top = std::max(top, y);
        }
        std::string describe() const
        {
            std::ostringstream text;
            text << name << " [" << left << ", " << right << "] x [" << bottom << ", " << top << "]";
            return text.str();
        }
    };

    // The pieces: the frame's children, and the parts of those whose parts
    // lie apart by design (each view's name; the bar and the arrow; the
    // panel and its readout).
    class PieceNames : public osg::NodeVisitor
    {
    public:
        // All children are visited, also those a switch has off, so the names do not depend on
        // what is shown. Which pieces are drawn is left to the cull.
        PieceNames(): osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

        // Keeps the piece's name in _piece for the whole walk below the node, as apply() has no
        // other way to know it. A drawable met again in a later call takes the later name.
        void name(osg::Node* node, const std::string& piece)
        {
            _piece = piece;
            node->accept(*this);
        }

        // The geode's drawables are taken directly, so no traverse() is needed. A drawable that
        // hangs from a group without a geode gets no name here, and a leaf of it would show up as
        // "(not a piece)".
        virtual void apply(osg::Geode& geode)
        {
            for (unsigned int i = 0; i < geode.getNumDrawables(); ++i) pieces[geode.getDrawable(i)] = _piece;
        }

        // Plain pointers, used as keys only: the scene owns the drawables, so the map must not
        // outlive it.
        std::map<const osg::Drawable*, std::string> pieces;

    private:
        std::string _piece;
    };

    // Gives each drawable of the frame the name the tests ask for. Three groups are split into
    // their parts, as one rectangle round the whole group would also take in the empty space
    // between parts that lie apart.
    std::map<const osg::Drawable*, std::string> namePieces(osg::Group* frame)
    {
        PieceNames names;
        for (unsigned int i = 0; i < frame->getNumChildren(); ++i)
        {
            osg::Node* piece = frame->getChild(i);
            osg::Group* group = piece->asGroup();
            const std::string& name = piece->getName();
            // A node of one of these names that is no group cannot be split, and is named whole
            // further down.
            if (group && (name == "view names" || name == "scale bar" || name == "hydrograph"))
            {
                for (unsigned int c = 0; c < group->getNumChildren(); ++c)
                {
                    // An unnamed part goes by its index, so the second of the view names is "view
                    // names: 1". The cursor shares the panel's name because it is drawn over the
                    // panel: as a piece of its own it would count as an overlap.
                    const std::string part = group->getChild(c)->getName();
                    // The cursor is the panel's.
                    names.name(group->getChild(c), name + ": " +
                                                       (part == "hydrograph cursor" ? std::string("hydrograph panel")
                                                        : part.empty() ? std::to_string(c) : part));
                }
                continue;
            }
            // A nameless child still gets a name of its own, such as "child 3", so that it takes
            // part in the overlap test and can be told from the others in a failure.
            names.name(piece, name.empty() ? "child " + std::to_string(i) : name);
        }
        return names.pieces;
    }

    // Walks the state graph depth first. The cull hangs its leaves there whatever render bin they
    // are drawn in, so the bins need no walk of their own. The graph owns the leaves: the pointers
    // hold only while it lives.
    void collectLeaves(osgUtil::StateGraph* graph, std::vector<osgUtil::RenderLeaf*>* leaves)
    {
        for (const osg::ref_ptr<osgUtil::RenderLeaf>& leaf : graph->_leaves) leaves->push_back(leaf.get());
        for (auto& child : graph->_children) collectLeaves(child.second.get(), leaves);
    }

    // What a cull of the overlay for a window of that size would draw, as
    // one screen rectangle per piece.
    std::map<std::string, PieceRect> cullOverlay(osg::Projection* overlay, int width, int height,
                                                 osg::FrameStamp* stamp)
    {
        // The visitor is set up by hand with what a viewer would give it: a state graph for the
        // leaves, a stage, a viewport and the first matrices. Nothing is drawn, so no window or
        // graphics context is needed.
        osg::ref_ptr<osgUtil::CullVisitor> cull = new osgUtil::CullVisitor;
        osg::ref_ptr<osgUtil::StateGraph> graph = new osgUtil::StateGraph;
        osg::ref_ptr<osgUtil::RenderStage> stage = new osgUtil::RenderStage;
        osg::ref_ptr<osg::Viewport> viewport = new osg::Viewport(0, 0, width, height);
        stage->setViewport(viewport.get());
        cull->setStateGraph(graph.get());
        cull->setRenderStage(stage.get());
        cull->setFrameStamp(stamp);
        // With near and far computed, the visitor would rewrite a projection matrix when it is
        // popped. Left alone, the leaves keep the matrices as they were pushed.
        cull->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
        cull->pushViewport(viewport.get());
        // The same perspective as look() gives the viewer's camera, so that the updates and the
        // cull are for one window shape.
        cull->pushProjectionMatrix(new osg::RefMatrix(osg::Matrixd::perspective(30.0, double(width) / height, 1.0, 1e4)));
        cull->pushModelViewMatrix(new osg::RefMatrix(osg::Matrixd::identity()), osg::Transform::ABSOLUTE_RF);
        overlay->accept(*cull);
        // Popped in the reverse order of the pushes.
        cull->popModelViewMatrix();
        cull->popProjectionMatrix();
        cull->popViewport();

        // Named afresh at each cull, so that drawables exchanged by an update in between are still
        // found.
        const std::map<const osg::Drawable*, std::string> pieces = namePieces(getCaptionOverlayFrame(overlay));
        std::vector<osgUtil::RenderLeaf*> leaves;
        collectLeaves(graph.get(), &leaves);
        // An entry is made only for a piece that has a leaf with a valid box. The tests therefore
        // read count() as 1 for shown and 0 for hidden or without content.
        std::map<std::string, PieceRect> rects;
        for (osgUtil::RenderLeaf* leaf : leaves)
        {
            const osg::BoundingBox& box = leaf->_drawable->getBoundingBox();
            // A drawable with nothing in it has an inverted box, whose huge corners would spoil
            // the piece's rectangle.
            if (!box.valid()) continue;
            auto piece = pieces.find(leaf->_drawable.get());
            // A leaf from outside the frame is kept under a name of its own rather than dropped,
            // so that the test can demand there is none.
            const std::string name = piece == pieces.end() ? "(not a piece)" : piece->second;
            PieceRect& rect = rects[name];
            rect.name = name;
            // OSG multiplies row vectors from the left, so the model-view comes first. The product
            // of a Vec3d and a matrix is already divided by w, which leaves x and y from -1 to 1
            // across the window: x = -0.5 in a window 1280 wide is pixel 0.5 * 0.5 * 1280 = 320.
            const osg::Matrixd toClip = *leaf->_modelview * *leaf->_projection;
            // All eight corners, since a turned piece, unlike an upright one, may have its
            // extremes at any of them. The rectangle then encloses the piece and may be larger
            // than what is seen of it.
            for (unsigned int c = 0; c < 8; ++c)
            {
                const osg::Vec3d clip = osg::Vec3d(box.corner(c)) * toClip;
                rect.add(0.5 * (clip.x() + 1.0) * width, 0.5 * (clip.y() + 1.0) * height);
            }
        }
        return rects;
    }

    // Both directions must overlap by more than the slack. With a ending at x = 100, a b that
    // starts at 99.6 is clear of it, while one that starts at 99 overlaps it if their heights meet
    // too.
    bool overlap(const PieceRect& a, const PieceRect& b)
    {
        // Touching edges are no overlap; half a pixel is rounding.
        const double slack = 0.5;
        return a.left < b.right - slack && b.left < a.right - slack && a.bottom < b.top - slack &&
               b.bottom < a.top - slack;
    }

    // BED_CHANGED: the difference of two runs whose beds differ, its legend
    // taller by the bed-changed entry.
    enum Compare { ONE_RUN, TWO_RUNS, SIDE_BY_SIDE, DIFFERENCE, BED_CHANGED };

    struct Scene
    {
        Compare compare;
        ModelReading::DepthMode depth;
        MapView::View map;
        // Must not be null: the test reads its first character to know whether a title piece is
        // due.
        const char* title;
    };

    const char* const LONG_TITLE = "Lower valley, 100-year flood, levee raised by 0.5 m: run 3 of the study";

    class OverlayLayoutTest : public ::testing::Test
    {
    protected:
        void SetUp()
        {
            // The path list belongs to the whole process, so it is kept here and put back in
            // TearDown(), or the font directory would stay in it for later tests.
            _savedPath = osgDB::getDataFilePathList();
            osgDB::getDataFilePathList().push_front(KRM_FONT_DIR);
            // Projected coordinates in feet and dated times, as a study
            // may have them: the readout's rows, the status line and the
            // slider's labels are long.
            KRMLayout layout;
            layout.attributes["x"]["units"] = "international feet";
            layout.attributes["time"]["units"] = "seconds since 2021-06-01 00:00:00";
            const char* const names[] = {"lower-valley-existing-levee.krm", "lower-valley-raised-levee.krm",
                                         "lower-valley-new-levee.krm"};
            for (unsigned int i = 0; i < 3; ++i)
            {
                // The points are numbered row by row, 20 to a row, so the indices 200 to 219
                // raised in the third model are the row with index 10.
                KRMModel model = risingWaterModel(20, 20, 7);
                for (float& x : model.x) x += 512000.0f;
                // Floats of this size, between 2^22 and 2^23, lie 0.5 apart, so finer steps in y
                // would be rounded away. The x values, near 512000, still have steps of 1/32.
                for (float& y : model.y) y += 6201000.0f;
                // The third: a levee raised along a row of the mesh.
                if (i == 2)
                    for (int p = 200; p < 220; ++p) model.z[p] += 1.5f;
                _files.push_back(_dir.path(names[i]));
                writeModelOrFail(_files.back(), model, layout);
            }
        }

        void TearDown() { osgDB::setDataFilePathList(_savedPath); }

        // The overlay as KRMViewer::run builds it.
        osg::Projection* build(const Scene& scene, unsigned int probes, unsigned int sections = 0)
        {
            // Each build replaces the viewer, the root and the reading of the one before. What is
            // returned is a plain pointer, so the callers hold it in a ref_ptr.
            _viewer = new osgViewer::Viewer;
            addStandardHandlers(*_viewer, 0);
            // One run takes the first file and the comparisons the first two. For BED_CHANGED the
            // second is then exchanged for the file with the raised levee, so that there are still
            // two runs.
            std::vector<std::string> files(_files.begin(), _files.begin() + (scene.compare == ONE_RUN ? 1 : 2));
            if (scene.compare == BED_CHANGED) files.back() = _files[2];
            osg::ref_ptr<osg::Node> loaded = readFilesAsTheViewer(files);
            // The root is held in _root, as the local reference ends with this function. A failed
            // read, or a node that is no group, leaves it null, and the null return stops the test
            // at the caller's ASSERT.
            _root = loaded.valid() ? loaded->asGroup() : 0;
            if (!_root.valid()) return 0;
            _reading = prepareModelReading(_root.get(), 1.0);
            osg::Projection* overlay = 0;
            // Fills in the overlay, which the controls added from here on need.
            const osg::BoundingBox bounds = setUpScene(*_viewer, _root.get(), DEFAULT_CAPTION, &overlay);
            _reading->setDepthColourSettings(DepthColourSettings(), _root->getOrCreateStateSet());
            MapView* maps = addReadingControls(*_viewer, _root.get(), _reading.get(), overlay);
            maps->setView(scene.map);
            _reading->setDepthMode(scene.depth);
            std::vector<osg::Vec2d> points;
            // Doubles, so the quarter metres survive that the mesh's floats could not hold in y.
            // Eight probes run from (512001.25, 6201001.75) to (512015.25, 6201008.75).
            for (unsigned int i = 0; i < probes; ++i) points.push_back(osg::Vec2d(512001.25 + 2.0 * i, 6201001.75 + i));
            std::string error;
            // The test framework allows one capture of stdout at a time, so this one must be ended
            // before the difference view starts its own.
            testing::internal::CaptureStdout();
            osg::ref_ptr<ProbeSet> probeSet;
            // Comes before the sections, which are given the probe set filled in here.
            const bool probed =
                addProbeControls(*_viewer, _root.get(), _reading.get(), maps, overlay, points, 0, &error, &probeSet);
            // Sections across the mesh, each of its own name.
            std::vector<SectionLine> lines;
            for (unsigned int i = 0; i < sections; ++i)
            {
                SectionLine line;
                // Each line rises 3 over its length and the next starts 4 higher, so they are
                // parallel and never meet. Four of them reach from y 6201000.5 to 6201015.5.
                line.points = {osg::Vec2d(512000.5, 6201000.5 + 4.0 * i), osg::Vec2d(512018.5, 6201003.5 + 4.0 * i)};
                lines.push_back(line);
            }
            const bool cut = addSectionControls(*_viewer, _root.get(), _reading.get(), probeSet.get(), overlay, lines,
                                                &error);
            testing::internal::GetCapturedStdout();
            // Checked only after the capture has ended, and without leaving: the rest of the
            // overlay is built even if a probe or a section was refused.
            EXPECT_TRUE(probed && cut) << error;
            addPictureOverlay(*_viewer, overlay, bounds, scene.title, files, true);
            osg::Group* frame = getCaptionOverlayFrame(overlay);
            if (scene.compare == DIFFERENCE || scene.compare == BED_CHANGED)
            {
                testing::internal::CaptureStdout();
                DifferenceView* difference =
                    installDifferenceView(*_viewer, _root.get(), frame, _reading->getVerticalScale(), 0.0, maps);
                testing::internal::GetCapturedStdout();
                EXPECT_TRUE(difference != 0);
                // The legend has its bed-changed entry with the levee's run only.
                if (difference)
                {
                    EXPECT_EQ(scene.compare == BED_CHANGED, difference->getNumBedChanges() > 0);
                }
            }
            // Installed for every kind of scene, and switched on from the start only for
            // SIDE_BY_SIDE.
            installSideBySide(*_viewer, _root.get(), frame, scene.compare == SIDE_BY_SIDE, "app");
            addTimeSlider(*_viewer, _reading.get(), overlay);
            // Everything the status line can say but a live run's news.
            _reading->changeSpeed(6);
            _reading->getVerticalScale()->setFactor(20.0);
            _reading->showLastStep();
            return overlay;
        }

        // The camera on the model for a window of that size, and two
        // frames' updates, so that every piece has its text and place.
        void look(int width, int height)
        {
            // Without a manipulator nothing moves the camera from the view set below. A test that
            // sends a key must first set one again.
            _viewer->setCameraManipulator(0);
            _viewer->getCamera()->setViewport(0, 0, width, height);
            _viewer->getCamera()->setProjectionMatrixAsPerspective(30.0, double(width) / height, 1.0, 1e4);
            const osg::BoundingSphere sphere = _root->getBound();
            // The eye is sqrt(2 * 2 + 4 * 4), about 4.47, radii from the centre. The bounding
            // sphere then takes up about 12.9 degrees to each side, within the 15 that half the
            // 30-degree view gives, and the windows are all wider than high, so the whole model is
            // in view.
            _viewer->getCamera()->setViewMatrixAsLookAt(sphere.center() + osg::Vec3d(0.0, -2.0, 4.0) * sphere.radius(),
                                                        sphere.center(), osg::Vec3d(0.0, 0.0, 1.0));
            // The pieces take their text and place in these updates, and cullOverlay() is given
            // this clock's stamp: call look() before each cull for a new window size. The clock
            // runs on from one size and scene to the next.
            _clock.advance(_root.get(), 0.1);
            _clock.advance(_root.get(), 0.1);
        }

        // Declared first and so destroyed last, after the viewer and the scene that came from its
        // files.
        TempDir _dir;
        std::vector<std::string> _files;
        osgDB::FilePathList _savedPath;
        osg::ref_ptr<osgViewer::Viewer> _viewer;
        osg::ref_ptr<osg::Group> _root;
        osg::ref_ptr<ModelReading> _reading;
        UpdateClock _clock;
    };

    struct Shape
    {
        int width, height;
    };
    // 4:3, 5:4, 16:10, 16:9, 2:1 and 21:9.
    const Shape SHAPES[] = {{1024, 768}, {1280, 1024}, {1280, 800}, {1920, 1080}, {1600, 800}, {2520, 1080}};
}

// Ten scenes with four counts of probes make 40 overlays, each culled for the six shapes: 240
// layouts. The six shapes follow each other on the same overlay, so it must also adapt to a window
// that changes.
TEST_F(OverlayLayoutTest, NoPieceCoversAnotherAndAllAreInTheWindow)
{
    const Scene scenes[] = {
        {ONE_RUN, ModelReading::DEPTH_RAMP, NO_MAP, LONG_TITLE},
        {ONE_RUN, ModelReading::DEPTH_BANDS, NO_MAP, ""},
        {ONE_RUN, ModelReading::DEPTH_FLAT, ARRIVAL_MAP, "Arrival"},
        {TWO_RUNS, ModelReading::DEPTH_RAMP, NO_MAP, LONG_TITLE},
        {SIDE_BY_SIDE, ModelReading::DEPTH_RAMP, NO_MAP, LONG_TITLE},
        {SIDE_BY_SIDE, ModelReading::DEPTH_BANDS, NO_MAP, ""},
        {DIFFERENCE, ModelReading::DEPTH_FLAT, MAX_DEPTH_MAP, LONG_TITLE},
        {DIFFERENCE, ModelReading::DEPTH_RAMP, NO_MAP, ""},
        {BED_CHANGED, ModelReading::DEPTH_RAMP, NO_MAP, LONG_TITLE},
        {BED_CHANGED, ModelReading::DEPTH_FLAT, MAX_DEPTH_MAP, ""},
    };
    for (const Scene& scene : scenes)
    {
        // The scene's index comes from its address in the array, so the loop must go by reference.
        // Without probes the even scenes have no section and the odd ones one; with 2, 5 and 8
        // probes there are 2, 1 and 4 sections.
        for (unsigned int probes : {0u, 2u, 5u, 8u})
        {
            // Sections with every count of probes, none with none too.
            const unsigned int sections = probes == 0 ? (&scene - scenes) % 2 : probes == 2 ? 2 : probes == 5 ? 1 : 4;
            osg::ref_ptr<osg::Projection> overlay = build(scene, probes, sections);
            ASSERT_TRUE(overlay.valid());
            for (const Shape& shape : SHAPES)
            {
                std::ostringstream trace;
                trace << "scene " << (&scene - scenes) << ", " << probes << " probes, " << sections << " sections, "
                      << shape.width << "x"
                      << shape.height;
                SCOPED_TRACE(trace.str());
                look(shape.width, shape.height);
                const std::map<std::string, PieceRect> rects =
                    cullOverlay(overlay.get(), shape.width, shape.height, _clock.getFrameStamp());

                // What must be there is there.
                EXPECT_EQ(1u, rects.count("caption"));
                EXPECT_EQ(1u, rects.count("status line"));
                EXPECT_EQ(1u, rects.count("time slider"));
                EXPECT_EQ(1u, rects.count("scale bar: bar"));
                EXPECT_EQ(1u, rects.count("scale bar: north arrow"));
                EXPECT_EQ(scene.title[0] ? 1u : 0u, rects.count("title"));
                EXPECT_EQ(probes > 0 ? 1u : 0u, rects.count("hydrograph: hydrograph panel"));
                EXPECT_EQ(probes > 0 ? 1u : 0u, rects.count("hydrograph: probe readout"));
                EXPECT_EQ(sections > 0 ? 1u : 0u, rects.count("section"));
                const bool difference = scene.compare == DIFFERENCE || scene.compare == BED_CHANGED;
                EXPECT_EQ(scene.compare == TWO_RUNS || difference ? 1u : 0u, rects.count("file names"));
                EXPECT_EQ(scene.compare == SIDE_BY_SIDE ? 1u : 0u, rects.count("view names: 0"));
                EXPECT_EQ(scene.compare == SIDE_BY_SIDE ? 1u : 0u, rects.count("view names: 1"));
                // The difference's legend stands alone: no single run's under it.
                EXPECT_EQ(difference ? 1u : 0u, rects.count("difference legend"));
                // A single flat-coloured run under the arrival map meets neither branch, and
                // nothing is asked of its depth legend.
                if (difference)
                {
                    EXPECT_EQ(0u, rects.count(DEPTH_LEGEND_NAME));
                    EXPECT_EQ(0u, rects.count(MAP_LEGEND_NAME));
                }
                else if (scene.depth != ModelReading::DEPTH_FLAT || scene.map == MAX_DEPTH_MAP)
                {
                    // The map of the greatest depth is read by the depth legend too, so it is due
                    // even where the water itself is drawn flat.
                    EXPECT_EQ(1u, rects.count(DEPTH_LEGEND_NAME));
                }
                EXPECT_EQ(0u, rects.count("(not a piece)"));
                // The readout's rows within the panel's width, however long the coordinates.
                if (probes > 0)
                {
                    // at() throws if the piece is missing, since the counts expected above do not
                    // end the test. The test framework then reports the exception as a failure.
                    const PieceRect& panel = rects.at("hydrograph: hydrograph panel");
                    const PieceRect& readout = rects.at("hydrograph: probe readout");
                    EXPECT_LE(readout.right, panel.right + 0.5) << readout.describe();
                    EXPECT_GE(readout.left, panel.left - 0.5) << readout.describe();
                }

                // The inner loop starts one past the outer, so each pair is compared once and no
                // piece with itself: 8 pieces make 28 pairs.
                for (auto a = rects.begin(); a != rects.end(); ++a)
                {
                    const PieceRect& r = a->second;
                    EXPECT_TRUE(r.left >= -0.5 && r.bottom >= -0.5 && r.right <= shape.width + 0.5 &&
                                r.top <= shape.height + 0.5)
                        << r.describe() << " is not wholly in the window";
                    for (auto b = std::next(a); b != rects.end(); ++b)
                        EXPECT_FALSE(overlap(r, b->second)) << r.describe() << " overlaps " << b->second.describe();
                }
            }
            // Let go before the next build, so that two viewers do not exist side by side.
            _viewer = 0;
        }
    }
}

// The scale bar says what its length is in: the file's coordinate unit, as
// the plug-in gives it (in feet here), m when the file does not say.
TEST_F(OverlayLayoutTest, TheScaleBarGivesItsUnit)
{
    osg::ref_ptr<osg::Projection> overlay = build({ONE_RUN, ModelReading::DEPTH_FLAT, NO_MAP, ""}, 0);
    ASSERT_TRUE(overlay.valid());
    // No cull follows in this test: the updates made here are enough to give the bar its length
    // and text.
    look(1280, 1024);
    osg::Switch* bar = 0;
    osg::Group* frame = getCaptionOverlayFrame(overlay.get());
    // Found by name among the frame's children. asSwitch() gives null for another kind of node,
    // which the ASSERT below catches along with a missing bar.
    for (unsigned int i = 0; i < frame->getNumChildren(); ++i)
        if (frame->getChild(i)->getName() == "scale bar") bar = frame->getChild(i)->asSwitch();
    ASSERT_TRUE(bar != 0);
    double length = 0.0, angle = 0.0;
    ASSERT_TRUE(getScaleBarReading(bar, &length, &angle));
    EXPECT_EQ(getScaleBarLabel(length, "international feet"), getScaleBarText(bar));
    // 19 characters are the space and the 18 of "international feet". The space is compared too,
    // so the unit must stand apart from the number.
    EXPECT_EQ(" international feet", getScaleBarText(bar).substr(getScaleBarText(bar).size() - 19));

    const std::vector<osg::Group*> roots = findModelRoots(_root.get());
    EXPECT_EQ("international feet", getCoordinateUnits(roots));
    // Takes the unit off the loaded model itself, so the checks that need it come before. From
    // here on the root is like one whose file names no unit.
    roots.front()->getOrCreateUserDataContainer()->removeUserObject(
        roots.front()->getUserDataContainer()->getUserObjectIndex(KRMScene::COORDINATE_UNITS));
    EXPECT_EQ("m", getCoordinateUnits(roots));
    // No model at all falls back to m as well.
    EXPECT_EQ("m", getCoordinateUnits(std::vector<osg::Group*>()));
    EXPECT_EQ("200 ft", getScaleBarLabel(200.0, "ft"));
    EXPECT_EQ("0.5 m", getScaleBarLabel(0.5, "m"));
    EXPECT_EQ("200", getScaleBarLabel(200.0, ""));
}

// The difference's legend takes the single run's place while it is shown;
// k puts the two runs back, and their legend with them.
TEST_F(OverlayLayoutTest, TheSingleRunsLegendComesBackWithTheRuns)
{
    osg::ref_ptr<osg::Projection> overlay = build({DIFFERENCE, ModelReading::DEPTH_RAMP, NO_MAP, ""}, 0);
    ASSERT_TRUE(overlay.valid());
    look(1280, 1024);
    std::map<std::string, PieceRect> rects = cullOverlay(overlay.get(), 1280, 1024, _clock.getFrameStamp());
    EXPECT_EQ(1u, rects.count("difference legend"));
    EXPECT_EQ(0u, rects.count(DEPTH_LEGEND_NAME));

    // Makes the key event only. It is handed straight to the viewer's handlers, without a window
    // or a frame loop.
    osg::ref_ptr<osgGA::EventQueue> queue = new osgGA::EventQueue;
    // The dispatch ends at a manipulator, which look() took away.
    _viewer->setCameraManipulator(new osgGA::TrackballManipulator);
    dispatchThroughHandlers(*_viewer, queue->keyPress('k', 'k'));
    // Takes the manipulator away again and runs the updates, so that the cull sees the overlay as
    // it is after the key.
    look(1280, 1024);
    rects = cullOverlay(overlay.get(), 1280, 1024, _clock.getFrameStamp());
    EXPECT_EQ(0u, rects.count("difference legend"));
    EXPECT_EQ(1u, rects.count(DEPTH_LEGEND_NAME));
}
