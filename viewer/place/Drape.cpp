/*
 * Lays a georeferenced raster over the model and cuts pictures from it at the size a texture
 * needs. Drape::open validates the raster, works out where it overlaps the mesh and keeps the
 * dataset open; read then turns the overlap, or a part of it, into an RGBA image. A raster already
 * in the model's system and unrotated is resampled directly, while others are read into a dataset
 * in memory and warped from there. getReadSize fixes the image's size, and getTextureFrame gives
 * the shift and scale that fit the same part to the bed, so both must be asked with the same box.
 */
#include "Drape.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace
{
    struct DatasetCloser
    {
        void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
    };
    // Closes the dataset on early returns, until release() hands it on.
    typedef std::unique_ptr<GDALDataset, DatasetCloser> DatasetPtr;

    std::string formatBox(const PlaceBox& box)
    {
        std::ostringstream text;
        // The default six digits would print 4649776.2 as 4.64978e+06, too coarse to compare two
        // boxes.
        text.precision(10);
        text << "x " << box.xMin << " to " << box.xMax << ", y " << box.yMin << " to " << box.yMax;
        return text.str();
    }

    // The raster's own box in its system, from the corners of its grid.
    PlaceBox getRasterBox(const double* gt, int width, int height)
    {
        PlaceBox box;
        // Starts inside out, so that the first corner sets all four sides.
        box.xMin = box.yMin = HUGE_VAL;
        box.xMax = box.yMax = -HUGE_VAL;
        for (int corner = 0; corner < 4; ++corner)
        {
            // Bit 0 of the corner picks the column edge and bit 1 the row edge. All four are
            // needed because a rotated grid can have its extremes at any of them. With gt {100, 2,
            // 0, 500, 0, -2} and 10 by 5 cells, the box is x 100 to 120, y 490 to 500.
            const double p = (corner & 1) ? width : 0, l = (corner & 2) ? height : 0;
            const double x = gt[0] + p * gt[1] + l * gt[2], y = gt[3] + p * gt[4] + l * gt[5];
            box.xMin = std::min(box.xMin, x);
            box.xMax = std::max(box.xMax, x);
            box.yMin = std::min(box.yMin, y);
            box.yMax = std::max(box.yMax, y);
        }
        return box;
    }

    // The bands as RGBA bytes: grey, grey and alpha, RGB, RGBA; one band
    // through its colour table when it has one; values other than bytes
    // stretched over their range. Alpha 0 at the nodata value.
    struct Window
    {
        // In cells of the raster, counted from its first column and row; fractions are allowed.
        double x0, y0, width, height;
    };

    // The extra arguments of a read of the window: the cells nearest each
    // output's centre when it shrinks the raster more than twice (GDAL
    // takes an overview then, where the raster has one), else bilinear.
    GDALRasterIOExtraArg readArguments(const Window& window, int outWidth, int outHeight)
    {
        GDALRasterIOExtraArg extra;
        INIT_RASTERIO_EXTRA_ARG(extra);
        // Without this flag GDAL ignores the fractional window set below and uses the whole-cell
        // one passed to RasterIO.
        extra.bFloatingPointWindowValidity = TRUE;
        extra.dfXOff = window.x0;
        extra.dfYOff = window.y0;
        extra.dfXSize = window.width;
        extra.dfYSize = window.height;
        // 1000 cells into 400 are more than 800, so the nearest are taken; 1000 into 500 are
        // exactly twice and stay bilinear. One axis past the limit is enough.
        const bool shrunk = window.width > 2.0 * outWidth || window.height > 2.0 * outHeight;
        extra.eResampleAlg = shrunk ? GRIORA_NearestNeighbour : GRIORA_Bilinear;
        return extra;
    }

    bool readRgba(GDALDataset* dataset, const Window& window, int outWidth, int outHeight,
                  std::vector<unsigned char>* rgba, std::string* error)
    {
        // The whole-cell window around the fractional one, clipped to the raster: an offset of 2.3
        // and a width of 4.5 reach 6.8, so cells 2 to 6 are read, 5 of them.
        const int x0 = std::max(0, static_cast<int>(std::floor(window.x0)));
        const int y0 = std::max(0, static_cast<int>(std::floor(window.y0)));
        const int width = std::max(1, std::min(dataset->GetRasterXSize(), static_cast<int>(std::ceil(window.x0 + window.width))) - x0);
        const int height = std::max(1, std::min(dataset->GetRasterYSize(), static_cast<int>(std::ceil(window.y0 + window.height))) - y0);
        const int bands = dataset->GetRasterCount();
        const size_t cells = static_cast<size_t>(outWidth) * outHeight;
        // Opaque white to begin with. The alpha byte of sources without an alpha band is not
        // written later, and so stays 255.
        rgba->assign(cells * 4, 255);
        // Bytes without a colour table or nodata, as aerial pictures are:
        // every band in one read, straight into place.
        bool plain = bands >= 3;
        for (int b = 1; plain && b <= bands; ++b)
        {
            int hasNodata = 0;
            dataset->GetRasterBand(b)->GetNoDataValue(&hasNodata);
            // A single band that is not bytes, or that has a nodata value, sends the whole raster
            // through the slower path below.
            plain = dataset->GetRasterBand(b)->GetRasterDataType() == GDT_Byte && !hasNodata;
        }
        if (plain)
        {
            GDALRasterIOExtraArg extra = readArguments(window, outWidth, outHeight);
            // The spacings interleave the bands: 4 bytes from cell to cell, a full output row from
            // line to line, 1 byte from band to band. With three bands the fourth byte is stepped
            // over and keeps its 255.
            if (dataset->RasterIO(GF_Read, x0, y0, width, height, rgba->data(), outWidth, outHeight, GDT_Byte, bands, 0,
                                  4, 4 * static_cast<GSpacing>(outWidth), 1, &extra) == CE_None)
                return true;
            *error = "it cannot be read: " + PlaceGdal().getLastError();
            return false;
        }
        std::vector<float> values(cells);
        // Kept apart from the alpha bytes, since an alpha band read later would overwrite a zero
        // set by an earlier band.
        std::vector<bool> empty(cells, false);
        for (int b = 1; b <= bands; ++b)
        {
            GDALRasterBand* band = dataset->GetRasterBand(b);
            GDALRasterIOExtraArg extra = readArguments(window, outWidth, outHeight);
            // Indices cannot be blended: halfway between entries 3 and 7 lies 5, which may be an
            // unrelated colour.
            if (band->GetColorTable()) extra.eResampleAlg = GRIORA_NearestNeighbour;
            if (band->RasterIO(GF_Read, x0, y0, width, height, values.data(), outWidth, outHeight, GDT_Float32, 0, 0,
                               &extra) != CE_None)
            {
                *error = "its band " + std::to_string(b) + " cannot be read: " + PlaceGdal().getLastError();
                return false;
            }
            int hasNodata = 0;
            const double nodata = band->GetNoDataValue(&hasNodata);
            float low = 0.0f, high = 255.0f;
            // Used just for a lone band; beside other bands the values are taken as they are.
            GDALColorTable* table = bands == 1 ? band->GetColorTable() : 0;
            if (band->GetRasterDataType() != GDT_Byte && !table)
            {
                low = HUGE_VALF;
                high = -HUGE_VALF;
                for (size_t i = 0; i < cells; ++i)
                {
                    const float v = values[i];
                    // Nodata and non-finite values stay out of the range: a nodata of -9999 would
                    // squeeze the real values into a few shades.
                    if (!std::isfinite(v) || (hasNodata && v == static_cast<float>(nodata))) continue;
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
                // A constant band would divide by zero below. The test also catches a band without
                // a usable value, where low and high are still infinite, but then no cell gets as
                // far as the scaling.
                if (!(high > low)) high = low + 1.0f;
            }
            const bool alphaBand = (bands == 2 && b == 2) || (bands == 4 && b == 4);
            for (size_t i = 0; i < cells; ++i)
            {
                const float v = values[i];
                unsigned char* p = &(*rgba)[i * 4];
                // Nodata in one band is enough to make the cell transparent, whatever the others
                // hold.
                if (!std::isfinite(v) || (hasNodata && v == static_cast<float>(nodata)))
                {
                    empty[i] = true;
                    continue;
                }
                if (table)
                {
                    const int index = static_cast<int>(v);
                    // An index outside the table has no colour, so its cell becomes transparent.
                    const GDALColorEntry* entry =
                        index >= 0 && index < table->GetColorEntryCount() ? table->GetColorEntry(index) : 0;
                    if (!entry)
                    {
                        empty[i] = true;
                        continue;
                    }
                    // Colour entries are shorts and are clamped before narrowing, as a cast alone
                    // would wrap them round. The fourth component is the alpha.
                    p[0] = static_cast<unsigned char>(std::max<short>(0, std::min<short>(255, entry->c1)));
                    p[1] = static_cast<unsigned char>(std::max<short>(0, std::min<short>(255, entry->c2)));
                    p[2] = static_cast<unsigned char>(std::max<short>(0, std::min<short>(255, entry->c3)));
                    p[3] = static_cast<unsigned char>(std::max<short>(0, std::min<short>(255, entry->c4)));
                    continue;
                }
                const float scaled = (v - low) / (high - low) * 255.0f;
                // The half rounds to the nearest: with a range of 100 to 300, 200 scales to 127.5
                // and becomes 128. Byte bands have the range 0 to 255 and keep their values.
                const unsigned char byte = static_cast<unsigned char>(std::max(0.0f, std::min(255.0f, scaled + 0.5f)));
                if (alphaBand) p[3] = byte;
                else if (bands <= 2) p[0] = p[1] = p[2] = byte;
                else p[b - 1] = byte;
            }
        }
        // Done after the last band, so that nodata wins over the alpha band and the colour table's
        // alpha.
        for (size_t i = 0; i < cells; ++i)
            if (empty[i]) (*rgba)[i * 4 + 3] = 0;
        return true;
    }
}

namespace
{
    // While it lives, an uncompressed GeoTIFF shrunk as it is read has only
    // the cells it keeps read, not every tile: a huge raster without
    // overviews costs what the texture needs.
    class DirectReads
    {
    public:
        DirectReads(): _before(CPLGetThreadLocalConfigOption("GTIFF_DIRECT_IO", 0) ?
                                   CPLGetThreadLocalConfigOption("GTIFF_DIRECT_IO", 0) : "")
        {
            // Set for this thread alone, so that reads on other threads keep their own setting;
            // the destructor puts back what stood before.
            CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", "YES");
        }
        ~DirectReads() { CPLSetThreadLocalConfigOption("GTIFF_DIRECT_IO", _before.empty() ? 0 : _before.c_str()); }

    private:
        std::string _before;
    };
}

Drape::~Drape()
{
    // The Drape is the dataset's sole owner once open has handed it over.
    if (_dataset) GDALClose(_dataset);
}

// Checks the raster from the cheapest test on and returns null with a reason at the first that
// fails. On success the Drape comes back with no reference held, so the caller must take one.
Drape* Drape::open(const std::string& path, const ModelPlace& place, std::string* error, std::string* note)
{
    PlaceGdal gdal;
    // Declared before the dataset and therefore undone after it: on an early return the dataset is
    // closed while the option still holds.
    DirectReads direct;
    const std::string name = "--drape " + path + ": ";
    DatasetPtr dataset(static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, 0, 0, 0)));
    if (!dataset)
    {
        *error = name + "GDAL cannot read it as a raster: " + gdal.getLastError();
        return 0;
    }
    const int bands = dataset->GetRasterCount();
    if (bands < 1 || bands > 4)
    {
        *error = name + "it has " + std::to_string(bands) +
                 " bands: give one (grey, or with a colour table), grey and alpha, RGB or RGBA";
        return 0;
    }
    const OGRSpatialReference* own = dataset->GetSpatialRef();
    if (!own || own->IsEmpty())
    {
        *error = name + "it has no coordinate system, so it cannot be placed on the model: give it one (as "
                 "gdal_translate -a_srs does)";
        return 0;
    }
    double gt[6];
    // A zero determinant means cells without area, whose transform cannot be inverted; read needs
    // the inverse to find cells from coordinates.
    if (dataset->GetGeoTransform(gt) != CE_None || gt[1] * gt[5] - gt[2] * gt[4] == 0.0)
    {
        *error = name + "it is not georeferenced (no geotransform), so it cannot be placed on the model";
        return 0;
    }
    OGRSpatialReference source(*own);
    // Done on a copy, which leaves the dataset's own system alone. It puts x first, as the
    // geotransform does; a latitude-first system would otherwise swap the axes in transformBox.
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const int width = dataset->GetRasterXSize(), height = dataset->GetRasterYSize();
    PlaceBox inModel;
    if (!transformBox(source, place.crs, getRasterBox(gt, width, height), &inModel))
    {
        *error = name + "its coordinate system cannot be transformed to the model's: " + gdal.getLastError();
        return 0;
    }
    const PlaceBox mesh = getMeshBox(place);
    // From here on just the part over the mesh counts; it is what read and getTextureFrame take
    // when no part is named.
    const PlaceBox overlap = intersect(inModel, mesh);
    if (overlap.isEmpty())
    {
        *error = name + "it lies outside the mesh: it covers " + formatBox(inModel) +
                 " in the model's coordinates, the mesh " + formatBox(mesh);
        return 0;
    }
    note->clear();
    // The tolerance keeps rounding in the transform from reporting a raster that covers the mesh
    // as partial. The test of the area guards the division below.
    if (mesh.area() > 0.0 && overlap.area() < mesh.area() * (1.0 - 1e-9))
        *note = name + "it covers " + describeShare(overlap.area() / mesh.area()) +
                " of the mesh's extent: the bed keeps its own colour elsewhere";

    osg::ref_ptr<Drape> drape = new Drape;
    drape->_path = path;
    drape->_place = place;
    drape->_box = overlap;
    // The side of a square cell of average area, in the model's units: 400 by 200 cells over 200
    // by 100 units give the root of 20000 / 80000, or 0.5. After a change of system the cells need
    // not be square or equal.
    drape->_cell = std::sqrt(inModel.area() / (static_cast<double>(width) * height));
    // GDAL allocates this text, so it must go back through CPLFree on both the failing and the
    // normal path.
    char* wkt = 0;
    if (place.crs.exportToWkt(&wkt) != OGRERR_NONE || !wkt)
    {
        CPLFree(wkt);
        *error = name + "the model's coordinate system cannot be written for GDAL";
        return 0;
    }
    drape->_modelWkt = wkt;
    CPLFree(wkt);
    // Handed over last: until here a return closes the dataset through its DatasetPtr, and from
    // here the Drape's destructor does.
    drape->_dataset = dataset.release();
    return drape.release();
}

void Drape::getReadSize(unsigned int maxSide, unsigned int* width, unsigned int* height) const
{
    getReadSize(_box, maxSide, width, height);
}

// The part's size in the raster's own cells, shrunk in proportion until the longer side fits
// maxSide. 1000 by 250 units with cells of 0.5 are 2000 by 500 cells; a maxSide of 1024 scales
// them by 0.512 to 1024 by 256.
void Drape::getReadSize(const PlaceBox& part, unsigned int maxSide, unsigned int* width, unsigned int* height) const
{
    const double w = part.xMax - part.xMin, h = part.yMax - part.yMin;
    const double nativeW = _cell > 0.0 ? w / _cell : 1.0, nativeH = _cell > 0.0 ? h / _cell : 1.0;
    const double longer = std::max(nativeW, nativeH);
    // Capped at 1, so that a small raster is not blown up beyond its own detail. The 1e-6 taken
    // off below stops a rounding error such as 256.0000000001 from being raised to 257, and
    // neither side falls below 1.
    const double scale = std::min(1.0, std::max<double>(maxSide, 1) / std::max(longer, 1.0));
    *width = static_cast<unsigned int>(std::max(1.0, std::min<double>(maxSide, std::ceil(nativeW * scale - 1e-6))));
    *height = static_cast<unsigned int>(std::max(1.0, std::min<double>(maxSide, std::ceil(nativeH * scale - 1e-6))));
}

osg::Image* Drape::read(unsigned int maxSide, std::string* error) const
{
    return read(_box, maxSide, error);
}

// Returns an image with no reference held, or null with the reason in error. It changes no member,
// but works on the one open dataset that the Drape keeps.
osg::Image* Drape::read(const PlaceBox& part, unsigned int maxSide, std::string* error) const
{
    PlaceGdal gdal;
    DirectReads direct;
    if (part.isEmpty())
    {
        *error = "the part asked for is empty";
        return 0;
    }
    unsigned int width = 0, height = 0;
    // The image, the warp's output size and the final copy all rely on these two numbers agreeing.
    getReadSize(part, maxSide, &width, &height);

    // The raster's cells under what is draped, read no finer than one and
    // a half times the texture's (GDAL takes an overview where the raster
    // has one), so that a huge raster costs what the screen needs; then
    // warped.
    double gt[6], inverse[6];
    // The result is not tested because open has already refused rasters without a geotransform.
    _dataset->GetGeoTransform(gt);
    OGRSpatialReference source(*_dataset->GetSpatialRef());
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    PlaceBox inSource;
    if (!GDALInvGeoTransform(gt, inverse) || !transformBox(_place.crs, source, part, &inSource))
    {
        *error = "the part over the mesh cannot be found in the raster";
        return 0;
    }
    const int rasterW = _dataset->GetRasterXSize(), rasterH = _dataset->GetRasterYSize();
    // The part's bounds in cells, columns as p and lines as l, found by running the corners
    // through the inverse transform. That mapping is affine, so the extremes fall on corners even
    // when the grid is rotated.
    double pMin = HUGE_VAL, pMax = -HUGE_VAL, lMin = HUGE_VAL, lMax = -HUGE_VAL;
    for (int corner = 0; corner < 4; ++corner)
    {
        const double x = (corner & 1) ? inSource.xMax : inSource.xMin, y = (corner & 2) ? inSource.yMax : inSource.yMin;
        const double p = inverse[0] + x * inverse[1] + y * inverse[2], l = inverse[3] + x * inverse[4] + y * inverse[5];
        pMin = std::min(pMin, p);
        pMax = std::max(pMax, p);
        lMin = std::min(lMin, l);
        lMax = std::max(lMax, l);
    }
    osg::ref_ptr<osg::Image> image = new osg::Image;
    // Four bytes a cell leave no padding between rows, so the buffers below can be copied in with
    // a row step of 4 * width.
    image->allocateImage(static_cast<int>(width), static_cast<int>(height), 1, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!image->data())
    {
        *error = "no memory for its texture";
        return 0;
    }
    // In the model's own system and north up, the cells over the box are
    // read straight to the texture's size: no warp.
    if (source.IsSame(&_place.crs) && gt[2] == 0.0 && gt[4] == 0.0)
    {
        // Kept fractional, so that the picture's edges fall on the part's edges; rounding to whole
        // cells would shift it on the bed by up to a cell.
        const Window window = {pMin, lMin, pMax - pMin, lMax - lMin};
        std::vector<unsigned char> rgba;
        if (!readRgba(_dataset, window, static_cast<int>(width), static_cast<int>(height), &rgba, error)) return 0;
        std::copy(rgba.begin(), rgba.end(), image->data());
        return image.release();
    }

    // A cell of margin on each side gives the bilinear warp neighbours at the edges, and the
    // raster's limits clip it. With p from 10.4 to 20.2, x0 is 9 and x1, which is exclusive, is
    // 22: 13 columns.
    const int x0 = std::max(0, static_cast<int>(std::floor(pMin)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(lMin)) - 1);
    const int x1 = std::min(rasterW, static_cast<int>(std::ceil(pMax)) + 1);
    const int y1 = std::min(rasterH, static_cast<int>(std::ceil(lMax)) + 1);
    if (x1 <= x0 || y1 <= y0)
    {
        *error = "no cell of the raster lies over the mesh";
        return 0;
    }
    const int windowW = x1 - x0, windowH = y1 - y0;
    // One and a half times the texture's longer side, applied to both axes. A texture of 1024 by
    // 256 gives 1536, so a window of 6000 by 900 is read as 1536 by 900.
    const int limit = static_cast<int>(3 * std::max(width, height) / 2);
    const int readW = std::min(windowW, limit), readH = std::min(windowH, limit);
    std::vector<unsigned char> rgba;
    const Window window = {static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(windowW),
                           static_cast<double>(windowH)};
    if (!readRgba(_dataset, window, readW, readH, &rgba, error)) return 0;

    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    DatasetPtr cells(memory ? memory->Create("", readW, readH, 4, GDT_Byte, 0) : 0);
    if (!cells)
    {
        *error = "no memory for its cells: " + gdal.getLastError();
        return 0;
    }
    // How many raster cells one cell read stands for along each axis: 6000 / 1536 = 3.90625 across
    // and 900 / 900 = 1 down in that case. The axes differ, so each needs its own factor.
    const double sx = static_cast<double>(windowW) / readW, sy = static_cast<double>(windowH) / readH;
    // The raster's transform moved to the window's first cell, with the column terms widened by sx
    // and the row terms by sy. Without the factors the shrunk cells would cover too little ground
    // and the warp would misplace them.
    double cellsGt[6] = {gt[0] + x0 * gt[1] + y0 * gt[2], gt[1] * sx, gt[2] * sy,
                         gt[3] + x0 * gt[4] + y0 * gt[5], gt[4] * sx, gt[5] * sy};
    cells->SetGeoTransform(cellsGt);
    cells->SetSpatialRef(&source);
    cells->GetRasterBand(4)->SetColorInterpretation(GCI_AlphaBand);
    if (cells->RasterIO(GF_Write, 0, 0, readW, readH, rgba.data(), readW, readH, GDT_Byte, 4, 0, 4, 4 * readW, 1, 0) !=
        CE_None)
    {
        *error = "its cells cannot be held: " + gdal.getLastError();
        return 0;
    }
    // The dataset in memory holds its own copy by now; shrinking gives the buffer's memory back
    // before the warp asks for more, which clear alone need not do.
    rgba.clear();
    rgba.shrink_to_fit();

    std::ostringstream extent;
    // Seventeen digits carry a double through text unchanged, so the warp covers exactly the box
    // that getTextureFrame is given.
    extent.precision(17);
    CPLStringList arguments;
    arguments.AddString("-of");
    arguments.AddString("MEM");
    arguments.AddString("-t_srs");
    arguments.AddString(_modelWkt.c_str());
    arguments.AddString("-te");
    // The order that -te expects: both minima, then both maxima.
    for (double value : {part.xMin, part.yMin, part.xMax, part.yMax})
    {
        extent.str("");
        extent << value;
        arguments.AddString(extent.str().c_str());
    }
    // Forces the size of the image allocated above; left to itself the warper would choose its own
    // resolution.
    arguments.AddString("-ts");
    arguments.AddString(std::to_string(width).c_str());
    arguments.AddString(std::to_string(height).c_str());
    arguments.AddString("-r");
    arguments.AddString("bilinear");
    // The last source band is taken as coverage, so that transparent cells do not bleed their
    // colour into their neighbours. The alpha asked for the output is zero where no source cell
    // reaches, and there the bed can show through.
    arguments.AddString("-srcalpha");
    arguments.AddString("-dstalpha");
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(arguments.List(), 0);
    if (!options)
    {
        *error = "GDAL's warper refused the options: " + gdal.getLastError();
        return 0;
    }
    GDALDatasetH in = GDALDataset::ToHandle(cells.get());
    int usageError = 0;
    DatasetPtr warped(GDALDataset::FromHandle(GDALWarp("", 0, 1, &in, options, &usageError)));
    // Freed before the result is tested, so that the failing path does not leak it.
    GDALWarpAppOptionsFree(options);
    // Three colours and the alpha; the read below asks for four bands and depends on this.
    if (!warped || warped->GetRasterCount() != 4)
    {
        *error = "it cannot be warped to the model's coordinate system: " + gdal.getLastError();
        return 0;
    }
    if (warped->RasterIO(GF_Read, 0, 0, static_cast<int>(width), static_cast<int>(height), image->data(),
                         static_cast<int>(width), static_cast<int>(height), GDT_Byte, 4, 0, 4, 4 * width, 1,
                         0) != CE_None)
    {
        *error = "its warped picture cannot be read: " + gdal.getLastError();
        return 0;
    }
    return image.release();
}

osg::Vec4 Drape::getTextureFrame() const
{
    return getTextureFrame(_box);
}

osg::Vec4 Drape::getTextureFrame(const PlaceBox& part) const
{
    // Rows north first: t grows southwards from the box's north edge.
    const double w = part.xMax - part.xMin, h = part.yMax - part.yMin;
    // Made for bed coordinates, which have the origin taken off. With the origin at (1000, 2000)
    // and a part of x 1100 to 1300, y 2100 to 2200, the frame is (-100, -200, 0.005, -0.01): the
    // bed's (100, 200), the north-west corner, maps to (0, 0), and (300, 100) to (1, 1). The
    // differences are taken in double before narrowing. The part must have width and height, as
    // both divide.
    return osg::Vec4(static_cast<float>(_place.origin.x() - part.xMin), static_cast<float>(_place.origin.y() - part.yMax),
                     static_cast<float>(1.0 / w), static_cast<float>(-1.0 / h));
}
