// The sections shown: each line cut in every run whose mesh it touches
// (through viewer/scene/SceneReader), at most MAX_SECTIONS, with the highest
// water over the whole run along it from the run's maps once they are there.
// The panel and the line on the terrain follow its revision.
#ifndef KRM_SECTION_SET_H
#define KRM_SECTION_SET_H 1

#include "SceneReader.h"
#include "SectionLines.h"

#include <osg/Group>
#include <osg/Referenced>
#include <osg/Vec3d>
#include <osg/Vec4>

#include <string>
#include <vector>

class SectionSet : public osg::Referenced
{
public:
    explicit SectionSet(const std::vector<osg::Group*>& modelRoots);

    const std::vector<osg::Group*>& getModelRoots() const { return _modelRoots; }

    // Cuts the line in every run and keeps it; false with the reason, in a
    // sentence that names the section, when it misses every mesh, the set
    // is full or a scene cannot answer.
    bool add(const SectionLine& line, std::string* error);
    void removeLast();

    unsigned int getNumSections() const { return static_cast<unsigned int>(_sections.size()); }
    const SectionLine& getLine(unsigned int i) const { return _sections[i].line; }
    // Its name, else "section N".
    std::string getLabel(unsigned int i) const;
    // The runs that the section touches, in file order.
    unsigned int getNumRuns(unsigned int i) const { return static_cast<unsigned int>(_sections[i].runs.size()); }
    const SectionSeries& getRun(unsigned int i, unsigned int r) const { return _sections[i].runs[r]; }
    unsigned int getRunModel(unsigned int i, unsigned int r) const { return _sections[i].models[r]; }
    bool isNamingRuns() const { return _modelRoots.size() > 1; }

    // The highest water level over the run at each point (NaN where never
    // wet or outside), from the run's whole-run maps; false while the
    // scene has none.
    bool getMaxLevels(unsigned int i, unsigned int r, std::vector<double>* levels) const;

    // The line being drawn in the window: its points so far, in the file's
    // coordinates, at the heights picked (the scene's); empty when none is.
    void setDraft(const std::vector<osg::Vec3d>& points, unsigned int model);
    const std::vector<osg::Vec3d>& getDraft() const { return _draft; }
    unsigned int getDraftModel() const { return _draftModel; }

    // Bumped by every change.
    unsigned int getRevision() const { return _revision; }

    // A run's colour for its water line.
    static osg::Vec4 getRunColour(unsigned int model);

protected:
    virtual ~SectionSet() {}

    struct Section
    {
        SectionLine line;
        std::vector<SectionSeries> runs;
        std::vector<unsigned int> models;
    };

    std::vector<osg::Group*> _modelRoots;
    std::vector<Section> _sections;
    std::vector<osg::Vec3d> _draft;
    unsigned int _draftModel = 0;
    unsigned int _revision;
};

// "section N at X1 Y1 to Xn Yn (k points, L long)": what the console says
// of a section added.
std::string describeSection(const SectionSet& sections, unsigned int i);

#endif
