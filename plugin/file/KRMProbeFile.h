#ifndef KRM_PROBE_FILE_H
#define KRM_PROBE_FILE_H 1

#include "KRMValueCoding.h"

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// Which file a path named when the scene was loaded. A model run writing
// over its file keeps it; a file put in its place is another.
struct KRMFileIdentity
{
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The path made absolute (the program may change its folder before a
// probe), and the file it names.
std::string getAbsolutePath(const std::string& path);
KRMFileIdentity identifyFile(const std::string& path);

// The model file as the point probe reads it, apart from the reader that
// built the scene: opened at the first probe, not at load, and then kept
// open while the scene lives. It reads the mesh in double precision, in
// the file's own coordinates, and the stage of single points through all
// steps. Not locked itself: its owner serialises the calls; each netCDF
// call is made under the netCDF lock.
class KRMProbeFile
{
public:
    // The file as it was loaded: its absolute path and identity, the
    // mesh's sizes and the steps of the scene. A file replaced since is
    // not read as the scene's.
    KRMProbeFile(const std::string& path, const KRMFileIdentity& identity, size_t npoints, size_t nvolumes,
                 size_t steps);
    ~KRMProbeFile();

    KRMProbeFile(const KRMProbeFile&) = delete;
    KRMProbeFile& operator=(const KRMProbeFile&) = delete;

    // Opens the file and reads the mesh, once; later calls only answer.
    // False, with the reason in message, when the file is gone, has been
    // replaced, or cannot be read; a later call tries again.
    bool open(std::string& message);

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

protected:
    bool readMesh(std::string& message);
    bool readCoordinate(const char* name, std::vector<double>& values, std::string& message);
    bool checkShape(const char* name, const std::vector<size_t>& lengths, std::string& message);
    void close();

    std::string _path;
    size_t _npoints;
    size_t _nvolumes;
    size_t _steps;
    KRMFileIdentity _identity;

    bool _open;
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
