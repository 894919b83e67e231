#ifndef KRM_RUN_MAPS_H
#define KRM_RUN_MAPS_H 1

#include <osg/Array>
#include <osg/Sequence>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The whole run's maps, per mesh point, gathered one stage row at a time in
// any order and from any number of threads: the highest stage, the first
// step at it, the first wet step and the time wet. Every combination is
// order-free (a maximum, a least step, an integer sum), so the maps are the
// ones a single thread gives, bit for bit, whatever the order of the rows.
// The points are held in blocks, each under its own lock; a row's threads
// start at different blocks so that they seldom meet.
//
// Depth is stage minus bed, never below 0; a missing stage (the reader puts
// it at the bed) or a row that cannot be read is dry. A step is wet at a
// point when its depth is at least the threshold. Each wet step counts half
// the interval to each neighbouring step (the first and the last step only
// the one they have), so a point wet from step a to step b stays wet
// (time[b] - time[a]) plus half an interval at either end that has a
// neighbour; an interval of decreasing times counts 0.
class KRMRunMaps
{
public:
    // bed: npoints heights, which must outlive the maps; times: the steps'
    // times, steps values, copied by allocate.
    KRMRunMaps(const float* bed, size_t npoints, const double* times, unsigned int steps, double threshold);

    // False when memory runs out; the maps are then never published.
    bool allocate();

    // The steps become the first steps of these times, as a followed file
    // grows: the step that was last gets the half interval to the one after
    // it where it was wet. Only while no row is being taken. The wet time
    // is then that of the maps made for all the steps at once whenever the
    // half intervals are whole quanta of the new total (times in whole
    // seconds under some 30 years); otherwise within a quantum per step.
    // False when memory runs out.
    bool setSteps(const double* times, unsigned int steps);

    // Takes step t's decoded stage row (npoints values), or null for a row
    // that could not be read. Safe on several threads at once. Gives the
    // row's deepest water (as getDeepestWater does), 0 when it is dry: one
    // pass over the row for both.
    float addRow(unsigned int t, const float* stage);

    // Takes the rows of count steps from first on (rows[r] is step
    // first + r's, null when it could not be read), decoding each value on
    // the way as the reader decodes a plain float row: a value equal to
    // fill (NaN: none) or not finite is missing, and the point's bed height
    // stands for it. Gives each row's deepest water in deepest[r] and its
    // missing values in missing[r]. Safe on several threads at once; the
    // maps are those of the rows decoded first and taken one at a time.
    void addRows(unsigned int first, unsigned int count, const float* const* rows, float fill, float* deepest,
                 size_t* missing);
    // The same for rows of any steps, rows[r] being step steps[r]'s: those
    // one thread holds, whichever they are.
    void addRowsOf(const unsigned int* steps, unsigned int count, const float* const* rows, float fill,
                   float* deepest, size_t* missing);

    // Puts the maps and the threshold on the sequence (KRMSceneLayout.h);
    // false, with nothing put there, when memory ran out (or allocate did).
    bool publish(osg::Sequence& sequence) const;

    // The names of the five maps on the sequence, in publish's order.
    struct MapNames
    {
        const char* maxDepth;
        const char* maxStage;
        const char* timeOfMax;
        const char* arrival;
        const char* duration;
    };
    static const MapNames POINT_MAPS;
    static const MapNames FACE_MAPS;

    // The maps alone under these names (maps of other values than the
    // mesh points: the faces'), neither threshold nor progress; false as
    // publish.
    bool publishArrays(osg::Sequence& sequence, const MapNames& names) const;

    // publishArrays of faces under FACE_MAPS, then publish, the ten maps
    // made at once on as many threads: what the two take one after the
    // other, each on five. facesPublished says whether the faces' were.
    bool publishWithFaces(osg::Sequence& sequence, const KRMRunMaps& faces, bool& facesPublished) const;

    // As publish, for a pass that has ended: the maps made one after
    // another, each of the pass's own arrays let go as soon as the maps
    // made from it are there, so that the pass's arrays and the maps are
    // never all held at once. Nothing is left to add rows to or publish
    // again, whatever it returns.
    bool publishLast(osg::Sequence& sequence);

    double getThreshold() const { return _threshold; }

private:
    KRMRunMaps(const KRMRunMaps&) = delete;
    KRMRunMaps& operator=(const KRMRunMaps&) = delete;

    // The maps in MapNames' order.
    enum MapKind { MAX_DEPTH_MAP, MAX_STAGE_MAP, TIME_OF_MAX_MAP, ARRIVAL_MAP, DURATION_MAP };
    static const int MAP_KINDS = 5;
    // A new array of the map from the pass's arrays; throws when memory
    // runs out.
    osg::Array* makeMap(MapKind kind) const;
    static void setMaps(osg::Sequence& sequence, const MapNames& names, const osg::ref_ptr<osg::Array> made[MAP_KINDS]);

    void addBlock(size_t block, const unsigned int* steps, unsigned int count, const float* const* rows, float fill,
                  float* deepest, size_t* missing);
    void shareTime();

    static constexpr uint32_t NO_STEP = 0xffffffffu;

    const float* _bed;
    const size_t _npoints;
    const double* _givenTimes;
    std::vector<double> _times;
    unsigned int _steps;
    const double _threshold;
    const float _wetDepth;
    // Each step's share of the wet time in quanta of _quantum model time.
    std::vector<uint32_t> _stepQuanta;
    double _quantum;

    std::unique_ptr<float[]> _maxStage;
    std::unique_ptr<uint32_t[]> _maxStep;
    std::unique_ptr<uint32_t[]> _arrivalStep;
    std::unique_ptr<uint32_t[]> _wetQuanta;
    // Whether the last step was wet, for its share of the interval to a
    // step appended after it.
    std::unique_ptr<unsigned char[]> _wetAtLast;
    std::unique_ptr<std::mutex[]> _blockLocks;
    size_t _blocks;
};

#endif
