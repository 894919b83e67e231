#include "TimeSlider.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"
#include "ModelTime.h"
#include "OverlayLayout.h"
#include "OverlayProportions.h"
#include "OverlayText.h"

#include <osg/Array>
#include <osg/Geometry>
#include <osg/NodeCallback>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgText/Text>

#include <algorithm>
#include <cmath>

namespace
{
    const float TRACK_HALF_HEIGHT = 1.5f, MARKER_HALF_WIDTH = 4.0f, MARKER_HALF_HEIGHT = 6.0f;
    const float LABEL_SIZE = 12.0f, LABEL_GAP = 8.0f;
    // Between an end of the track and the window's edge, less a margin: a
    // date and time is written smaller to fit.
    const float LABEL_WIDTH = SLIDER_LEFT - LABEL_GAP - 4.0f;
    // The part of the frame a click takes: the strip below the caption,
    // the track's length and a little more.
    const float HIT_MARGIN = 10.0f, HIT_BOTTOM = 0.0f, HIT_TOP = 15.0f;
    // The slider's children: the track, the first step's time, the last's.
    const unsigned int END_LABEL_CHILD = 2;

    float markerX(unsigned int step, unsigned int numSteps)
    {
        // One step or none leaves no span to divide, and numSteps - 1 would be 0 or wrap round.
        // Otherwise the ends are exact: step 25 of 101 gives 120 + 1040 * 25 / 100 = 380.
        if (numSteps <= 1) return SLIDER_LEFT;
        return SLIDER_LEFT + (SLIDER_RIGHT - SLIDER_LEFT) * static_cast<float>(step) / (numSteps - 1);
    }

    // Writes four vertices anticlockwise from the lower left, as GL_QUADS joins them. The array
    // must already hold first + 4 entries, since nothing here makes it grow.
    void setQuad(osg::Vec3Array& vertices, unsigned int first, float left, float right, float bottom, float top)
    {
        vertices[first + 0].set(left, bottom, 0.0f);
        vertices[first + 1].set(right, bottom, 0.0f);
        vertices[first + 2].set(right, top, 0.0f);
        vertices[first + 3].set(left, top, 0.0f);
    }

    // Needs the eight-entry Vec3Array to be set on the geometry already, because the cast is
    // unchecked and vertices 4 to 7 are overwritten in place.
    void placeMarker(osg::Geometry& geometry, unsigned int step, unsigned int numSteps)
    {
        osg::Vec3Array* vertices = static_cast<osg::Vec3Array*>(geometry.getVertexArray());
        const float x = markerX(step, numSteps);
        setQuad(*vertices, 4, x - MARKER_HALF_WIDTH, x + MARKER_HALF_WIDTH, SLIDER_Y - MARKER_HALF_HEIGHT,
                SLIDER_Y + MARKER_HALF_HEIGHT);
        // Without these two calls the buffer object would keep the old vertices and the cached
        // bound the marker's old place.
        vertices->dirty();
        geometry.dirtyBound();
    }

    // The time of a step as the status line shows it; its number without
    // times.
    std::string stepLabel(const ModelReading& reading, unsigned int step)
    {
        if (reading.getSequences().empty()) return std::string();
        const osg::Sequence* sequence = reading.getSequences().front();
        const osg::DoubleArray* times = getStepTimes(sequence);
        if (!times || step >= times->size()) return "step " + std::to_string(step + 1);
        return formatModelTime((*times)[step], getTimeUnits(sequence));
    }

    // A time beside an end of the track, in its own proportions about the
    // end nearest the track.
    osg::Geode* createLabel(osgText::Font* font, const std::string& label, float x,
                            osgText::Text::AlignmentType alignment)
    {
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        osgText::Text* text = createOverlayLabel(font, label, osg::Vec3(x, SLIDER_Y, 0.0f), LABEL_SIZE, alignment);
        fitTextWidth(text, LABEL_WIDTH);
        geode->addDrawable(text);
        keepOwnProportions(geode.get(), x);
        return geode.release();
    }

    // The marker at the step shown, and the label at the track's end at the
    // last step: a followed run's steps come while it is shown.
    class SliderUpdate : public osg::NodeCallback
    {
    public:
        SliderUpdate(osgText::Font* font, ModelReading* reading, osg::Geometry* geometry):
            _font(font), _reading(reading), _geometry(geometry), _step(0), _numSteps(0) {}

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            const unsigned int step = _reading->getStep(), numSteps = _reading->getNumSteps();
            if (step != _step || numSteps != _numSteps)
            {
                placeMarker(*_geometry, step, numSteps);
                _step = step;
                _numSteps = numSteps;
            }
            // The last step's time may be written after the step.
            const std::string end = numSteps > 1 ? stepLabel(*_reading, numSteps - 1) : std::string();
            osg::Group* slider = node->asGroup();
            if (slider && end != _end)
            {
                _end = end;
                if (slider->getNumChildren() > END_LABEL_CHILD) slider->removeChildren(END_LABEL_CHILD, 1);
                if (!end.empty())
                    slider->addChild(createLabel(_font.get(), end, SLIDER_RIGHT + LABEL_GAP, osgText::Text::LEFT_CENTER));
            }
            traverse(node, nv);
        }

    private:
        osg::ref_ptr<osgText::Font> _font;
        osg::ref_ptr<ModelReading> _reading;
        osg::Geometry* _geometry;   // the track's
        unsigned int _step, _numSteps;
        std::string _end;
    };
}

osg::Group* createTimeSlider(osgText::Font* font, ModelReading* reading)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setDataVariance(osg::Object::DYNAMIC);
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(8);
    setQuad(*vertices, 0, SLIDER_LEFT, SLIDER_RIGHT, SLIDER_Y - TRACK_HALF_HEIGHT, SLIDER_Y + TRACK_HALF_HEIGHT);
    geometry->setVertexArray(vertices.get());
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    for (int i = 0; i < 4; ++i) colours->push_back(osg::Vec4(0.35f, 0.35f, 0.35f, 1.0f));   // the track
    for (int i = 0; i < 4; ++i) colours->push_back(osg::Vec4(0.9f, 0.45f, 0.0f, 1.0f));     // the marker
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 8));
    placeMarker(*geometry, reading->getStep(), reading->getNumSteps());

    // The track stretches with the window; the times keep their shape.
    osg::ref_ptr<osg::Geode> track = new osg::Geode;
    track->addDrawable(geometry.get());
    osg::ref_ptr<osg::Group> slider = new osg::Group;
    slider->setName("time slider");
    slider->addChild(track.get());
    slider->addChild(
        createLabel(font, stepLabel(*reading, 0), SLIDER_LEFT - LABEL_GAP, osgText::Text::RIGHT_CENTER));
    // The end's label, with the marker, from the first update on.
    osg::ref_ptr<SliderUpdate> update = new SliderUpdate(font, reading, geometry.get());
    osg::NodeVisitor visitor;
    (*update)(slider.get(), &visitor);
    slider->setUpdateCallback(update.get());
    return slider.release();
}

bool getSliderStep(float x, float y, unsigned int numSteps, unsigned int* step)
{
    // Zero steps are refused here, before numSteps - 1 is formed below. The area taken runs from x
    // 110 to 1170, and *step is left alone outside it.
    if (numSteps == 0 || y < HIT_BOTTOM || y > HIT_TOP || x < SLIDER_LEFT - HIT_MARGIN || x > SLIDER_RIGHT + HIT_MARGIN)
        return false;
    // Clamping gives a click in the margin the end step. With 5 steps, x 400 gives a share of 280
    // / 1040 = 0.269, times 4 is 1.08, which rounds to step 1.
    const float share = std::min(1.0f, std::max(0.0f, (x - SLIDER_LEFT) / (SLIDER_RIGHT - SLIDER_LEFT)));
    *step = static_cast<unsigned int>(std::lround(share * (numSteps - 1)));
    return true;
}

TimeSliderHandler::TimeSliderHandler(ModelReading* reading):
    _reading(reading),
    _dragging(false)
{
}

bool TimeSliderHandler::handle(const osgGA::GUIEventAdapter& ea, osgGA::GUIActionAdapter&)
{
    typedef osgGA::GUIEventAdapter Event;
    const Event::EventType type = ea.getEventType();
    if (type != Event::PUSH && type != Event::DRAG && type != Event::RELEASE) return false;
    // The release that ends a drag on the track is taken along with it; any other release is left
    // to the other handlers.
    if (type == Event::RELEASE)
    {
        const bool wasDragging = _dragging;
        _dragging = false;
        return wasDragging;
    }
    if (type == Event::PUSH && ea.getButton() != Event::LEFT_MOUSE_BUTTON) return false;
    // A drag counts only if its press was on the track, so turning the camera across the strip
    // does not change the step.
    if (type == Event::DRAG && !_dragging) return false;

    // The frame spans the window whatever its size.
    const float x = 0.5f * (ea.getXnormalized() + 1.0f) * 1280.0f;
    // Normalized coordinates run from -1 to 1 with y up, like the frame, so the window's centre
    // becomes 640, 512.
    const float y = 0.5f * (ea.getYnormalized() + 1.0f) * 1024.0f;
    unsigned int step = 0;
    const unsigned int numSteps = _reading->getNumSteps();
    if (type == Event::DRAG)
    {
        // Past the ends or above the track while dragging: the nearest step.
        getSliderStep(std::min(SLIDER_RIGHT, std::max(SLIDER_LEFT, x)), SLIDER_Y, numSteps, &step);
    }
    else if (!getSliderStep(x, y, numSteps, &step))
        return false;
    _dragging = true;
    // Drag events that stay within one step make no further calls, but a press on the step already
    // shown still goes through while the reading is playing.
    if (step != _reading->getStep() || !_reading->isPaused()) _reading->showStep(step);
    return true;
}

void TimeSliderHandler::getUsage(osg::ApplicationUsage& usage) const
{
    KEYS.addTo(usage);
}

const KeyUsage TimeSliderHandler::KEYS({
    {"Slider", "Click or drag the time slider at the bottom to show a step (pauses first)"},
});
