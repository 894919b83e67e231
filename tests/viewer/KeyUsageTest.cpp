// Each key handler's keys, declared once with the handler, are what its
// getUsage writes and are among every handler's keys, which the program's
// usage lists.
#include "CameraKeyHandler.h"
#include "DifferenceView.h"
#include "KeyUsage.h"
#include "MapView.h"
#include "PlaceScene.h"
#include "ProbePicker.h"
#include "SectionDrawer.h"
#include "ReadingKeyHandler.h"
#include "ScaleBar.h"
#include "SideBySide.h"
#include "TimeSlider.h"

#include <gtest/gtest.h>

#include <osg/ApplicationUsage>

#include <iostream>
#include <string>

namespace
{
    // Writes one declaration into a fresh usage and reads its bindings back, so two declarations
    // compare as plain maps. The map is returned by value because the usage goes with its ref_ptr
    // at the end of the function.
    osg::ApplicationUsage::UsageMap getKeys(const KeyUsage& keys)
    {
        osg::ref_ptr<osg::ApplicationUsage> usage = new osg::ApplicationUsage;
        keys.addTo(*usage);
        return usage->getKeyboardMouseBindings();
    }

    struct HandlerKeys
    {
        const KeyUsage* keys;
        const char* key;   // one of them
        const char* name;
    };
}

TEST(KeyUsage, EveryHandlersKeysAreAmongTheProgramsOnce)
{
    const HandlerKeys handlers[] = {
        {&ReadingKeyHandler::KEYS, "Space", "reading"},
        {&MapKeyHandler::KEYS, "M", "maps"},
        {&CameraKeyHandler::KEYS, "p", "camera"},
        {&TimeSliderHandler::KEYS, "Slider", "time slider"},
        {&ProbePicker::KEYS, "x", "probe"},
        {&ScaleBarKeyHandler::KEYS, "n", "scale bar"},
        {&SideBySideKeyHandler::KEYS, "v", "side by side"},
        {&DifferenceKeyHandler::KEYS, "k", "difference"},
        {&SectionDrawer::KEYS, "c", "section"},
        {&PlaceKeyHandler::KEYS, "i", "place"},
    };
    // Has to outlive the loop below: all is a reference into this object, not a copy.
    osg::ref_ptr<osg::ApplicationUsage> every = new osg::ApplicationUsage;
    KeyUsage::addEveryHandlersKeys(*every);
    const osg::ApplicationUsage::UsageMap& all = every->getKeyboardMouseBindings();

    // Sums the sizes handler by handler, while the program's map holds a shared key once. Two
    // handlers of 2 and 3 keys with one in common give 5 here against 4 there.
    size_t declared = 0;
    for (const HandlerKeys& handler : handlers)
    {
        const osg::ApplicationUsage::UsageMap keys = getKeys(*handler.keys);
        // A known key for each handler, because an empty declaration would pass the loop below
        // with nothing to compare.
        EXPECT_EQ(1u, keys.count(handler.key)) << handler.name;
        declared += keys.size();
        for (const auto& key : keys)
        {
            // Has to stop the test on a missing key, since at() on the next line would throw.
            ASSERT_EQ(1u, all.count(key.first)) << handler.name << ": " << key.first;
            EXPECT_EQ(key.second, all.at(key.first)) << handler.name << ": " << key.first;
        }
    }
    // No key is two handlers', and none is left out of the handlers'.
    EXPECT_EQ(declared, all.size());
}

TEST(KeyUsage, AHandlersUsageIsItsDeclaredKeys)
{
    osg::ref_ptr<osg::ApplicationUsage> usage = new osg::ApplicationUsage;
    osg::ref_ptr<CameraKeyHandler> camera = new CameraKeyHandler(osg::BoundingBox(), "KRMViewer", std::cout);
    camera->getUsage(*usage);
    // Whole maps are compared, so a key that getUsage leaves out, adds or describes differently
    // fails.
    EXPECT_EQ(getKeys(CameraKeyHandler::KEYS), usage->getKeyboardMouseBindings());
}
