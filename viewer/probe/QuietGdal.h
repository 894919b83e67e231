// GDAL writes its own errors to the console: while one of these lives they
// are held back, for the caller to word the last one itself. Registers the
// drivers its use needs.
#ifndef KRM_QUIET_GDAL_H
#define KRM_QUIET_GDAL_H 1

#include "GdalDrivers.h"

#include <cpl_error.h>
#include <gdal_priv.h>

#include <string>

class QuietGdal
{
public:
    explicit QuietGdal(GdalUse use)
    {
        registerGdalDrivers(use);
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }

    std::string getLastError() const
    {
        const char* message = CPLGetLastErrorMsg();
        return message && *message ? message : "GDAL gave no reason";
    }

private:
    QuietGdal(const QuietGdal&);
    QuietGdal& operator=(const QuietGdal&);
};

#endif
