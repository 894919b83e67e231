// The floor of a GIS map of a .krm model: on one thread and with no scene,
// the netCDF reads of the mesh (x, y, bed, triangles) and of every stage
// row, the deepest water of every point over the rows, and the raster of
// that maximum on the grid and cell KRMViewer's --geotiff max-depth uses
// (the mesh's box from its upper left corner, a cell's value linear in the
// triangle its centre falls in, nodata where no corner was ever wet),
// written through GDAL as the viewer writes it (tiled, deflated). What a
// map export cannot do with less; bench/run-lean-bench.sh pairs the viewer
// with it.
//
// Usage: mapFloor MODEL.krm CELL OUT.tif
#include <gdal_frmts.h>
#include <gdal_priv.h>
#include <netcdf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{
    const float NODATA = -9999.0f;
    // A triangle is drawn once one of its corners has been at least this deep.
    const float WET_DEPTH = 0.01f;

    // True means failure, so that calls can be chained with || and the first one that fails stops
    // the rest.
    bool failed(int status, const char* what)
    {
        if (status == NC_NOERR) return false;
        std::fprintf(stderr, "mapFloor: %s: %s\n", what, nc_strerror(status));
        return true;
    }

    // Returns null instead of throwing when memory runs out, which main checks for all arrays at
    // once. At least one element is asked for, and the elements start uninitialised, so each array
    // must be filled before it is read.
    template<class T>
    std::unique_ptr<T[]> allocate(size_t count)
    {
        return std::unique_ptr<T[]>(new (std::nothrow) T[std::max<size_t>(count, 1)]);
    }
}

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: mapFloor MODEL.krm CELL OUT.tif\n");
        return 2;
    }
    const double cell = std::atof(argv[2]);
    // Written as a negation so that NaN is refused as well; text that is no number becomes 0 in
    // atof and is refused too.
    if (!(cell > 0.0))
    {
        std::fprintf(stderr, "mapFloor: the cell must be above 0\n");
        return 2;
    }
    // The clock covers everything from opening the model to closing the written map.
    const auto start = std::chrono::steady_clock::now();

    int ncid = 0;
    if (failed(nc_open(argv[1], NC_NOWRITE, &ncid), argv[1])) return 1;
    const char* dimensions[] = {"number_of_points", "number_of_volumes", "number_of_timesteps"};
    size_t lengths[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
    {
        int id = 0;
        if (failed(nc_inq_dimid(ncid, dimensions[i], &id), dimensions[i]) ||
            failed(nc_inq_dimlen(ncid, id, &lengths[i]), dimensions[i]))
            return 1;
    }
    const size_t npoints = lengths[0], ntriangles = lengths[1], steps = lengths[2];
    const char* variables[] = {"x", "y", "z", "volumes", "stage"};
    int ids[5];
    for (int i = 0; i < 5; ++i)
        if (failed(nc_inq_varid(ncid, variables[i], &ids[i]), variables[i])) return 1;

    std::unique_ptr<float[]> x = allocate<float>(npoints), y = allocate<float>(npoints), bed = allocate<float>(npoints);
    std::unique_ptr<float[]> row = allocate<float>(npoints), deepest = allocate<float>(npoints);
    std::unique_ptr<int[]> corners = allocate<int>(3 * ntriangles);
    if (!x || !y || !bed || !row || !deepest || !corners)
    {
        std::fprintf(stderr, "mapFloor: not enough memory\n");
        return 1;
    }
    if (failed(nc_get_var_float(ncid, ids[0], x.get()), "x") || failed(nc_get_var_float(ncid, ids[1], y.get()), "y") ||
        failed(nc_get_var_float(ncid, ids[2], bed.get()), "z") ||
        failed(nc_get_var_int(ncid, ids[3], corners.get()), "volumes"))
        return 1;
    // Checked once here, so that the raster loop can use the corners as indices without a test.
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    for (size_t i = 0; i < 3 * ntriangles; ++i)
        if (corners[i] < 0 || static_cast<size_t>(corners[i]) >= npoints)
        {
            std::fprintf(stderr, "mapFloor: a triangle's corner is past the points\n");
            return 1;
        }

    // The deepest water of every point: 0 where it never rose above the bed.
    std::fill(deepest.get(), deepest.get() + npoints, 0.0f);
    // One row is held at a time, so memory does not grow with the number of steps.
    for (size_t t = 0; t < steps; ++t)
    {
        const size_t first[2] = {t, 0}, count[2] = {1, npoints};
        if (failed(nc_get_vara_float(ncid, ids[4], first, count, row.get()), "stage")) return 1;
        for (size_t i = 0; i < npoints; ++i)
        {
            // With the bed at 1.0 and stages of 1.0, 1.5 and 1.2, the depths are 0, 0.5 and 0.2,
            // and 0.5 is kept. A NaN depth fails the comparison and changes nothing.
            const float depth = row[i] - bed[i];
            if (depth > deepest[i]) deepest[i] = depth;
        }
    }
    nc_close(ncid);

    float xmin = x[0], xmax = x[0], ymin = y[0], ymax = y[0];
    for (size_t i = 1; i < npoints; ++i)
    {
        xmin = std::min(xmin, x[i]);
        xmax = std::max(xmax, x[i]);
        ymin = std::min(ymin, y[i]);
        ymax = std::max(ymax, y[i]);
    }
    // Rounded up so that the cells reach across the whole box: a width of 10 with cells of 4 gives
    // 3 columns, the last one ending past the box. A box without width still gets one column.
    const size_t columns = static_cast<size_t>(std::max(1.0, std::ceil((xmax - xmin) / cell)));
    const size_t rows = static_cast<size_t>(std::max(1.0, std::ceil((ymax - ymin) / cell)));
    std::vector<float> raster(columns * rows, NODATA);
    // Marks the cells already given a value, so that a centre on an edge shared by two drawn
    // triangles keeps the value of the first in file order.
    std::vector<bool> covered(columns * rows, false);
    for (size_t q = 0; q < ntriangles; ++q)
    {
        const int* k = &corners[3 * q];
        // A dry triangle is passed over without marking its cells, which stay nodata unless a wet
        // neighbour also holds their centre.
        if (!(deepest[k[0]] >= WET_DEPTH || deepest[k[1]] >= WET_DEPTH || deepest[k[2]] >= WET_DEPTH)) continue;
        const double ax = x[k[0]], ay = y[k[0]], bx = x[k[1]], by = y[k[1]], cx = x[k[2]], cy = y[k[2]];
        // Twice the signed area. The sign cancels in the weights below, so corners may run either
        // way round; a triangle of no area is skipped because the weights divide by it.
        const double area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
        if (area == 0.0) continue;
        // The first and last columns whose centres lie within the triangle's extent. With cells of
        // 2 and a triangle from 3 to 8 right of xmin, c0 is ceil(1.0) = 1 and c1 is floor(3.5) =
        // 3: centres at 3, 5 and 7.
        const double c0 = std::max(0.0, std::ceil((std::min({ax, bx, cx}) - xmin) / cell - 0.5));
        const double c1 = std::min(columns - 1.0, std::floor((std::max({ax, bx, cx}) - xmin) / cell - 0.5));
        // Rows count downwards from ymax, so the triangle's highest corner sets the first row and
        // its lowest the last.
        const double r0 = std::max(0.0, std::ceil((ymax - std::max({ay, by, cy})) / cell - 0.5));
        const double r1 = std::min(rows - 1.0, std::floor((ymax - std::min({ay, by, cy})) / cell - 0.5));
        // The counters are doubles because a bound may be -1 when no centre falls inside; the loop
        // then does not run, where an unsigned bound would wrap round.
        for (double r = r0; r <= r1; ++r)
        {
            const double py = ymax - (r + 0.5) * cell;
            for (double c = c0; c <= c1; ++c)
            {
                const size_t at = static_cast<size_t>(r) * columns + static_cast<size_t>(c);
                if (covered[at]) continue;
                const double px = xmin + (c + 0.5) * cell;
                // Each weight is 1 at its own corner and 0 on the opposite edge, and the three add
                // up to 1.
                const double w0 = ((bx - px) * (cy - py) - (cx - px) * (by - py)) / area;
                const double w1 = ((cx - px) * (ay - py) - (ax - px) * (cy - py)) / area;
                const double w2 = 1.0 - w0 - w1;
                // The small tolerance keeps rounding from shutting a centre on a shared edge out
                // of both triangles.
                if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9) continue;
                covered[at] = true;
                const double d0 = std::max(0.0f, deepest[k[0]]), d1 = std::max(0.0f, deepest[k[1]]),
                             d2 = std::max(0.0f, deepest[k[2]]);
                // Weights of 0.5, 0.25 and 0.25 on depths of 1, 0 and 2 give 1.0. Near a dry
                // corner the value may fall below WET_DEPTH, since one wet corner is enough to
                // draw the triangle.
                raster[at] = static_cast<float>(w0 * d0 + w1 * d1 + w2 * d2);
            }
        }
    }

    // The one driver it writes: registering every driver is not the floor's work.
    GDALRegister_GTiff();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    char** options = 0;
    // Each call may move the list, so its result must replace the pointer; the list is freed once
    // Create has used it.
    options = CSLSetNameValue(options, "TILED", "YES");
    options = CSLSetNameValue(options, "BLOCKXSIZE", "256");
    options = CSLSetNameValue(options, "BLOCKYSIZE", "256");
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "PREDICTOR", "3");
    GDALDataset* dataset = driver ? driver->Create(argv[3], static_cast<int>(columns), static_cast<int>(rows), 1,
                                                   GDT_Float32, options)
                                  : 0;
    CSLDestroy(options);
    if (!dataset)
    {
        std::fprintf(stderr, "mapFloor: cannot write %s\n", argv[3]);
        return 1;
    }
    // The origin is the outer corner of the upper left cell, not its centre, and the row height is
    // negative because y falls from row to row.
    double transform[6] = {xmin, cell, 0.0, ymax, 0.0, -cell};
    dataset->SetGeoTransform(transform);
    GDALRasterBand* band = dataset->GetRasterBand(1);
    band->SetNoDataValue(NODATA);
    const bool written = band->RasterIO(GF_Write, 0, 0, static_cast<int>(columns), static_cast<int>(rows),
                                        raster.data(), static_cast<int>(columns), static_cast<int>(rows),
                                        GDT_Float32, 0, 0, 0) == CE_None;
    // Closing flushes what GDAL still holds in its cache, so it comes before the time is taken,
    // and also before the return on a failed write.
    GDALClose(dataset);
    if (!written)
    {
        std::fprintf(stderr, "mapFloor: cannot write %s\n", argv[3]);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu points, %zu triangles, %zu steps, %zu x %zu cells in %.3f s\n", npoints, ntriangles, steps,
                columns, rows, seconds);
    return 0;
}
