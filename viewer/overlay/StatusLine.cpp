#include "StatusLine.h"
#include "KRMSceneLayout.h"
#include "CaptionOverlay.h"
#include "ModelTime.h"
#include "OverlayText.h"
#include "VerticalScale.h"

#include <osg/Array>
#include <osg/NodeCallback>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgText/Text>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
    class StatusUpdate : public osg::NodeCallback
    {
    public:
        StatusUpdate(ModelReading* reading, MapView* maps, osgText::Text* text, const std::string& shown):
            _reading(reading), _maps(maps), _text(text), _shown(shown)
        {
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            std::string status = getStatusText(*_reading, _maps.get());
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
        osg::ref_ptr<MapView> _maps;
        osgText::Text* _text;   // the geode's
        std::string _shown;
    };

    std::string heightsText(const ModelReading& reading)
    {
        if (!reading.getVerticalScale() || reading.getVerticalScale()->getFactor() == 1.0) return std::string();
        std::ostringstream text;
        text << "   heights x" << reading.getVerticalScale()->getFactor();
        return text.str();
    }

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
    line << heightsText(reading);
    return line.str();
}

std::string getStatusText(const ModelReading& reading, MapView* maps)
{
    if (!maps || maps->getView() == MapView::ANIMATION) return getStatusText(reading);
    std::ostringstream line;
    line << MapView::getViewName(maps->getView());
    double progress = 0.0;
    if (!maps->isMapReady(&progress))
    {
        if (progress >= 1.0) return line.str() + ": the model has none (see the load's messages)";
        line << ": not ready yet, " << static_cast<int>(std::floor(100.0 * std::max(0.0, std::min(1.0, progress))))
             << "% of the steps read";
        return line.str();
    }
    const unsigned int numSteps = reading.getNumSteps();
    line << " of " << numSteps << (numSteps == 1 ? " step" : " steps") << heightsText(reading);
    return line.str();
}

osg::Geode* createStatusLine(osgText::Font* font, ModelReading* reading, MapView* maps)
{
    const std::string status = getStatusText(*reading, maps);
    osg::ref_ptr<osgText::Text> text = createCaptionText(font, status);
    text->setPosition(osg::Vec3(20.0f, 50.0f, 0.0f));
    text->setDataVariance(osg::Object::DYNAMIC);

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("status line");
    geode->addDrawable(text.get());
    geode->setUpdateCallback(new StatusUpdate(reading, maps, text.get(), status));
    return geode.release();
}
