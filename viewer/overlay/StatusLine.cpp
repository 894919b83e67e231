/*
 * Writes the overlay's lines about playback: a status line from the ModelReading or, while a map
 * is shown, from the MapView, and a block of lines when there are several models. createStatusLine
 * builds the two texts and hangs a StatusUpdate on their geode. In each update traversal that
 * callback composes both strings again with the same functions, and sets a text anew only when its
 * string has changed. An empty string means there is nothing to say.
 */
#include "StatusLine.h"
#include "KRMSceneLayout.h"
#include "SceneReader.h"
#include "CaptionOverlay.h"
#include "ModelTime.h"
#include "OverlayLayout.h"
#include "OverlayProportions.h"
#include "OverlayText.h"
#include "VerticalScale.h"

#include <osg/Array>
#include <osg/NodeCallback>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgDB/FileNameUtils>
#include <osgText/Text>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
    // Left of the scale bar's longest bar and its label, at 5:4, the
    // narrowest the lines get from 4:3 on: a longer line (a live run's, with
    // dates) is drawn in smaller letters.
    const float LINES_WIDTH = 1010.0f, LINES_SIZE = 20.0f;

    // A long line may have left the letters small, so the full size comes back before the new text
    // is fitted; otherwise a short line after a long one would start from the small letters.
    void setLines(osgText::Text* text, const std::string& lines)
    {
        if (text->getCharacterHeight() != LINES_SIZE) text->setCharacterSize(LINES_SIZE, 1.0f);
        setOverlayText(text, lines);
        fitTextWidth(text, LINES_WIDTH);
    }

    class StatusUpdate : public osg::NodeCallback
    {
    public:
        StatusUpdate(ModelReading* reading, MapView* maps, osgText::Text* text, osgText::Text* files):
            _reading(reading), _maps(maps), _text(text), _files(files),
            _shown(getStatusText(*reading, maps)), _shownFiles(getFileLinesText(*reading))
        {
        }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            // A text rebuilds its glyphs when set: only on a change.
            std::string status = getStatusText(*_reading, _maps.get());
            if (status != _shown)
            {
                setLines(_text, status);
                _shown = status;
            }
            std::string files = getFileLinesText(*_reading);
            if (files != _shownFiles)
            {
                setLines(_files, files);
                _shownFiles = files;
            }
            // Goes on to a nested callback or the children, which are not visited without this
            // call.
            traverse(node, nv);
        }

    private:
        osg::ref_ptr<ModelReading> _reading;
        osg::ref_ptr<MapView> _maps;
        // Plain pointers, good only while the geode that holds this callback keeps both texts as
        // its drawables.
        osgText::Text* _text;   // the geode's
        osgText::Text* _files;
        std::string _shown;
        std::string _shownFiles;
    };

    const unsigned int MAX_FILE_LINES = 4;

    // "step 37 / 100   t = 00:15:00" for the step the sequence shows, the
    // time when it carries one.
    void writeStep(std::ostream& line, osg::Sequence* sequence)
    {
        const osg::DoubleArray* times = getStepTimes(sequence);
        int value = sequence->getValue();
        // A sequence that has not started has a negative value; it is written as its first step,
        // "step 1".
        unsigned int step = value < 0 ? 0 : static_cast<unsigned int>(value);
        const std::string units = getTimeUnits(sequence);
        line << "step " << step + 1 << " / " << sequence->getNumChildren();
        if (times && step < times->size()) line << "   t = " << formatModelTime((*times)[step], units);
    }

    // Empty at a factor of 1 or without a vertical scale, so callers can append it without asking;
    // it brings its own leading spaces.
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
    const osg::DoubleArray* times = getStepTimes(sequence);
    unsigned int numSteps = reading.getNumSteps();
    if (!times || numSteps == 0) return std::string();

    unsigned int step = reading.getStep();
    const std::string units = getTimeUnits(sequence);

    std::ostringstream line;
    line << "step " << step + 1 << " / " << numSteps;
    if (step < times->size()) line << "   t = " << formatModelTime((*times)[step], units);
    // The count is of the times written so far, which need not equal numSteps; back() needs the
    // test for an empty array.
    if (reading.isLive() && !times->empty())
        line << "   live: " << times->size() << " steps, newest t = " << formatModelTime(times->back(), units);
    if (reading.isPaused()) line << "   paused";
    if (reading.getSpeedFactor() != 1.0) line << "   speed " << factorText(reading.getSpeedFactor());
    line << heightsText(reading);
    return line.str();
}

std::string getFileLinesText(const ModelReading& reading)
{
    const std::vector<osg::Sequence*>& sequences = reading.getSequences();
    if (sequences.size() < 2) return std::string();
    std::ostringstream lines;
    for (unsigned int i = 0; i < sequences.size() && i < MAX_FILE_LINES; ++i)
    {
        osg::Sequence* sequence = sequences[i];
        // The sequence's first parent carries the file's name; with no parent or an empty name the
        // line says "(unnamed)".
        std::string name = sequence->getNumParents() > 0 ? sequence->getParent(0)->getName() : std::string();
        lines << (i ? "\n" : "") << (name.empty() ? "(unnamed)" : osgDB::getSimpleFileName(name)) << "   ";
        writeStep(lines, sequence);
    }
    if (sequences.size() > MAX_FILE_LINES) lines << "\n+" << sequences.size() - MAX_FILE_LINES << " more";
    return lines.str();
}

// The order of the tests matters: the bed change is answered before readiness is asked, as it
// waits for no steps, and a map the model cannot have before the percentage is written.
std::string getStatusText(const ModelReading& reading, MapView* maps)
{
    if (!maps || maps->getView() == NO_MAP) return getStatusText(reading);
    std::ostringstream line;
    line << MapView::getViewName(maps->getView());
    // The beds are there from the start, and of no step.
    if (getMapKindRow(maps->getView()).drawing == MAP_BED_CHANGE) return line.str() + ", run 2 minus run 1" + heightsText(reading);
    double progress = 0.0;
    if (!maps->isMapReady(&progress))
    {
        // Every step is read and the map is still not ready, so waiting longer will not bring it.
        if (progress >= 1.0) return line.str() + ": the model has none (see the load's messages)";
        // Rounded down, so an unfinished read does not claim 100%: a progress of 0.996 gives 99%.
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
    text->setPosition(osg::Vec3(CAPTION_LEFT, 50.0f, 0.0f));
    // DYNAMIC makes OSG finish drawing the text before the next frame's update may change it;
    // threaded drawing could otherwise read it half rebuilt.
    text->setDataVariance(osg::Object::DYNAMIC);
    fitTextWidth(text.get(), LINES_WIDTH);

    // Above the status line, growing upwards with the files.
    osg::ref_ptr<osgText::Text> files = createCaptionText(font, getFileLinesText(*reading));
    files->setPosition(osg::Vec3(CAPTION_LEFT, 80.0f, 0.0f));
    // The position is the base line of the last row, so more files push the upper rows up and none
    // down onto the status line.
    files->setAlignment(osgText::Text::LEFT_BOTTOM_BASE_LINE);
    files->setDataVariance(osg::Object::DYNAMIC);
    fitTextWidth(files.get(), LINES_WIDTH);

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName("status line");
    keepOwnProportions(geode.get(), CAPTION_LEFT);
    geode->addDrawable(text.get());
    geode->addDrawable(files.get());
    geode->setUpdateCallback(new StatusUpdate(reading, maps, text.get(), files.get()));
    // Comes back with no reference held: the caller must put it in a ref_ptr or under a parent.
    return geode.release();
}
