#ifndef KRM_POINT_PROBE_H
#define KRM_POINT_PROBE_H 1

#include "KRMProbeFile.h"
#include "KRMTriangleLocator.h"

#include <osg/Callback>
#include <osg/Sequence>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KRMReader;

// The sequence's named method KRMScene::PROBE: the bed, stage and depth at
// points of the mesh through all steps, for any program that holds the
// scene (the parameters are in KRMSceneLayout.h). Nothing is read at load:
// the first probe opens the file and indexes the triangles, later ones
// read three stage columns per point. Probes of one scene run one at a
// time; the stage is read under the netCDF lock, from the file, and no
// frame is built. Its twin KRMScene::SECTION (getSection) shares the file,
// the index and the turn: it cuts a line with the mesh's edges and reads
// the series of the crossed edges' corners only.
class KRMPointProbe : public osg::CallbackObject
{
public:
    enum Method { PROBE_METHOD, SECTION_METHOD };

    explicit KRMPointProbe(Method method = PROBE_METHOD);
    // watch: the reader's, taken when it opened the file; growing: a
    // followed file, whose steps setSteps adds.
    KRMPointProbe(const std::string& path, const std::shared_ptr<KRMFileWatch>& watch, bool growing,
                  size_t npoints, size_t nvolumes, const double* times, size_t steps);
    // A copy opens the file on its own.
    KRMPointProbe(const KRMPointProbe& other, const osg::CopyOp& copyop = osg::CopyOp::SHALLOW_COPY);

    virtual osg::Object* cloneType() const { return new KRMPointProbe(_method); }
    virtual osg::Object* clone(const osg::CopyOp& copyop) const { return new KRMPointProbe(*this, copyop); }
    virtual bool isSameKindAs(const osg::Object* object) const
    {
        return dynamic_cast<const KRMPointProbe*>(object) != 0;
    }
    // Written out (osgconv to .osgb) as the library's own callback object:
    // the name without the method, rather than a class no reader knows.
    virtual const char* libraryName() const { return "osg"; }
    virtual const char* className() const { return "CallbackObject"; }

    virtual bool run(osg::Object* object, osg::Parameters& inputParameters,
                     osg::Parameters& outputParameters) const;

    // The sequence's steps now, their times: a followed file's grow, and
    // the newest one's time may be written late. Any thread.
    void setSteps(const double* times, size_t steps);

    // The variables of a mesh file the load chose by name, for the probe's
    // own read of the file; before the first probe.
    void setLayoutChoice(const KRMLayoutChoice& choice) { _layoutChoice = choice; }

    // The section method of this probe's scene, sharing its file and index.
    osg::ref_ptr<KRMPointProbe> getSection() const;

protected:
    virtual ~KRMPointProbe();

    struct Points;
    struct Model;
    struct Shared;
    struct Columns;
    bool prepare(std::string& message) const;
    bool answer(const Points& points, osg::Parameters& out, std::string& message) const;
    bool answerSection(const Points& line, osg::Parameters& out, std::string& message) const;
    bool readSeries(const KRMTriangleLocator::Location& where, double bed, Columns& columns, double* stage,
                    double* depth, std::string& message) const;

    std::string _path;
    std::shared_ptr<KRMFileWatch> _watch;
    bool _growing;
    size_t _npoints;
    size_t _nvolumes;
    KRMLayoutChoice _layoutChoice;
    Method _method;

    // The file and index built at the first probe or section, and the
    // times, which change under its mutex; shared by the two methods.
    std::shared_ptr<Shared> _shared;
};

// Puts the probe and the section of the reader's model on the sequence, for the steps the
// scene holds. The triangles are counted by the caller: the reader's index
// array has moved into the bed by then.
void addPointProbe(osg::Sequence* sequence, const std::string& path, const KRMReader& reader, size_t nvolumes);

#endif
