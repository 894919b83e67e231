#ifndef KRM_PROBE_FILE_H
#define KRM_PROBE_FILE_H 1

#include "KRMFileLayout.h"
#include "KRMFileWatch.h"
#include "KRMValueCoding.h"

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The path made absolute (the program may change its folder before a
// probe).
std::string getAbsolutePath(const std::string& path);

// The model file as the point probe reads it, apart from the reader that
// built the scene: opened at the first probe, not at load, and then kept
// open while the scene lives. It reads the mesh in double precision, in
// the file's own coordinates, and the stage of single points through all
// steps. Not locked itself: its owner serialises the calls; each netCDF
// call is made under the netCDF lock.
class KRMProbeFile
{
public:
    // The file as it was loaded: its absolute path and the watch the
    // reader took of it (none: not checked), the mesh's sizes and the steps
    // of the scene. A file replaced or written over since is not read as
    // the scene's. growing: a followed file, whose rows are counted again
    // at every probe.
    KRMProbeFile(const std::string& path, const std::shared_ptr<KRMFileWatch>& watch, size_t npoints,
                 size_t nvolumes, size_t steps, bool growing = false);
    ~KRMProbeFile();

    // The variables the load chose by name, for describing the file again.
    void setLayoutChoice(const KRMLayoutChoice& choice) { _layoutChoice = choice; }

    KRMProbeFile(const KRMProbeFile&) = delete;
    KRMProbeFile& operator=(const KRMProbeFile&) = delete;

    // Opens the file and reads the mesh, once; later calls check that the
    // file still holds the scene's run (and count a growing file's rows).
    // False, with the reason in message, when the file is gone, has been
    // replaced, written over or cut inside its mesh, or cannot be read; a
    // later call tries again.
    bool open(std::string& message);

    // After a read: false, with the line that says so, when the file was
    // written over meanwhile and what was read may be another run's.
    bool isStillTheRun(std::string& message);

    // The steps of the scene, which a followed file adds to.
    void setNumberOfSteps(size_t steps);

    const std::string& getPath() const { return _path; }
    const double* getX() const { return _x.data(); }
    const double* getY() const { return _y.data(); }
    const double* getBed() const { return _z.data(); }
    const int* getCorners() const { return _corners.data(); }
    size_t getNumberOfTriangles() const { return _nvolumes; }
    size_t getNumberOfSteps() const { return _steps; }

    // The stage of one point at every step of the scene into values
    // (getNumberOfSteps() of them): decoded, NaN where it is missing, not
    // finite, or in a row the file does not wholly hold. False, with the
    // message, when netCDF fails.
    bool readStageSeries(int point, double* values, std::string& message);
    // Where the file gives the water on faces: the level of the face the
    // triangle was made from, through the steps (NaN: dry), and onFace
    // true; else onFace false and nothing read.
    bool readFaceSeries(size_t triangle, double* values, bool& onFace, std::string& message);
    // The water's speed through the steps at a point of the triangle (its
    // corners and weights): NaN where the file gives none.
    bool readSpeedSeries(size_t triangle, const int* corners, const double* weights, double* values,
                         std::string& message);

protected:
    bool readMesh(std::string& message);
    bool readCoordinate(const char* name, std::vector<double>& values, std::string& message);
    bool checkShape(const char* name, const std::vector<size_t>& lengths, std::string& message);
    bool countRows(std::string& message);
    void close();

    std::string _path;
    KRMLayoutChoice _layoutChoice;
    size_t _npoints;
    size_t _nvolumes;
    size_t _steps;
    std::shared_ptr<KRMFileWatch> _watch;
    bool _growing;

    bool _open;
    // Where the file keeps its parts, described at the open and again at
    // each count of a growing file's rows.
    std::unique_ptr<KRMFileLayout> _layout;
    int _ncid;
    int _stageid;
    KRMValueCoding _stageCoding;
    // Stage rows wholly in the file, of the scene's steps.
    size_t _rows;
    std::vector<double> _x, _y, _z;
    std::vector<int> _corners;
    std::vector<float> _floatColumn;
};

#endif
