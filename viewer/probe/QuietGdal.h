// GDAL writes its own errors to the console: while one of these lives they
// are held back, for the caller to word the last one itself. Registers
// GDAL's drivers once.
#ifndef KRM_QUIET_GDAL_H
#define KRM_QUIET_GDAL_H 1

#include <cpl_error.h>
#include <gdal_priv.h>

#include <mutex>
#include <string>

class QuietGdal
{
public:
    QuietGdal()
    {
        static std::once_flag registered;
        std::call_once(registered, [] { GDALAllRegister(); });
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
