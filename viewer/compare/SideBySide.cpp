#include "SideBySide.h"
#include "CaptionOverlay.h"
#include "SceneReader.h"
#include "OverlayLayout.h"
#include "OverlayProportions.h"
#include "SideBySideViews.h"

#include <osg/NodeCallback>
#include <osg/Projection>
#include <osgDB/FileNameUtils>
#include <osgText/Text>
#include <osgUtil/CullVisitor>

#include <iostream>

namespace
{
    const char KEY = 'v';

    class SideBySideCull : public osg::NodeCallback
    {
    public:
        explicit SideBySideCull(SideBySide* views): _views(views) {}

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            // One branch or the other visits the children; doing both would draw the scene twice.
            // A callback nested after this one runs through traverse, so not while the views are
            // shown.
            if (_views->isShown()) _views->cull(node, nv);
            else traverse(node, nv);
        }

    private:
        // The scene keeps the views through this callback.
        osg::ref_ptr<SideBySide> _views;
    };
}

SideBySide::SideBySide(osg::Group* loaded, osg::Group* overlayFrame, osg::Camera* camera):
    _camera(camera),
    _whole(new osg::Viewport),
    _shown(false)
{
    // One file's root is the loaded root itself: one model, no views.
    for (osg::Group* root : findModelRoots(loaded)) _models.push_back(root);
    _wholeState = new osg::StateSet;
    _wholeState->setAttribute(_whole.get());
    _wholeState->setDataVariance(osg::Object::DYNAMIC);
    for (unsigned int i = 0; i < _models.size() && i < MAX_VIEWS; ++i)
    {
        _viewports.push_back(new osg::Viewport);
        _viewStates.push_back(new osg::StateSet);
        _viewStates.back()->setAttribute(_viewports.back().get());
        _viewStates.back()->setDataVariance(osg::Object::DYNAMIC);
    }
    if (!overlayFrame || !canShow()) return;

    // Each name at the top left of its view, in the overlay's 1280 by 1024
    // units, under a title's line; each in its own proportions, no wider
    // than its view. They name the files: the line of the files' names at
    // the right hides while they show.
    bool title = false;
    for (unsigned int i = 0; i < overlayFrame->getNumChildren(); ++i)
    {
        osg::Node* child = overlayFrame->getChild(i);
        if (child->getName() == TITLE_LINE_NAME) title = true;
        if (child->getName() == FILE_NAMES_LINE_NAME) _fileNames = child;
    }
    _labels = new osg::Group;
    _labels->setName(VIEW_NAMES_NAME);
    _labels->setNodeMask(0);
    osg::ref_ptr<osgText::Font> font = osgText::readRefFontFile("fonts/arial.ttf");
    for (unsigned int i = 0; i < _models.size(); ++i)
    {
        const std::string name = _models[i]->getName().empty() ? "(unnamed)"
                                                               : osgDB::getSimpleFileName(_models[i]->getName());
        const float x = CAPTION_LEFT + 1280.0f * i / _models.size();
        osgText::Text* text = createCaptionText(font.get(), name);
        text->setPosition(osg::Vec3(x, getViewNamesTop(title), 0.0f));
        text->setAlignment(osgText::Text::LEFT_TOP);
        fitTextWidth(text, 1280.0f / _models.size() - 2.0f * CAPTION_LEFT);
        osg::ref_ptr<osg::Geode> label = new osg::Geode;
        label->addDrawable(text);
        keepOwnProportions(label.get(), x);
        _labels->addChild(label.get());
    }
    overlayFrame->addChild(_labels.get());
}

bool SideBySide::setShown(bool shown)
{
    if (shown && !canShow()) return false;
    _shown = shown;
    osg::ref_ptr<osg::Camera> camera;
    if (_camera.lock(camera))
        camera->setUserValue(SIDE_BY_SIDE_VIEWS, shown ? static_cast<unsigned int>(_viewports.size()) : 1u);
    if (_labels.valid()) _labels->setNodeMask(shown ? ~0u : 0u);
    osg::ref_ptr<osg::Node> fileNames;
    if (_fileNames.lock(fileNames)) fileNames->setNodeMask(shown ? 0u : ~0u);
    return true;
}

std::string SideBySide::describeRefusal(const std::string& what) const
{
    if (canShow()) return std::string();
    return what + " needs " + std::to_string(MIN_VIEWS) + " to " + std::to_string(MAX_VIEWS) +
           " files, one view each; " + std::to_string(_models.size()) + (_models.size() == 1 ? " is loaded" : " are loaded");
}

void SideBySide::cull(osg::Node* loaded, osg::NodeVisitor* nv)
{
    osgUtil::CullVisitor* cv = dynamic_cast<osgUtil::CullVisitor*>(nv);
    osg::Group* group = loaded->asGroup();
    const osg::Viewport* window = cv ? cv->getViewport() : 0;
    if (!window || !group || !cv->getProjectionMatrix())
    {
        nv->traverse(*loaded);
        return;
    }
    const unsigned int n = static_cast<unsigned int>(_viewports.size());
    if (_whole->x() != window->x() || _whole->y() != window->y() || _whole->width() != window->width() ||
        _whole->height() != window->height())
    {
        _whole->setViewport(window->x(), window->y(), window->width(), window->height());
        for (unsigned int i = 0; i < n; ++i)
            _viewports[i]->setViewport(window->x() + window->width() * i / n, window->y(), window->width() / n,
                                       window->height());
    }
    // A view a row's share of the window wide, as high: the window's
    // picture, whole, at that share of its size, so that every view shows
    // all of what the single view does.
    const osg::Matrix projection = *cv->getProjectionMatrix() * osg::Matrix::scale(1.0, 1.0 / n, 1.0);
    for (unsigned int c = 0; c < group->getNumChildren(); ++c)
    {
        osg::Node* child = group->getChild(c);
        // The overlay once over the whole window; a model in its view; what
        // else is in the scene (markers on the ground) in every view.
        if (dynamic_cast<osg::Projection*>(child))
        {
            cv->pushStateSet(_wholeState.get());
            child->accept(*cv);
            cv->popStateSet();
            continue;
        }
        unsigned int model = 0;
        while (model < n && _models[model] != child) ++model;
        for (unsigned int view = 0; view < n; ++view)
        {
            if (model < n && view != model) continue;
            cv->pushStateSet(_viewStates[view].get());
            cv->pushProjectionMatrix(new osg::RefMatrix(projection));
            // What belongs to one model (a run's probe pin) keeps to its view.
            cv->setUserValue(SIDE_BY_SIDE_VIEW, view);
            child->accept(*cv);
            cv->setUserValue(SIDE_BY_SIDE_VIEW, NO_SIDE_BY_SIDE_VIEW);
            cv->popProjectionMatrix();
            cv->popStateSet();
        }
    }
}

SideBySideKeyHandler::SideBySideKeyHandler(SideBySide* views, const std::string& app):
    _views(views), _app(app)
{
}

bool SideBySideKeyHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&)
{
    if (ea.getEventType() != osgGA::GUIEventAdapter::KEYDOWN || ea.getKey() != KEY) return false;
    if (!_views->setShown(!_views->isShown()))
        std::cout << _app << ": " << _views->describeRefusal("the v key") << std::endl;
    // The key counts as handled even when the views were refused.
    return true;
}

void SideBySideKeyHandler::getUsage(osg::ApplicationUsage& usage) const
{
    KEYS.addTo(usage);
}

const KeyUsage SideBySideKeyHandler::KEYS({
    {std::string(1, KEY), "Files side by side, one view each (2 to 4), or in one place"},
});

SideBySide* installSideBySide(osgViewer::Viewer& viewer, osg::Group* loaded, osg::Group* overlayFrame, bool shown,
                              const std::string& app)
{
    if (!loaded || findModelRoots(loaded).empty()) return 0;
    osg::ref_ptr<SideBySide> views = new SideBySide(loaded, overlayFrame, viewer.getCamera());
    if (shown) views->setShown(true);
    // Last in the chain: it traverses the children itself.
    loaded->addCullCallback(new SideBySideCull(views.get()));
    viewer.getEventHandlers().push_front(new SideBySideKeyHandler(views.get(), app));
    // release drops this function's reference without deleting. The callback and the key handler
    // keep the object alive, so the caller gets a plain pointer it does not own.
    return views.release();
}
