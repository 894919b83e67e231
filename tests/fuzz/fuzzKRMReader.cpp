// Arbitrary bytes as a model file. The reader opens files by path, so each
// input is written to one scratch file of this process and read from there:
// the reader must refuse it or read it, and build the frames of a valid one.
//
// KRM_FUZZ_FORMATS=classic hands netCDF only classic-format files whose header
// the layout reader can follow (the layout reader itself still sees every
// input). The reader's own code is the same for every format; the inputs left
// out mostly explore the libraries' header parsers, which crash on their own
// (see run-fuzzer.sh). KRM_FUZZ_FORMATS=netcdf4 hands it HDF5 files only.
// An input that speaks of a mesh topology or of ADCIRC's zeta is read as a
// .nc file, through the layout of a mesh of faces; the rest as a .krm file.
#include "KRMClassicLayout.h"
#include "KRMReader.h"

#include <osg/Notify>
#include <osg/ref_ptr>

#include <netcdf.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Bounds that keep one input well below a second: a header may promise
    // any sizes, and netCDF reads what a short file lacks as zeros.
    const size_t MAX_LENGTH = 1 << 16;
    const unsigned int MAX_STEPS = 16;

    class SilentHandler : public osg::NotifyHandler
    {
    public:
        virtual void notify(osg::NotifySeverity, const char*) {}
    };

    std::string scratchPath;
    std::string meshScratchPath;
    bool classicOnly = false;
    bool hdf5Only = false;

    void removeScratch()
    {
        if (!scratchPath.empty()) unlink(scratchPath.c_str());
        if (!meshScratchPath.empty()) unlink(meshScratchPath.c_str());
    }

    // A file left open moves the lowest free descriptor.
    int lowestFreeDescriptor()
    {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
        return fd;
    }

    bool writeScratch(const std::string& path, const uint8_t* data, size_t size)
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        size_t done = 0;
        while (done < size)
        {
            ssize_t written = write(fd, data + done, size - done);
            if (written <= 0) break;
            done += static_cast<size_t>(written);
        }
        close(fd);
        return done == size;
    }

    enum Opening { DOES_NOT_OPEN, TOO_LARGE, READABLE };

    // Whether netCDF opens the file, and whether its sizes are ones that the
    // reader would accept and then spend long reading.
    Opening probe(const std::string& path)
    {
        int ncid = 0;
        if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return DOES_NOT_OPEN;
        // A mesh of faces is sized by dimensions of any name: none may be long.
        int ndims = 0;
        if (path == meshScratchPath && nc_inq_ndims(ncid, &ndims) == NC_NOERR)
        {
            for (int dimid = 0; dimid < ndims; ++dimid)
            {
                size_t length = 0;
                if (nc_inq_dimlen(ncid, dimid, &length) == NC_NOERR && length > MAX_LENGTH)
                {
                    nc_close(ncid);
                    return TOO_LARGE;
                }
            }
        }
        const char* names[4] = {"number_of_volumes", "number_of_vertices", "number_of_points", "number_of_timesteps"};
        size_t lengths[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
        {
            int dimid = 0;
            if (nc_inq_dimid(ncid, names[i], &dimid) == NC_NOERR) nc_inq_dimlen(ncid, dimid, &lengths[i]);
        }
        nc_close(ncid);
        const size_t nvolumes = lengths[0], nvertices = lengths[1], npoints = lengths[2], ntimesteps = lengths[3];
        // The reader refuses these before it allocates anything.
        if (nvertices != 3 || npoints > size_t(INT_MAX) || nvolumes > size_t(INT_MAX / 3) ||
            ntimesteps > size_t(UINT_MAX))
            return READABLE;
        bool tooLarge = npoints > MAX_LENGTH || nvolumes > MAX_LENGTH || ntimesteps > MAX_LENGTH;
        return tooLarge ? TOO_LARGE : READABLE;
    }

    // True when the header could be followed.
    bool checkLayout(const std::string& path)
    {
        KRMClassicLayout layout;
        if (!layout.read(path)) return false;
        for (const char* name : {"x", "volumes", "stage"})
        {
            if (layout.getCompleteRows(name) > layout.getNumberOfRows(name)) std::abort();
            if (layout.isComplete(name) && !layout.hasVariable(name)) std::abort();
        }
        return true;
    }

    void readModel(const std::string& path)
    {
        KRMReader reader(path);
        if (!reader.isValid()) return;

        // The reader hands its arrays out unowned: holding them here frees them.
        osg::ref_ptr<osg::Vec3Array> bedVertices = reader.getBedslopeVertexArray();
        osg::ref_ptr<osg::Vec3Array> bedNormals = reader.getBedslopeNormalArray();
        osg::ref_ptr<osg::UIntArray> bedIndices = reader.getBedslopeIndexArray();
        if (!bedVertices || !bedNormals || !bedIndices) std::abort();
        if (bedVertices->size() != reader.getNumberOfPoints() || bedIndices->size() != 3 * bedNormals->size())
            std::abort();

        unsigned int steps = static_cast<unsigned int>(std::min<size_t>(reader.getNumberOfStoredTimesteps(), MAX_STEPS));
        for (unsigned int t = 0; t < steps; ++t)
        {
            osg::ref_ptr<osg::Vec3Array> vertices = reader.getStageVertexArray(t);
            osg::ref_ptr<osg::UIntArray> indices = reader.getStageIndexArray();
            osg::ref_ptr<osg::Vec3Array> normals = reader.getStageNormalArray();
            if (vertices->size() != reader.getNumberOfPoints() || indices->size() != 3 * normals->size())
                std::abort();
            for (GLuint index : *indices)
            {
                if (index >= vertices->size()) std::abort();
            }
            volatile float time = *reader.getTime(t);   // inside the time buffer
            (void)time;
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    osg::setNotifyHandler(new SilentHandler);
    osg::setNotifyLevel(osg::ALWAYS);

    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    scratchPath = std::string(dir) + "/fuzzKRMReader." + std::to_string(getpid()) + ".krm";
    meshScratchPath = std::string(dir) + "/fuzzKRMReader." + std::to_string(getpid()) + ".nc";
    std::atexit(removeScratch);

    const char* formats = std::getenv("KRM_FUZZ_FORMATS");
    classicOnly = formats && std::string(formats) == "classic";
    hdf5Only = formats && std::string(formats) == "netcdf4";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (hdf5Only && !(size >= 4 && data[0] == 0x89 && data[1] == 'H' && data[2] == 'D' && data[3] == 'F')) return -1;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool mesh = bytes.find("mesh_topology") != std::string::npos || bytes.find("zeta") != std::string::npos;
    const std::string& path = mesh ? meshScratchPath : scratchPath;
    if (!writeScratch(path, data, size)) return 0;
    int freeDescriptor = lowestFreeDescriptor();
    bool classic = checkLayout(path);
    if (classicOnly && !classic) return -1;   // kept out of the corpus
    Opening opening = probe(path);
    if (opening != TOO_LARGE) readModel(path);
    // Every file the reader opened is closed again. (HDF5 may keep a file
    // open that it failed to open, and close it later: not the reader's.)
    if (opening != DOES_NOT_OPEN && lowestFreeDescriptor() > freeDescriptor) std::abort();
    return 0;
}
