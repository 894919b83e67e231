/*
 * Turns a depth raster into polygons of the flooded area or contour lines, in a vector format
 * chosen by the path's extension. Both writers follow one path: a MemoryLayer builds the dataset
 * in GDAL's memory file system, a GDAL algorithm fills it from an in-memory raster, and commit
 * closes it and copies its files to disk through OutputFile. Until commit, nothing is written at
 * the target path. GDAL's layer pointers belong to their datasets, so they are of no use once
 * commit has closed the dataset.
 */
#include "VectorLayerWriter.h"
#include "OutputFile.h"
#include "QuietGdal.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_alg.h>
#include <ogrsf_frmts.h>
#include <ogr_spatialref.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>

namespace
{
    // A folder of GDAL's memory of its own for each layer written.
    std::string makeMemoryFolder()
    {
        // The process number and an atomic count together give each call in the process a
        // different name, even from several threads, so two layers with the same file name do not
        // meet.
        static std::atomic<unsigned long> count(0);
        std::ostringstream name;
        name << "/vsimem/krm-layer-" << getpid() << "-" << ++count;
        return name.str();
    }

    std::string stemOf(const std::string& path)
    {
        const std::string name = getOutputName(path);
        const std::string extension = getOutputExtension(path);
        // The extra 1 is the dot: flood.shp has 9 characters and an extension of 3, which leaves
        // the first 5, flood. The result names the layer.
        return extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    }

    // The raster as a band of GDAL's memory driver, north up in the file's
    // coordinates.
    GDALDataset* createMemoryRaster(const MapRaster& raster, GDALDataType type)
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MEM");
        if (!driver) return 0;
        GDALDataset* dataset = driver->Create("", static_cast<int>(raster.columns), static_cast<int>(raster.rows), 1,
                                              type, 0);
        if (!dataset) return 0;
        // The origin is the top left corner and the row height is negative, so rows run downwards.
        // With top 50 and cell 2, row 1 starts at y = 48. The values' first row must therefore be
        // the northernmost.
        double transform[6] = {raster.left, raster.cell, 0.0, raster.top, 0.0, -raster.cell};
        dataset->SetGeoTransform(transform);
        return dataset;
    }

    // A vector dataset in memory with one layer of the geometry, in the
    // coordinate system (none when wkt is empty), and its fields.
    class MemoryLayer
    {
    public:
        MemoryLayer(const std::string& path, OGRwkbGeometryType geometry, const std::string& wkt,
                    std::string* error):
            _folder(makeMemoryFolder()),
            _dataset(0),
            _layer(0)
        {
            // A failure in the constructor is told by a null getLayer and a text in error, not by
            // an exception. Callers must test getLayer before adding fields, which use the layer
            // unchecked.
            const std::string driverName = getVectorDriverName(path);
            GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
            if (!driver)
            {
                *error = "GDAL has no " + driverName + " driver";
                return;
            }
            VSIMkdir(_folder.c_str(), 0755);
            // The file in memory has the final name, because a shapefile's companion files take
            // their names from it and commit copies names unchanged.
            _memoryPath = _folder + "/" + getOutputName(path);
            _dataset = driver->Create(_memoryPath.c_str(), 0, 0, 0, GDT_Unknown, 0);
            if (!_dataset)
            {
                *error = CPLGetLastErrorMsg();
                return;
            }
            OGRSpatialReference reference;
            // Keeps x before y, as the raster's transform has them. Without it GDAL would follow
            // the axis order of the coordinate system, which for many geographic ones is latitude
            // first.
            reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            // Text that cannot be parsed is treated like an empty one: the layer is made without a
            // coordinate system, and this is not an error.
            const bool known = !wkt.empty() && reference.importFromWkt(wkt.c_str()) == OGRERR_NONE;
            _layer = _dataset->CreateLayer(stemOf(path).c_str(), known ? &reference : 0, geometry, 0);
            if (!_layer) *error = CPLGetLastErrorMsg();
        }

        ~MemoryLayer()
        {
            // The dataset is closed before its folder is removed, since closing may still write
            // there. After a commit the pointer is null and just the folder is left to clear.
            if (_dataset) GDALClose(_dataset);
            VSIRmdirRecursive(_folder.c_str());
        }

        OGRLayer* getLayer() const { return _layer; }

        bool addRealField(const char* name, std::string* error)
        {
            OGRFieldDefn field(name, OFTReal);
            if (_layer->CreateField(&field) == OGRERR_NONE) return true;
            *error = CPLGetLastErrorMsg();
            return false;
        }

        bool addIntegerField(const char* name, std::string* error)
        {
            OGRFieldDefn field(name, OFTInteger);
            if (_layer->CreateField(&field) == OGRERR_NONE) return true;
            *error = CPLGetLastErrorMsg();
            return false;
        }

        // Closes the dataset, so that GDAL writes it all, and writes each of
        // its files beside the path, each under a temporary name renamed
        // when complete.
        bool commit(const std::string& path, std::string* error)
        {
            // Clears what earlier calls left behind; otherwise an old error would be taken for a
            // failure of the close just below.
            CPLErrorReset();
            GDALClose(_dataset);
            // Set to null so that the destructor does not close the dataset a second time. The
            // layer went with it.
            _dataset = 0;
            _layer = 0;
            if (CPLGetLastErrorType() >= CE_Failure)
            {
                *error = CPLGetLastErrorMsg();
                return false;
            }
            // A bare file name gets no folder prefix; for out/flood.shp the prefix is out/, and
            // each file of the layer is placed under it.
            const std::string prefix = path.find('/') == std::string::npos ? std::string()
                                                                            : getOutputFolder(path) + "/";
            // The listing finds the companion files whichever driver made them. It may be null,
            // which the loop accepts and the test for no files then reports.
            char** names = VSIReadDir(_folder.c_str());
            std::vector<std::string> files;
            for (char** name = names; name && *name; ++name)
                if (**name != '.') files.push_back(*name);
            CSLDestroy(names);
            if (files.empty())
            {
                *error = "GDAL wrote nothing";
                return false;
            }
            // The path itself last: a reader that finds it finds the rest.
            std::sort(files.begin(), files.end(), [&](const std::string& a, const std::string& b) {
                const bool aMain = a == getOutputName(path), bMain = b == getOutputName(path);
                // When one of the two is the main file, a goes first exactly if b is the main one;
                // otherwise the names decide. flood.dbf, flood.shp, flood.shx is written as dbf,
                // shx, shp. A failure in a companion file thus returns before the main file is
                // touched.
                return aMain != bMain ? bMain : a < b;
            });
            for (const std::string& name : files)
            {
                vsi_l_offset size = 0;
                const std::string memoryPath = _folder + "/" + name;
                // FALSE leaves the buffer with GDAL's memory file, so it is not freed here; it
                // stays valid while the folder exists, which is until the destructor.
                GByte* bytes = VSIGetMemFileBuffer(memoryPath.c_str(), &size, FALSE);
                if (!bytes && size > 0)
                {
                    *error = "GDAL's copy of " + name + " is gone";
                    return false;
                }
                OutputFile output(prefix + name);
                std::string reason;
                if (!output.write(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)), &reason) ||
                    !output.commit(&reason))
                {
                    *error = reason;
                    return false;
                }
            }
            return true;
        }

    private:
        // Not to be copied: two objects with one dataset would both close it and both remove the
        // folder.
        MemoryLayer(const MemoryLayer&);
        MemoryLayer& operator=(const MemoryLayer&);

        std::string _folder, _memoryPath;
        GDALDataset* _dataset;
        OGRLayer* _layer;
    };

    // Gives false in every case, so that callers can return its result directly.
    bool fail(const std::string& path, const std::string& reason, std::string* error)
    {
        *error = "cannot write " + path + ": " + (reason.empty() ? std::string("GDAL gave no reason") : reason);
        return false;
    }
}

std::string getVectorDriverName(const std::string& path)
{
    const std::string extension = getOutputExtension(path);
    if (extension == "gpkg") return "GPKG";
    if (extension == "geojson" || extension == "json") return "GeoJSON";
    if (extension == "shp") return "ESRI Shapefile";
    // An unknown extension gives an empty name, for which no driver is found, so writing such a
    // path ends in the MemoryLayer's error.
    return std::string();
}

std::vector<std::string> listVectorLayerFiles(const std::string& path)
{
    std::vector<std::string> files(1, path);
    if (getOutputExtension(path) != "shp") return files;
    // The 4 characters are the dot and shp, so out/flood.shp also lists out/flood.shx, .dbf, .prj
    // and .cpg. This is worked out from the name, without looking at the disk.
    const std::string stem = path.substr(0, path.size() - 4);
    for (const char* extension : {".shx", ".dbf", ".prj", ".cpg"}) files.push_back(stem + extension);
    return files;
}

bool writeOutline(const MapRaster& raster, float nodata, double threshold, const std::string& wkt,
                  const std::string& path, std::string* error)
{
    QuietGdal gdal(GdalUse::VECTOR_OUT);
    std::string reason;
    MemoryLayer layer(path, wkbPolygon, wkt, &reason);
    if (!layer.getLayer() || !layer.addRealField(OUTLINE_AREA_FIELD, &reason)) return fail(path, reason, error);

    // The flooded cells 1, the others 0, which the band, its own mask,
    // leaves out.
    std::unique_ptr<GDALDataset> mask(createMemoryRaster(raster, GDT_Byte));
    if (!mask) return fail(path, gdal.getLastError(), error);
    std::vector<GByte> flooded(raster.values.size(), 0);
    for (size_t i = 0; i < raster.values.size(); ++i)
        flooded[i] = raster.values[i] != nodata && raster.values[i] >= threshold ? 1 : 0;
    // Polygonised into memory first: a GeoJSON layer being written is not
    // read back.
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
    std::unique_ptr<GDALDataset> traced(memory ? memory->Create("", 0, 0, 0, GDT_Unknown, 0) : 0);
    OGRLayer* cells = traced ? traced->CreateLayer("cells", 0, wkbPolygon, 0) : 0;
    GDALRasterBand* band = mask->GetRasterBand(1);
    // The order counts: the band must hold the flooded cells before it is polygonised. It serves
    // as both value and mask; the -1 means that no field takes the cell value. Without an option
    // for 8-connectedness, cells that touch at a corner alone fall into separate polygons.
    if (!cells ||
        band->RasterIO(GF_Write, 0, 0, static_cast<int>(raster.columns), static_cast<int>(raster.rows),
                       flooded.data(), static_cast<int>(raster.columns), static_cast<int>(raster.rows), GDT_Byte, 0, 0,
                       0) != CE_None ||
        GDALPolygonize(band, band, cells, -1, 0, 0, 0) != CE_None)
        return fail(path, gdal.getLastError(), error);

    // Each polygon with its area, in the square units of the coordinates.
    OGRLayer* polygons = layer.getLayer();
    cells->ResetReading();
    while (OGRFeature* cell = cells->GetNextFeature())
    {
        // The new feature uses the output layer's definition, because the traced one has no area
        // field.
        std::unique_ptr<OGRFeature> feature(OGRFeature::CreateFeature(polygons->GetLayerDefn()));
        const OGRGeometry* geometry = cell->GetGeometryRef();
        const OGRSurface* surface = geometry ? dynamic_cast<const OGRSurface*>(geometry) : 0;
        // Three joined cells of size 2 have an area of 12. Holes are not counted, as GDAL takes
        // the inner rings off.
        feature->SetField(OUTLINE_AREA_FIELD, surface ? surface->get_Area() : 0.0);
        if (geometry) feature->SetGeometry(geometry);
        // SetGeometry has stored a copy, so the traced feature, which this loop owns, can be freed
        // before the new one is written and on the error path too.
        OGRFeature::DestroyFeature(cell);
        if (polygons->CreateFeature(feature.get()) != OGRERR_NONE) return fail(path, gdal.getLastError(), error);
    }
    if (!layer.commit(path, &reason)) return fail(path, reason, error);
    return true;
}

bool writeContours(const MapRaster& raster, float nodata, double interval, const std::string& wkt,
                   const std::string& path, std::string* error)
{
    QuietGdal gdal(GdalUse::VECTOR_OUT);
    // Starting from 0 means that a raster with no depths, or none above 0, has no levels.
    float deepest = 0.0f;
    for (float value : raster.values)
        if (value != nodata) deepest = std::max(deepest, value);
    // The number of whole intervals up to the greatest depth: 2.3 at an interval of 0.5 gives 4.6,
    // so 4 levels.
    const double levels = std::floor(static_cast<double>(deepest) / interval);
    // Both tests are written as negations so that NaN is refused as well: 0 divided by 0 gives
    // NaN, which fails each comparison. This comes before the layer is made and bounds the length
    // of the level list below.
    if (!(interval > 0.0) || !(levels <= static_cast<double>(MAX_CONTOUR_LEVELS)))
    {
        std::ostringstream text;
        text << "an interval of " << interval << " makes more than " << MAX_CONTOUR_LEVELS << " levels up to "
             << deepest;
        return fail(path, text.str(), error);
    }

    std::string reason;
    MemoryLayer layer(path, wkbLineString, wkt, &reason);
    // The order of the fields fixes their indexes, id 0 and depth 1, which the contour options
    // below refer to by number.
    if (!layer.getLayer() || !layer.addIntegerField("id", &reason) ||
        !layer.addRealField(CONTOUR_DEPTH_FIELD, &reason))
        return fail(path, reason, error);
    // Water shallower than one interval, such as 0.3 at 0.5, skips the contouring; the layer is
    // still committed with its fields and no lines.
    if (levels >= 1.0)
    {
        std::unique_ptr<GDALDataset> depth(createMemoryRaster(raster, GDT_Float32));
        if (!depth) return fail(path, gdal.getLastError(), error);
        GDALRasterBand* band = depth->GetRasterBand(1);
        if (band->RasterIO(GF_Write, 0, 0, static_cast<int>(raster.columns), static_cast<int>(raster.rows),
                           const_cast<float*>(raster.values.data()), static_cast<int>(raster.columns),
                           static_cast<int>(raster.rows), GDT_Float32, 0, 0, 0) != CE_None)
            return fail(path, gdal.getLastError(), error);
        // The levels named one by one: none at 0, the edge of the water.
        std::ostringstream fixed;
        // 17 digits carry a double through text unchanged, as the 9 below do for a float, so the
        // missing value GDAL reads equals the one in the cells.
        fixed.precision(17);
        // Each level is a product, not a running sum, so rounding does not build up. An interval
        // of 0.5 with 4 levels gives 0.5,1,1.5,2.
        for (double k = 1.0; k <= levels; k += 1.0) fixed << (k > 1.0 ? "," : "") << k * interval;
        std::ostringstream nodataText;
        nodataText.precision(9);
        nodataText << nodata;
        char** options = 0;
        options = CSLSetNameValue(options, "FIXED_LEVELS", fixed.str().c_str());
        // Keeps GDAL from reading the missing value as a depth and drawing lines between the water
        // and the cells without any.
        options = CSLSetNameValue(options, "NODATA", nodataText.str().c_str());
        options = CSLSetNameValue(options, "ID_FIELD", "0");
        options = CSLSetNameValue(options, "ELEV_FIELD", "1");
        const CPLErr made = GDALContourGenerateEx(band, layer.getLayer(), options, 0, 0);
        // Freed before the result is tested, so both ways out release the list.
        CSLDestroy(options);
        if (made != CE_None) return fail(path, gdal.getLastError(), error);
    }
    if (!layer.commit(path, &reason)) return fail(path, reason, error);
    return true;
}
