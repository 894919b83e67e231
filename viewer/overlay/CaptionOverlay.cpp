#include "CaptionOverlay.h"
#include "OverlayProportions.h"
#include "OverlayText.h"

#include <osg/Geode>
#include <osg/MatrixTransform>

const char* const DEFAULT_CAPTION = "Copyright Corvanne, all rights reserved ";

osg::Projection* createCaptionOverlay(const std::string& caption)
{
    // The window spans 1280 by 1024 units whatever its size in pixels, so
    // the caption keeps its place and scales with the window's height; its
    // letters keep their shape at any other aspect.
    osg::ref_ptr<osg::Projection> projection = new osg::Projection;
    projection->setMatrix(osg::Matrixd::ortho2D(0.0, 1280.0, 0.0, 1024.0));
    setDrawnInFront(projection->getOrCreateStateSet());

    osg::ref_ptr<osg::MatrixTransform> modelView = new osg::MatrixTransform;
    modelView->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    modelView->setMatrix(osg::Matrixd::identity());

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("caption");
    keepOwnProportions(geode.get(), CAPTION_LEFT);

    osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
    osg::ref_ptr<osgText::Text> text = createCaptionText(font.get(), caption);

    geode->addDrawable(text.get());
    modelView->addChild(geode.get());
    projection->addChild(modelView.get());
    return projection.release();
}

osg::Group* getCaptionOverlayFrame(osg::Projection* overlay)
{
    if (!overlay || overlay->getNumChildren() == 0) return 0;
    return dynamic_cast<osg::MatrixTransform*>(overlay->getChild(0));
}

void setDrawnInFront(osg::StateSet* stateSet)
{
    // After everything else, in the order of the subgraph, and never hidden
    // by what the scene has drawn however near the camera it is.
    stateSet->setRenderBinDetails(OVERLAY_RENDER_BIN, "TraversalOrderBin", osg::StateSet::OVERRIDE_RENDERBIN_DETAILS);
    stateSet->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE |
                                         osg::StateAttribute::PROTECTED);
    // Colours as given, whatever the lighting key has done to the scene.
    stateSet->setMode(GL_LIGHTING, osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED);
}

osgText::Text* createCaptionText(osgText::Font* font, const std::string& caption)
{
    osg::ref_ptr<osgText::Text> text = new osgText::Text;
    text->setFont(font);
    text->setColor(osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    text->setCharacterSize(20.0f, 1.0f);
    text->setPosition(osg::Vec3(CAPTION_LEFT, 20.0f, 0.0f));
    text->setFontResolution(40, 40);
    setOverlayText(text.get(), caption);
    return text.release();
}
