// The GDAL drivers the viewer registers, by what a command does with GDAL:
// registering every driver Debian builds in takes a good part of a short
// export's run, so each use asks only for what it opens or writes.
#ifndef KRM_GDAL_DRIVERS_H
#define KRM_GDAL_DRIVERS_H 1

enum class GdalUse
{
    COORDINATES,   // coordinate systems only: no driver
    GEOTIFF_OUT,   // a GeoTIFF written
    VECTOR_OUT,    // a GeoPackage, GeoJSON or Shapefile written, through memory
    ANY_FILE       // a file a user hands us, of any kind GDAL reads
};

// Registers the drivers use needs, each once; safe to call again.
void registerGdalDrivers(GdalUse use);

#endif
