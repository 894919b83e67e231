#include "KRMFileLayout.h"
#include "KRMClassicLayout.h"
#include "KRMKrmLayout.h"
#include "KRMUgridLayout.h"
#include "KRMValueCoding.h"
#include "NetcdfLock.h"

#include <osgDB/FileNameUtils>

#include <netcdf.h>

#include <limits>

std::string KRMFileLayout::prepareMesh(int, size_t&, size_t&, size_t&, std::vector<std::string>&) const
{
    return std::string();
}

int KRMFileLayout::readCoding(int ncid, int varid, Part, KRMValueCoding& coding) const
{
    return coding.read(ncid, varid);
}

long KRMFileLayout::getTriangleFace(size_t) const
{
    return -1;
}

int KRMFileLayout::readFaceSeries(int, size_t, size_t, double*) const
{
    return NC_ENOTVAR;
}

void KRMFileLayout::getFaceBed(float*) const
{
}

int KRMFileLayout::readWaterRowAndFaces(int ncid, int varid, size_t step, size_t points, float* row, double* stored,
                                        float*) const
{
    return readWaterRow(ncid, varid, step, points, row, stored);
}

int KRMFileLayout::readSpeedSeries(int, size_t, const int*, const double*, size_t steps, double* speed) const
{
    for (size_t t = 0; t < steps; ++t) speed[t] = std::numeric_limits<double>::quiet_NaN();
    return NC_NOERR;
}

KRMLayoutChoice KRMFileLayout::getChoice() const
{
    return KRMLayoutChoice();
}

std::unique_ptr<KRMFileLayout> describeFileLayout(const std::string& path, const KRMLayoutChoice& choice)
{
    // A .krm file stays as it always was, whatever else it holds.
    // netCDF copies a classic header's names out without a bound: a damaged
    // one's are looked up by name only, as the KRM layout does.
    KRMClassicLayout header;
    const bool classic = osgDB::getLowerCaseFileExtension(path) != "krm" && header.read(path);
    if (osgDB::getLowerCaseFileExtension(path) != "krm" && !(classic && header.getLongestName() > NC_MAX_NAME))
    {
        NetcdfLock lock;
        int ncid = 0;
        // A file netCDF cannot open is left to the reader, which says why.
        if (nc_open(path.c_str(), NC_NOWRITE, &ncid) == NC_NOERR)
        {
            int dimid = 0;
            const bool krm = nc_inq_dimid(ncid, "number_of_points", &dimid) == NC_NOERR;
            std::unique_ptr<KRMFileLayout> mesh;
            if (!krm) mesh.reset(new KRMUgridLayout(ncid, choice, classic ? &header : 0));
            nc_close(ncid);
            if (mesh) return mesh;
        }
    }
    return std::unique_ptr<KRMFileLayout>(new KRMKrmLayout(path));
}
