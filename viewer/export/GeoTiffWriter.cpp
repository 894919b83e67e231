/*
 * Reads coordinate system text into well-known text, and writes a raster through GDAL to a
 * temporary path that is committed last. Once the dataset exists, each step folds its result into
 * one flag, so a failure skips the steps after it but still reaches the close. The close has to
 * come before the commit, because it flushes cached blocks and can itself fail.
 */
#include "GeoTiffWriter.h"
#include "OutputFile.h"
#include "QuietGdal.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

bool readCoordinateSystemText(const std::string& text, std::string* wkt, std::string* error)
{
    QuietGdal gdal(GdalUse::COORDINATES);
    OGRSpatialReference reference;
    // Text only: no file names, no network look-ups.
    if (text.empty() || reference.SetFromUserInput(text.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS) != OGRERR_NONE)
    {
        *error = "not a coordinate system GDAL knows (EPSG:N or well-known text)";
        return false;
    }
    char* out = 0;
    const char* options[] = {"FORMAT=WKT2_2019", 0};
    if (reference.exportToWkt(&out, options) != OGRERR_NONE || !out)
    {
        // GDAL allocates the text, so it is freed here too, in case a failed export left some
        // behind.
        CPLFree(out);
        *error = "GDAL cannot write it as well-known text";
        return false;
    }
    *wkt = out;
    CPLFree(out);
    return true;
}

bool writeGeoTiff(const MapRaster& raster, float nodata, const std::string& wkt, const std::string& path,
                  std::string* error, const RasterMeaning* meaning)
{
    QuietGdal gdal(GdalUse::GEOTIFF_OUT);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!driver)
    {
        *error = "cannot write " + path + ": GDAL has no GeoTIFF driver";
        return false;
    }
    OutputFile output(path);
    if (!output.create(error)) return false;

    char** options = 0;
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "BLOCKXSIZE", "256");
    options = CSLSetNameValue(options, "BLOCKYSIZE", "256");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "PREDICTOR", "3");   // floating point
    // The compressed size is not known beforehand, and classic TIFF ends at 4 GiB: at 4 bytes a
    // cell, 2^30 cells reach that uncompressed.
    options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
    GDALDataset* dataset = driver->Create(output.getTemporaryPath().c_str(), static_cast<int>(raster.columns),
                                          static_cast<int>(raster.rows), 1, GDT_Float32, options);
    CSLDestroy(options);
    if (!dataset)
    {
        *error = "cannot write " + path + ": " + gdal.getLastError();
        return false;
    }

    // Column c, row r has its upper left corner at left + c * cell, top - r * cell: with left 100,
    // top 500 and cell 10, column 2 of row 3 starts at 120, 470.
    double transform[6] = {raster.left, raster.cell, 0.0, raster.top, 0.0, -raster.cell};
    bool ok = dataset->SetGeoTransform(transform) == CE_None;
    OGRSpatialReference reference;
    if (ok && !wkt.empty())
    {
        ok = reference.importFromWkt(wkt.c_str()) == OGRERR_NONE && dataset->SetSpatialRef(&reference) == CE_None;
    }
    GDALRasterBand* band = dataset->GetRasterBand(1);
    ok = ok && band->SetNoDataValue(nodata) == CE_None;
    if (ok && meaning)
    {
        // The band's own description and unit, and the items on the
        // dataset, where gdalinfo shows them.
        band->SetDescription(meaning->description.c_str());
        ok = band->SetUnitType(meaning->unit.c_str()) == CE_None;
        for (const std::pair<std::string, std::string>& item : meaning->items)
            ok = ok && dataset->SetMetadataItem(item.first.c_str(), item.second.c_str()) == CE_None;
    }
    // The values go out row by row from the top, closely packed. The const_cast is only for GDAL's
    // signature: a write reads the buffer.
    ok = ok && band->RasterIO(GF_Write, 0, 0, static_cast<int>(raster.columns), static_cast<int>(raster.rows),
                              const_cast<float*>(raster.values.data()), static_cast<int>(raster.columns),
                              static_cast<int>(raster.rows), GDT_Float32, 0, 0, 0) == CE_None;
    // Closing writes what is cached: its errors count.
    std::string reason = ok ? std::string() : gdal.getLastError();
    // The reset clears GDAL's last error, so the reason is taken before it and an error found
    // below belongs to the close. Warnings rank under CE_Failure and do not fail the write.
    CPLErrorReset();
    GDALClose(dataset);
    if (ok && CPLGetLastErrorType() >= CE_Failure)
    {
        ok = false;
        reason = gdal.getLastError();
    }
    if (!ok)
    {
        *error = "cannot write " + path + ": " + reason;
        return false;
    }
    return output.commit(error);
}
