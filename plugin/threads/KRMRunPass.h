#ifndef KRM_RUN_PASS_H
#define KRM_RUN_PASS_H 1

#include "KRMReader.h"
#include "KRMRowPass.h"
#include "KRMRunMaps.h"

#include <osg/Array>
#include <osg/Sequence>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The whole run's maps of the faces, where the reader's water lies on faces
// (KRMReader::getNumberOfWaterFaces), allocated over bed, made here and
// kept by the caller while the maps live; null without faces or memory.
std::unique_ptr<KRMRunMaps> createFaceMaps(const KRMReader& reader, unsigned int steps, double wetThreshold,
                                           osg::ref_ptr<osg::FloatArray>& bed);

// What a streamed scene learns from every row of its run: passes over the
// rows on threads of their own (KRMRowPass), each row read only when
// waitTurn lets it, and what they feed: the run's deepest water for the
// depth colours' range, each step's deepest value and the whole run's maps
// (KRMRunMaps), put on the sequence by the update traversal (takeIn). A
// followed file's appended rows get a pass of their own (extend).
class KRMRunPass
{
public:
    // Gets the messages of the rows read, in the update traversal.
    typedef std::function<void(unsigned int t, const std::string& message)> StepReport;

    // busyThreads: the threads the scene keeps busy besides the pass (its
    // workers, the drawing); the pass takes some of the cores left.
    KRMRunPass(const KRMReader& reader, osg::FloatArray* bedHeights, unsigned int steps, double wetThreshold,
               const KRMRowPass::TurnWait& waitTurn, const StepReport& report, unsigned int busyThreads = 1);

    // Ends the pass under way after the row it is reading and waits for it:
    // before the reader goes, and after waitTurn has been let go.
    ~KRMRunPass();

    bool isStarted() const { return _started; }

    // A pass over the rows from the last one read to end, whose rows the
    // steps may claim (claimRow) before its threads start; none when one
    // is under way or prepared.
    void prepare(unsigned int end);
    // Starts its threads, preparing it first if need be (then up to end).
    void start(unsigned int end);

    // A row read for a step being shown feeds the pass too, which then
    // skips it: claimRow before reading step t's row, true when the pass
    // leaves it to the caller, who then hands it to takeRow, read or not
    // (row null), decoded, with its faces' levels where the water lies on
    // faces. Any thread; takeRow maps the row on the caller's.
    bool claimRow(unsigned int t);
    void takeRow(unsigned int t, const float* row, const float* faces);
    // The rows taken so, over every pass.
    unsigned int getRowsTaken() const { return _rowsTaken; }

    // In the update traversal: the rows read since the last call go into
    // the sequence's values; a pass that has finished sets the final depth
    // range and puts the maps on the sequence. steps: the sequence's now.
    void takeIn(osg::Sequence& sequence, unsigned int steps, bool following);

    // A pass over the rows appended since the last, up to end, if none is
    // under way: the range is provisional again until it ends.
    void extend(osg::Sequence& sequence, unsigned int end);

    // The maps end before step steps (a followed file's newest row, which
    // may be half written), with these times.
    void limitMaps(const double* times, unsigned int steps);

    // The file is no longer followed: maps kept for the next pass go, but
    // those of a pass under way are put on the sequence first.
    void stopFollowing();

private:
    KRMRunPass(const KRMRunPass&) = delete;
    KRMRunPass& operator=(const KRMRunPass&) = delete;

    void visitRows(const unsigned int* steps, unsigned int count, const float* const* rows, float fill,
                   const float* const* faces, std::string* messages);
    void resetPass(KRMRowPass* pass = 0);
    void dropMaps();

    const KRMReader& _reader;
    osg::ref_ptr<osg::FloatArray> _bedHeights;
    KRMRowPass::TurnWait _waitTurn;
    StepReport _report;

    // Shared with the pass's thread: the deepest water it has seen, each
    // row's, and the messages of its rows for the update traversal to write.
    std::mutex _mutex;
    float _deepest;
    std::vector<std::pair<unsigned int, std::string> > _messages;
    std::vector<std::pair<unsigned int, float> > _depths;

    const unsigned int _busyThreads;

    // The update traversal's own. Messages wait here until every row
    // before theirs is in, so that they come in step order.
    std::vector<std::pair<unsigned int, std::string> > _heldMessages;
    // The maps are written by the pass alone, published once it has ended, and kept for the next pass while the
    // file is followed; null when there was no memory for them.
    std::unique_ptr<KRMRunMaps> _maps;
    // The faces' maps beside them, over the faces' bed, on a file whose
    // water lies on faces; they go with the points' maps.
    osg::ref_ptr<osg::FloatArray> _faceBed;
    std::unique_ptr<KRMRunMaps> _faceMaps;
    bool _mapsPublished;
    // Set and reset by the update traversal alone, under _passMutex, which
    // the steps' claims take.
    std::mutex _passMutex;
    std::unique_ptr<KRMRowPass> _pass;
    bool _started;
    bool _rangeFinal;
    double _progress;
    double _mapsProgress;
    // The rows the finished passes have read, from the first on, and the
    // end of the one under way.
    unsigned int _rows;
    unsigned int _end;
    std::atomic<unsigned int> _rowsTaken;
};

#endif
