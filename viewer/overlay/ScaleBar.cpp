/*
 * Draws a scale bar and a north arrow that follow the camera. createScaleBar builds the pieces
 * once under a switch and hangs a ScaleBarUpdate on it, which on each update traversal measures
 * the view, resizes the bar and turns the arrow. The reading functions find that callback again
 * through the switch, so they report what the last update measured, and nothing before the first.
 * The key handler flips only the switch's values, while the callback hides pieces by node mask; a
 * piece is drawn when both allow it.
 */
#include "ScaleBar.h"
#include "KRMSceneLayout.h"
#include "SideBySideViews.h"
#include "OverlayLayout.h"
#include "OverlayProportions.h"
#include "OverlayText.h"
#include "ViewMeasure.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/NodeCallback>
#include <osg/ValueObject>
#include <osgText/Text>

#include <cmath>
#include <sstream>

namespace
{
    // In the overlay's frame; the pieces keep their shape about its right edge.
    const double RIGHT = 1250.0;
    const float BAR_BOTTOM = 40.0f, BAR_TOP = 46.0f, TICK_TOP = 54.0f, TICK_WIDTH = 2.0f, LABEL_BASE = 60.0f;
    // The label over the bar's middle, but never past the edge: a unit
    // spelt out ("metres") makes it wider than a short bar.
    const float LABEL_SIZE = 18.0f, LABEL_WIDTH = 240.0f, LABEL_RIGHT = 1270.0f;
    // The letter circles this point at 46 units, clear of the arrow's tip at 30; pointing right it
    // is centred at 1266, still inside the 1280 wide frame.
    const osg::Vec3 ARROW_CENTRE(1220.0f, 140.0f, 0.0f);
    const float ARROW_HALF_LENGTH = 30.0f, ARROW_HALF_WIDTH = 12.0f, LETTER_DISTANCE = 46.0f;
    const osg::Vec4 INK(0.0f, 0.0f, 0.0f, 1.0f);
    const double PI = 3.14159265358979323846;

    // The draw count is taken from the vertices as they are now, so whoever refills the array
    // later must put in the same number.
    osg::Geometry* createInk(osg::Vec3Array* vertices, GLenum mode)
    {
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setDataVariance(osg::Object::DYNAMIC);
        // The vertices are rewritten as the view changes; a display list would go on drawing the
        // old ones.
        geometry->setUseDisplayList(false);
        geometry->setUseVertexBufferObjects(true);
        geometry->setVertexArray(vertices);
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
        colours->push_back(INK);
        geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
        geometry->addPrimitiveSet(new osg::DrawArrays(mode, 0, vertices->size()));
        return geometry.release();
    }

    osgText::Text* createLabel(osgText::Font* font, float size)
    {
        osg::ref_ptr<osgText::Text> text = new osgText::Text;
        text->setDataVariance(osg::Object::DYNAMIC);
        text->setFont(font);
        text->setColor(INK);
        text->setCharacterSize(size, 1.0f);
        text->setFontResolution(40, 40);
        text->setAlignment(osgText::Text::CENTER_BASE_LINE);
        return text.release();
    }

    // Appends four corners counter-clockwise from the lower left, as GL_QUADS takes them.
    void addQuad(osg::Vec3Array& vertices, float left, float right, float bottom, float top)
    {
        vertices.push_back(osg::Vec3(left, bottom, 0.0f));
        vertices.push_back(osg::Vec3(right, bottom, 0.0f));
        vertices.push_back(osg::Vec3(right, top, 0.0f));
        vertices.push_back(osg::Vec3(left, top, 0.0f));
    }


    // Keeps the pieces in step with the view. It holds them by plain pointers, which is sound only
    // while it hangs on the switch that owns them.
    class ScaleBarUpdate : public osg::NodeCallback
    {
    public:
        // The step to the north is a hundredth of the model's radius, 50 for a radius of 5000, so
        // it suits models of any size. The floor keeps it above zero for a single point; empty
        // bounds give the origin and a step of 1.
        ScaleBarUpdate(osgViewer::View* view, const osg::BoundingBox& bounds, const std::string& units, osg::Geode* bar,
                       osg::Geometry* barShape, osgText::Text* label, osg::Group* arrow, osg::MatrixTransform* arrowTurn,
                       osgText::Text* letter):
            _view(view), _units(units), _centre(bounds.valid() ? osg::Vec3d(bounds.center()) : osg::Vec3d()),
            _step(bounds.valid() ? 0.01 * std::max(1e-6, static_cast<double>(bounds.radius())) : 1.0),
            _bar(bar), _barShape(barShape), _label(label), _arrow(arrow), _arrowTurn(arrowTurn), _letter(letter),
            _length(0.0), _northAngle(0.0), _valid(false)
        {
        }

        // The bar is measured before the children are traversed, and the traversal has to be
        // passed on or callbacks below the switch would not run.
        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            // A viewer often lives on the stack, unreferenced: no lock, and
            // the update traversal is on the viewer's thread.
            if (osgViewer::View* view = _view.get()) measure(*view);
            traverse(node, nv);
        }

        // Both outputs are written even when the result is false; they then hold the last valid
        // reading, or zeros.
        bool getReading(double* length, double* northAngle) const
        {
            *length = _length;
            *northAngle = _northAngle;
            return _valid;
        }

        const std::string& getLabel() const { return _shownLabel; }

    private:
        void measure(osgViewer::View& view)
        {
            osg::Camera* camera = view.getCamera();
            const osg::Viewport* viewport = camera ? camera->getViewport() : 0;
            ViewFrame frame;
            double unitsPerPixel = 0.0;
            if (viewport)
            {
                // The manipulator moves the camera after this traversal.
                osgGA::CameraManipulator* manipulator = view.getCameraManipulator();
                // The manipulator's inverse matrix is the view matrix about to be set; the
                // camera's own would leave the bar and arrow a frame behind.
                frame.view = manipulator ? manipulator->getInverseMatrix() : camera->getViewMatrix();
                frame.projection = camera->getProjectionMatrix();
                frame.width = viewport->width();
                frame.height = viewport->height();
            }
            // The scale is taken at the model's centre; in a perspective view, nearer and farther
            // parts have another.
            const bool measured = viewport && getUnitsPerPixel(frame, _centre, &unitsPerPixel);
            // Views side by side draw the picture smaller.
            unitsPerPixel *= getSideBySideViews(camera);
            // The pieces' units are square: each is 1/1024 of the height.
            const double pixelsPerUnit = frame.height / 1024.0;
            // The longest bar allowed, turned into model units and then rounded. In a window 512
            // pixels high a frame unit is 0.5 pixels; at 4 model units per pixel it spans 2 model
            // units.
            const double length = measured ? getRoundLength(SCALE_BAR_LONGEST * pixelsPerUnit * unitsPerPixel) : 0.0;
            _valid = length > 0.0;
            // The pieces are masked, not the switch: a switch with a zero mask would be skipped by
            // the update traversal, and this callback could never show them again.
            _bar->setNodeMask(_valid ? ~0u : 0u);
            _arrow->setNodeMask(_valid ? ~0u : 0u);
            if (!_valid) return;

            // Both are compared because a small zoom can keep the round length and still change
            // the bar's width. While neither changes, the label is not laid out again.
            if (length != _length || unitsPerPixel != _unitsPerPixel)
            {
                _length = length;
                _unitsPerPixel = unitsPerPixel;
                // Model units to pixels to frame units: 500 / 4 / 0.5 makes a bar 250 units wide.
                showBar(static_cast<float>(length / unitsPerPixel / pixelsPerUnit));
            }
            osg::Vec2d north = getNorthOnScreen(frame, _centre, _step);
            // Degrees clockwise from up: north towards the right of the screen, (1, 0), reads 90.
            _northAngle = std::atan2(north.x(), north.y()) * 180.0 / PI;
            // A positive turn about z is counter-clockwise, hence the negated x. The rotation
            // comes first in the product, so the arrow turns about its own centre before it is
            // moved into place.
            _arrowTurn->setMatrix(osg::Matrixd::rotate(std::atan2(-north.x(), north.y()), 0.0, 0.0, 1.0) *
                                  osg::Matrixd::translate(ARROW_CENTRE));
            // The letter is moved round the arrow but not turned, so it stays upright.
            _letter->setPosition(ARROW_CENTRE + osg::Vec3(north.x(), north.y(), 0.0) * LETTER_DISTANCE);
        }

        // The right end is fixed and the bar grows to the left.
        void showBar(float units)
        {
            const float right = static_cast<float>(RIGHT), left = right - units;
            osg::Vec3Array* vertices = static_cast<osg::Vec3Array*>(_barShape->getVertexArray());
            // Three quads go back in, the 12 vertices createInk counted when the bar was made.
            vertices->clear();
            addQuad(*vertices, left, right, BAR_BOTTOM, BAR_TOP);
            addQuad(*vertices, left, left + TICK_WIDTH, BAR_BOTTOM, TICK_TOP);
            addQuad(*vertices, right - TICK_WIDTH, right, BAR_BOTTOM, TICK_TOP);
            // The vertex buffer is uploaded again only after dirty(), and the bounds used for
            // culling are worked out again only after dirtyBound().
            vertices->dirty();
            _barShape->dirtyBound();
            _label->setPosition(osg::Vec3(0.5f * (left + right), LABEL_BASE, 0.0f));
            // fitTextWidth only shrinks, so the full size is restored first; otherwise a label
            // once narrowed would stay small.
            _label->setCharacterSize(LABEL_SIZE, 1.0f);
            _shownLabel = getScaleBarLabel(_length, _units);
            setOverlayText(_label, _shownLabel);
            fitTextWidth(_label, LABEL_WIDTH);
            // Measured after the fitting, as that changes the width. For a bar from 1210 to 1250 a
            // label 100 wide centred at 1230 ends at 1280, 10 past the limit, and is moved to
            // 1220.
            const osg::BoundingBox& box = _label->getBoundingBox();
            if (box.valid() && box.xMax() > LABEL_RIGHT)
                _label->setPosition(osg::Vec3(0.5f * (left + right) - (box.xMax() - LABEL_RIGHT), LABEL_BASE, 0.0f));
        }

        // Becomes null when the view is destroyed; the pieces and the reading then stay as they
        // were.
        osg::observer_ptr<osgViewer::View> _view;
        std::string _units, _shownLabel;
        osg::Vec3d _centre;
        double _step;
        osg::Geode* _bar;   // the switch's, as all of these
        osg::Geometry* _barShape;
        osgText::Text* _label;
        osg::Group* _arrow;
        osg::MatrixTransform* _arrowTurn;
        osgText::Text* _letter;
        // The length and scale last shown. Starting at zero, they differ from the first valid
        // measurement, so the bar is drawn then.
        double _length, _unitsPerPixel = 0.0, _northAngle;
        bool _valid;
    };
}

osg::Switch* createScaleBar(osgText::Font* font, osgViewer::View* view, const osg::BoundingBox& modelBounds,
                            bool shown, const std::string& units)
{
    osg::ref_ptr<osg::Geode> bar = new osg::Geode;
    bar->setName("bar");
    osg::ref_ptr<osg::Vec3Array> barVertices = new osg::Vec3Array;
    // Three quads without area, which fix the draw count at 12 until the first update gives them
    // their size.
    addQuad(*barVertices, 0.0f, 0.0f, 0.0f, 0.0f);
    addQuad(*barVertices, 0.0f, 0.0f, 0.0f, 0.0f);
    addQuad(*barVertices, 0.0f, 0.0f, 0.0f, 0.0f);
    osg::ref_ptr<osg::Geometry> barShape = createInk(barVertices.get(), GL_QUADS);
    bar->addDrawable(barShape.get());
    osg::ref_ptr<osgText::Text> label = createLabel(font, LABEL_SIZE);
    bar->addDrawable(label.get());

    // Pointing up before it is turned, about its centre.
    osg::ref_ptr<osg::Vec3Array> arrowVertices = new osg::Vec3Array;
    // The notch lies at -15, above the tail corners at -30, which gives the arrow its cut-in base.
    const osg::Vec3 tip(0.0f, ARROW_HALF_LENGTH, 0.0f), notch(0.0f, -0.5f * ARROW_HALF_LENGTH, 0.0f);
    const osg::Vec3 left(-ARROW_HALF_WIDTH, -ARROW_HALF_LENGTH, 0.0f), right(ARROW_HALF_WIDTH, -ARROW_HALF_LENGTH, 0.0f);
    // The outline is concave, so it is split along the line from tip to notch into two triangles.
    for (const osg::Vec3& corner : {tip, left, notch, tip, notch, right}) arrowVertices->push_back(corner);
    osg::ref_ptr<osg::Geode> arrowShape = new osg::Geode;
    arrowShape->addDrawable(createInk(arrowVertices.get(), GL_TRIANGLES));
    osg::ref_ptr<osg::MatrixTransform> arrowTurn = new osg::MatrixTransform(osg::Matrixd::translate(ARROW_CENTRE));
    arrowTurn->setDataVariance(osg::Object::DYNAMIC);
    arrowTurn->addChild(arrowShape.get());
    osg::ref_ptr<osg::Geode> letterHolder = new osg::Geode;
    osg::ref_ptr<osgText::Text> letter = createLabel(font, 20.0f);
    // Centred both ways, so that the letter's middle keeps its distance from the arrow at every
    // angle.
    letter->setAlignment(osgText::Text::CENTER_CENTER);
    letter->setPosition(ARROW_CENTRE + osg::Vec3(0.0f, LETTER_DISTANCE, 0.0f));
    setOverlayText(letter.get(), "N");
    letterHolder->addDrawable(letter.get());
    osg::ref_ptr<osg::Group> arrow = new osg::Group;
    arrow->setName("north arrow");
    arrow->addChild(arrowTurn.get());
    arrow->addChild(letterHolder.get());

    osg::ref_ptr<osg::Switch> scaleBar = new osg::Switch;
    scaleBar->setName("scale bar");
    scaleBar->addChild(bar.get(), shown);
    scaleBar->addChild(arrow.get(), shown);
    keepOwnProportions(scaleBar.get(), RIGHT);
    scaleBar->setUpdateCallback(new ScaleBarUpdate(view, modelBounds, units, bar.get(), barShape.get(), label.get(),
                                                   arrow.get(), arrowTurn.get(), letter.get()));
    return scaleBar.release();
}

// A null switch, or one whose update callback is of another type, gives false and leaves both
// outputs untouched.
bool getScaleBarReading(osg::Switch* scaleBar, double* length, double* northAngle)
{
    const ScaleBarUpdate* update = scaleBar ? dynamic_cast<const ScaleBarUpdate*>(scaleBar->getUpdateCallback()) : 0;
    return update && update->getReading(length, northAngle);
}

// Only the first model is asked; without a model, or with the value absent or empty, the answer is
// "m".
std::string getCoordinateUnits(const std::vector<osg::Group*>& modelRoots)
{
    std::string units;
    if (!modelRoots.empty() && modelRoots.front()) modelRoots.front()->getUserValue(KRMScene::COORDINATE_UNITS, units);
    return units.empty() ? std::string("m") : units;
}

// The stream's default format drops trailing zeros: 200 with "m" gives "200 m", 0.5 gives "0.5 m".
// Empty units leave the bare number.
std::string getScaleBarLabel(double length, const std::string& units)
{
    std::ostringstream text;
    text << length;
    if (!units.empty()) text << ' ' << units;
    return text.str();
}

// Empty until a first bar has been shown; afterwards the last label, even while the bar is hidden.
std::string getScaleBarText(osg::Switch* scaleBar)
{
    const ScaleBarUpdate* update = scaleBar ? dynamic_cast<const ScaleBarUpdate*>(scaleBar->getUpdateCallback()) : 0;
    return update ? update->getLabel() : std::string();
}

// The first child's value decides for both, so bar and arrow change together. The key is left to
// other handlers when the switch is gone or has no children.
bool ScaleBarKeyHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&)
{
    if (ea.getEventType() != osgGA::GUIEventAdapter::KEYDOWN || ea.getKey() != 'n') return false;
    osg::ref_ptr<osg::Switch> scaleBar;
    if (!_scaleBar.lock(scaleBar) || scaleBar->getNumChildren() == 0) return false;
    if (scaleBar->getValue(0)) scaleBar->setAllChildrenOff();
    else scaleBar->setAllChildrenOn();
    return true;
}

void ScaleBarKeyHandler::getUsage(osg::ApplicationUsage& usage) const
{
    KEYS.addTo(usage);
}

// These entries only describe the key; handle() tests for it on its own, so a new key has to be
// changed in both places.
const KeyUsage ScaleBarKeyHandler::KEYS({
    {"n", "Scale bar and north arrow on and off"},
});
