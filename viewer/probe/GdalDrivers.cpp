#include "GdalDrivers.h"

#include <cpl_conv.h>
#include <gdal_frmts.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <mutex>

void registerGdalDrivers(GdalUse use)
{
    // Each GDAL register call returns at once when its driver is there.
    static std::once_flag geotiff, vector, any;
    switch (use)
    {
    case GdalUse::COORDINATES:
        return;
    case GdalUse::GEOTIFF_OUT:
        std::call_once(geotiff, [] { GDALRegister_GTiff(); });
        return;
    case GdalUse::VECTOR_OUT:
        std::call_once(vector, [] {
            GDALRegister_MEM();
            RegisterOGRMEM();
            RegisterOGRGeoPackage();
            RegisterOGRGeoJSON();
            RegisterOGRShape();
        });
        return;
    case GdalUse::ANY_FILE:
        std::call_once(any, [] {
            // A file handed to us must not make us run anything.
            CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
            GDALAllRegister();
        });
        return;
    }
}
