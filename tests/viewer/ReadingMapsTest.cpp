// The whole run's depth range and maps in the reading tools: the legend of a
// streamed run's range while it is provisional, the map key's views and
// their legends, and a streamed run's maps, not ready until its pass ends.
#include "ReadingControlsTest.h"

// A model built as it is shown reads all its steps after the first frame:
// until then the ramp's legend says its range is provisional, and then it
// labels the full run's range, a peak between the sampled steps included.
TEST_F(ReadingControlsTest, TheLegendSaysWhileAStreamedRangeIsProvisional)
{
    loadPeakModelStreamed();
    ASSERT_TRUE(_reading.valid());

    osg::Switch* legend = dynamic_cast<osg::Switch*>(overlayChild("depth legend"));
    ASSERT_TRUE(legend != 0);
    osg::Geode* ramp = legend->getChild(0)->asGeode();
    ASSERT_TRUE(ramp != 0);
    auto texts = [ramp]() {
        std::vector<std::string> found;
        for (unsigned int i = 0; i < ramp->getNumDrawables(); ++i)
        {
            osgText::Text* text = dynamic_cast<osgText::Text*>(ramp->getDrawable(i));
            if (text) found.push_back(text->getText().createUTF8EncodedString());
        }
        return found;
    };

    EXPECT_TRUE(_reading->isDepthRangeProvisional());
    EXPECT_TRUE(_reading->isReadingDepthRange());
    EXPECT_EQ(std::vector<std::string>({"depth (m)\nprovisional 0%", "0", "0.1", "0.2", "0.3", "0.4"}), texts());
    press('d');
    double now = 0.0;
    for (int frame = 0; frame < 20000 && _reading->isDepthRangeProvisional(); ++frame)
    {
        updateAt(now += 0.01);
        std::vector<std::string> shown = texts();
        ASSERT_FALSE(shown.empty());
        if (_reading->isDepthRangeProvisional())
        {
            EXPECT_EQ(0u, shown[0].find("depth (m)\nprovisional ")) << shown[0];
        }
        usleep(500);
    }
    ASSERT_FALSE(_reading->isDepthRangeProvisional());
    EXPECT_FALSE(_reading->isReadingDepthRange());
    updateAt(now += 0.01);
    EXPECT_FLOAT_EQ(8.0f, _reading->getDepthRange());
    float range = 0.0f;
    sequence()->getStateSet()->getUniform("krmDepthRange")->get(range);
    EXPECT_FLOAT_EQ(8.0f, range);
    EXPECT_EQ(std::vector<std::string>({"depth (m)", "0", "2", "4", "6", "8"}), texts());
    EXPECT_TRUE(legend->getValue(0));

    // A reading that stopped short leaves the range provisional, and
    // nothing to wait for.
    sequence()->setUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, true);
    EXPECT_TRUE(_reading->isReadingDepthRange());
    sequence()->setUserValue(KRMScene::DEPTH_RANGE_STOPPED, true);
    EXPECT_TRUE(_reading->isDepthRangeProvisional());
    EXPECT_FALSE(_reading->isReadingDepthRange());

    EXPECT_EQ("depth (m)", getDepthLegendTitle(false, 0.3));
    EXPECT_EQ("depth (m)\nprovisional 42%", getDepthLegendTitle(true, 0.429));
    EXPECT_EQ("depth (m)\nprovisional 100%", getDepthLegendTitle(true, 7.0));
}

// M cycles the view: the animation, then the maximum depth, the arrival and
// the time wet, and back; the status line names the map and each has its
// legend: the depth ramp for the maximum (never flat), the time ramp
// labelled in the model's times, and the note on the stored steps.
TEST_F(ReadingControlsTest, TheMapKeyCyclesTheViewsWithTheirLegends)
{
    loadModel();
    ASSERT_TRUE(_reading.valid());
    osg::Switch* depth = dynamic_cast<osg::Switch*>(overlayChild("depth legend"));
    osg::Switch* maps = dynamic_cast<osg::Switch*>(overlayChild("map legend"));
    ASSERT_TRUE(depth != 0 && maps != 0);
    auto texts = [](osg::Node* node) {
        std::vector<std::string> found;
        osg::Geode* geode = node->asGeode();
        for (unsigned int i = 0; geode && i < geode->getNumDrawables(); ++i)
        {
            osgText::Text* text = dynamic_cast<osgText::Text*>(geode->getDrawable(i));
            if (text) found.push_back(text->getText().createUTF8EncodedString());
        }
        return found;
    };
    // The water reaches the last rows it floods at the last step, 40 s in;
    // it stays 40 s at the first rows, wet from the first step to the last
    // (which count half their interval each).
    // The hazard's classes, of still water: the file has no velocity.
    const struct { const char* line; bool ramp; bool times; std::vector<std::string> labels; bool hazard; } views[] = {
        {"maximum depth of 5 steps", true, false, {}, false},
        {"arrival time of 5 steps", false, true, {"arrival time", "00:00:00", "00:00:10", "00:00:20", "00:00:30", "00:00:40"}, false},
        {"time wet of 5 steps", false, true, {"time wet", "00:00:00", "00:00:10", "00:00:20", "00:00:30", "00:00:40"}, false},
        {"hazard of 5 steps", false, false, {"hazard (HR)\ndepth only: no velocity", "low: HR below 0.75",
                                             "moderate: HR 0.75 to 1.25", "significant: HR 1.25 to 2",
                                             "extreme: HR 2 or more"}, true},
        {"step 1 / 5   t = 00:00:00   paused", false, false, {}, false},
    };
    updateAt(0.0);
    press(Key::KEY_Home);
    updateAt(0.05);
    EXPECT_EQ("step 1 / 5   t = 00:00:00   paused", statusLine());
    EXPECT_FALSE(depth->getValue(0) || maps->getValue(0) || maps->getValue(1));
    double now = 0.05;
    for (const auto& view : views)
    {
        SCOPED_TRACE(view.line);
        press('M');
        updateAt(now += 0.05);
        EXPECT_EQ(view.line, statusLine());
        EXPECT_EQ(view.ramp, depth->getValue(0));
        EXPECT_FALSE(depth->getValue(1));
        EXPECT_EQ(view.times, maps->getValue(0));
        EXPECT_EQ(view.ramp || view.times || view.hazard, maps->getValue(1)) << "the stored steps' note";
        EXPECT_EQ(view.hazard, maps->getValue(2));
        EXPECT_FALSE(maps->getValue(3)) << "H1 to H6 only with --hazard au";
        if (view.times)
        {
            EXPECT_EQ(view.labels, texts(maps->getChild(0)));
        }
        if (view.hazard)
        {
            EXPECT_EQ(view.labels, texts(maps->getChild(2)));
        }
        if (view.ramp)
        {
            EXPECT_EQ("max depth (m)", texts(depth->getChild(0)).front());
        }
    }
    EXPECT_EQ("depth (m)", texts(depth->getChild(0)).front());
    EXPECT_EQ(std::vector<std::string>({std::string(STORED_STEPS_NOTE)}), texts(maps->getChild(1)));
    // The flat colour stays the animation's: the map drew with the ramp.
    EXPECT_EQ(0, depthMode());
}

// A streamed model's maps come when its pass over the steps ends: until
// then the view says so, with the share read. A fixed ramp range wins over
// the one the pass finds, and the legend is labelled from it at once.
TEST_F(ReadingControlsTest, AStreamedModelsMapIsNotReadyUntilItsPassEnds)
{
    // Big enough that its pass is still running at the first update,
    // however the threads are scheduled.
    loadPeakModelStreamed(200, 200, 400);
    ASSERT_TRUE(_reading.valid());
    DepthColourSettings settings;
    settings.depthRange = 0.7f;
    settings.minDepth = 0.1f;
    _reading->setDepthColourSettings(settings, _root->getOrCreateStateSet());
    osg::Switch* depth = dynamic_cast<osg::Switch*>(overlayChild("depth legend"));
    ASSERT_TRUE(depth != 0);

    press('M');
    updateAt(0.0);
    EXPECT_EQ(0u, statusLine().find("maximum depth: not ready yet, ")) << statusLine();
    EXPECT_NE(std::string::npos, statusLine().find("% of the steps read"));
    EXPECT_FALSE(depth->getValue(0)) << "no legend for a map not drawn";
    double now = 0.0;
    for (int frame = 0; frame < 20000 && statusLine().find("not ready") != std::string::npos; ++frame)
    {
        updateAt(now += 0.01);
        usleep(500);
    }
    EXPECT_EQ("maximum depth of 400 steps", statusLine());
    EXPECT_TRUE(depth->getValue(0));

    // The pass has set the model's own range; the fixed one overrides it.
    float own = 0.0f;
    sequence()->getStateSet()->getUniform("krmDepthRange")->get(own);
    EXPECT_FLOAT_EQ(8.0f, own);
    EXPECT_FLOAT_EQ(0.7f, _reading->getDepthRange());
    EXPECT_FALSE(_reading->isDepthRangeProvisional());
    EXPECT_FLOAT_EQ(0.7f, rootUniform("krmDepthRange"));
    EXPECT_TRUE(_root->getStateSet()->getUniformPair("krmDepthRange")->second & osg::StateAttribute::OVERRIDE);
    std::vector<std::string> labels;
    osg::Geode* ramp = depth->getChild(0)->asGeode();
    for (unsigned int i = 0; i < ramp->getNumDrawables(); ++i)
    {
        osgText::Text* text = dynamic_cast<osgText::Text*>(ramp->getDrawable(i));
        if (text) labels.push_back(text->getText().createUTF8EncodedString());
    }
    EXPECT_EQ(std::vector<std::string>({"max depth (m)", "0.1", "0.25", "0.4", "0.55", "0.7"}), labels);
    float minDepth = -1.0f;
    sequence()->getStateSet()->getUniform("krmMinDepth")->get(minDepth);
    EXPECT_FLOAT_EQ(0.1f, minDepth);
    EXPECT_EQ(std::vector<std::string>({"0.7-1", "1-2", "2-5", "> 5"}), getBandLabels({0.5f, 1.0f, 2.0f, 5.0f}, 0.7f));
}
