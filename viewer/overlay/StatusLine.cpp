#include "StatusLine.h"
#include "KRMSceneLayout.h"
#include "CaptionOverlay.h"
#include "ModelTime.h"
#include "OverlayProportions.h"
#include "OverlayText.h"
#include "VerticalScale.h"

#include <osg/Array>
#include <osg/NodeCallback>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgText/Text>

#include <sstream>

namespace
{
    class StatusUpdate : public osg::NodeCallback
    {
    public:
        StatusUpdate(ModelReading* reading, osgText::Text* text, const std::string& shown):
            _reading(reading), _text(text), _shown(shown)
        {
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            std::string status = getStatusText(*_reading);
            // A text rebuilds its glyphs when set: only on a change.
            if (status != _shown)
            {
                setOverlayText(_text, status);
                _shown = status;
            }
            traverse(node, nv);
        }

    private:
        osg::ref_ptr<ModelReading> _reading;
        osgText::Text* _text;   // the geode's
        std::string _shown;
    };

    std::string factorText(double factor)
    {
        std::ostringstream text;
        text << factor << "x";
        return text.str();
    }
}

std::string getStatusText(const ModelReading& reading)
{
    if (reading.getSequences().empty()) return std::string();
    osg::Sequence* sequence = reading.getSequences().front();
    const osg::UserDataContainer* data = sequence->getUserDataContainer();
    const osg::DoubleArray* times = data ? dynamic_cast<const osg::DoubleArray*>(data->getUserObject(KRMScene::TIMES)) : 0;
    unsigned int numSteps = reading.getNumSteps();
    if (!times || numSteps == 0) return std::string();

    unsigned int step = reading.getStep();
    std::string units;
    sequence->getUserValue(KRMScene::TIME_UNITS, units);

    std::ostringstream line;
    line << "step " << step + 1 << " / " << numSteps;
    if (step < times->size()) line << "   t = " << formatModelTime((*times)[step], units);
    if (reading.isPaused()) line << "   paused";
    if (reading.getSpeedFactor() != 1.0) line << "   speed " << factorText(reading.getSpeedFactor());
    if (reading.getVerticalScale() && reading.getVerticalScale()->getFactor() != 1.0)
        line << "   heights x" << reading.getVerticalScale()->getFactor();
    return line.str();
}

osg::Geode* createStatusLine(osgText::Font* font, ModelReading* reading)
{
    const std::string status = getStatusText(*reading);
    osg::ref_ptr<osgText::Text> text = createCaptionText(font, status);
    text->setPosition(osg::Vec3(CAPTION_LEFT, 50.0f, 0.0f));
    text->setDataVariance(osg::Object::DYNAMIC);

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("status line");
    keepOwnProportions(geode.get(), CAPTION_LEFT);
    geode->addDrawable(text.get());
    geode->setUpdateCallback(new StatusUpdate(reading, text.get(), status));
    return geode.release();
}
