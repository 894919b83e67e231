#include "KRMFileLayout.h"
#include "KRMKrmLayout.h"
#include "KRMUgridLayout.h"
#include "KRMValueCoding.h"
#include "NetcdfLock.h"

#include <osgDB/FileNameUtils>

#include <netcdf.h>

std::string KRMFileLayout::prepareMesh(int, size_t&, size_t&, size_t&, std::vector<std::string>&) const
{
    return std::string();
}

int KRMFileLayout::readCoding(int ncid, int varid, Part, KRMValueCoding& coding) const
{
    return coding.read(ncid, varid);
}

KRMLayoutChoice KRMFileLayout::getChoice() const
{
    return KRMLayoutChoice();
}

std::unique_ptr<KRMFileLayout> describeFileLayout(const std::string& path, const KRMLayoutChoice& choice)
{
    // A .krm file stays as it always was, whatever else it holds.
    if (osgDB::getLowerCaseFileExtension(path) != "krm")
    {
        NetcdfLock lock;
        int ncid = 0;
        // A file netCDF cannot open is left to the reader, which says why.
        if (nc_open(path.c_str(), NC_NOWRITE, &ncid) == NC_NOERR)
        {
            int dimid = 0;
            const bool krm = nc_inq_dimid(ncid, "number_of_points", &dimid) == NC_NOERR;
            std::unique_ptr<KRMFileLayout> mesh;
            if (!krm) mesh.reset(new KRMUgridLayout(ncid, choice));
            nc_close(ncid);
            if (mesh) return mesh;
        }
    }
    return std::unique_ptr<KRMFileLayout>(new KRMKrmLayout(path));
}
