/*
 * Prepares a loaded scene for reading in two steps. prepareModelReading collects the model roots
 * and their sequences and ties them to a vertical scale in one reading; addReadingControls then
 * connects that reading to the keys and to the overlay's status line and legend. Both use the
 * loaded root's state set.
 */
#include "ReadingSetUp.h"
#include "DepthLegend.h"
#include "KeyHandlerHookup.h"
#include "LightingSwitch.h"
#include "ReadingKeyHandler.h"
#include "StatusLine.h"
#include "VerticalScale.h"

#include <osgText/Font>

ModelReading* prepareModelReading(osg::Group* loaded, double verticalScale)
{
    std::vector<osg::Group*> roots = findModelRoots(loaded);
    if (roots.empty()) return 0;

    std::vector<osg::Sequence*> sequences;
    for (osg::Group* root : roots)
    {
        sequences.push_back(getModelSequence(root));
        // Its depth uniforms change between frames.
        sequences.back()->getOrCreateStateSet()->setDataVariance(osg::Object::DYNAMIC);
    }
    osg::StateSet* rootState = loaded->getOrCreateStateSet();
    rootState->setDataVariance(osg::Object::DYNAMIC);
    osg::ref_ptr<VerticalScale> scale = new VerticalScale(rootState, roots);
    scale->setFactor(verticalScale);
    return new ModelReading(sequences, scale.get());
}

void addReadingControls(osgViewer::Viewer& viewer, osg::Group* loaded, ModelReading* reading,
                        osg::Projection* overlay)
{
    // At the front, this handler sees each event before those already added.
    viewer.getEventHandlers().push_front(new ReadingKeyHandler(reading));
    // Without an overlay the reading keys are still installed.
    if (!overlay) return;
    overlay->addUpdateCallback(createLightingSwitch(viewer.getCamera(), loaded->getOrCreateStateSet()));

    // asGroup() is null for a child that is not a group.
    osg::Group* frame = overlay->getNumChildren() ? overlay->getChild(0)->asGroup() : 0;
    if (!frame) return;
    osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
    frame->addChild(createStatusLine(font.get(), reading));
    frame->addChild(createDepthLegend(font.get(), reading));
}
