// Writes the benchmark models: square grids of points, two triangles per
// cell, a varied bed and water that rises over it step by step. Every step
// but the last leaves part of the bed dry; the last one floods all of it, so
// that a fully wet step can be measured. Stage rows are computed and written
// one at a time: memory stays a few arrays of one row whatever the steps.
#include "KRMFileWriter.h"

#include <netcdf.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
    const int DEFAULT_SIDES[] = {500, 1000, 2000};
    const size_t STEPS = 20;
    const float SPACING = 1.0f;   // metres between neighbouring points
    const size_t MAX_SIDE = 46340;  // side * side points stay 32-bit indices
    const double PI = 3.14159265358979323846;

    void usage(const char* program)
    {
        std::printf("Usage: %s [-s steps] [-p period] [-m markers] directory [side ...]\n"
                    "Writes directory/grid<side>.krm for each side (default 500 1000 2000):\n"
                    "side x side points, two triangles per cell, %zu time steps by default.\n"
                    "-p makes the water rise and fall every period steps instead of rising throughout.\n"
                    "-m gives x, y, z and stage a missing_value list of that many values, none of\n"
                    "them in the data (the file is then grid<side>m<markers>.krm).\n",
                    program, STEPS);
    }

    // A small deterministic roughness in [-1, 1], the same for every run.
    float roughness(size_t i, size_t j)
    {
        unsigned int h = static_cast<unsigned int>(i) * 73856093u ^ static_cast<unsigned int>(j) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return static_cast<float>(h & 0xffff) / 32767.5f - 1.0f;
    }

    // Hills and a valley over a gentle slope, in coordinates 0..1 so that
    // every grid size shows the same landscape and the same wet share.
    float bed(size_t i, size_t j, size_t side)
    {
        double u = side > 1 ? static_cast<double>(i) / (side - 1) : 0.0;
        double v = side > 1 ? static_cast<double>(j) / (side - 1) : 0.0;
        double z = 4.0 * std::sin(3.0 * PI * u) * std::sin(2.0 * PI * v) + 3.0 * u + 1.5 * v;
        return static_cast<float>(z + 0.05 * roughness(i, j));
    }

    // period 0: the level climbs over the whole run; else it rises and falls
    // again every period steps, so that the wet share repeats.
    bool writeModel(const std::string& path, size_t side, size_t steps, size_t period)
    {
        const size_t npoints = side * side;
        const size_t cells = side > 1 ? (side - 1) * (side - 1) : 0;

        KRMLayout layout;
        layout.npoints = npoints;
        layout.nvolumes = 2 * cells;
        layout.ntimesteps = steps;
        layout.format = KRMLayout::OFFSET64;

        std::vector<float> x(npoints), y(npoints), z(npoints);
        float zmin = HUGE_VALF, zmax = -HUGE_VALF;
        for (size_t j = 0; j < side; ++j)
        {
            for (size_t i = 0; i < side; ++i)
            {
                size_t p = j * side + i;
                x[p] = SPACING * i;
                y[p] = SPACING * j;
                z[p] = bed(i, j, side);
                zmin = std::fmin(zmin, z[p]);
                zmax = std::fmax(zmax, z[p]);
            }
        }

        // Corners counter-clockwise seen from above, so that no triangle
        // faces down.
        std::vector<int> volumes;
        volumes.reserve(6 * cells);
        for (size_t j = 0; j + 1 < side; ++j)
        {
            for (size_t i = 0; i + 1 < side; ++i)
            {
                int p00 = static_cast<int>(j * side + i);
                int p10 = p00 + 1;
                int p01 = p00 + static_cast<int>(side);
                int p11 = p01 + 1;
                volumes.insert(volumes.end(), {p00, p10, p11, p00, p11, p01});
            }
        }

        std::vector<float> time(steps);
        for (size_t t = 0; t < steps; ++t) time[t] = 60.0f * t;

        KRMFileWriter writer;
        bool ok = writer.create(path, layout) &&
                  writer.putFloats("x", x) &&
                  writer.putFloats("y", y) &&
                  writer.putFloats("z", z) &&
                  writer.putInts("volumes", volumes) &&
                  writer.putFloats("time", time);
        std::vector<int>().swap(volumes);

        // The level climbs from the lowest bed point to above the highest;
        // a dry point has its stage at the bed.
        std::vector<float> stage(npoints);
        for (size_t t = 0; ok && t < steps; ++t)
        {
            double level = t + 1 < steps ? zmin + (zmax - zmin) * (t + 1.0) / steps : zmax + 0.1;
            if (period > 0)
            {
                const double phase = (t % period + 0.5) / period;
                level = zmin + (zmax - zmin) * (phase <= 0.5 ? 2.0 * phase : 2.0 * (1.0 - phase));
            }
            for (size_t p = 0; p < npoints; ++p)
                stage[p] = std::fmax(z[p], static_cast<float>(level));
            ok = writer.putStageRow(t, stage.data());
        }

        ok = writer.close() && ok;
        if (!ok) std::fprintf(stderr, "%s: %s\n", path.c_str(), writer.getError().c_str());
        return ok;
    }

    // Markers far below every value of the model, so that none is dry.
    bool addMissingValues(const std::string& path, size_t markers)
    {
        std::vector<float> values(markers);
        for (size_t i = 0; i < markers; ++i) values[i] = -1.0e6f - 0.5f * static_cast<float>(i % 1000000) - 1.0e6f * (i / 1000000);
        int ncid = 0;
        int status = nc_open(path.c_str(), NC_WRITE, &ncid);
        if (status == NC_NOERR) status = nc_redef(ncid);
        for (const char* name : {"x", "y", "z", "stage"})
        {
            int varid = 0;
            if (status == NC_NOERR) status = nc_inq_varid(ncid, name, &varid);
            if (status == NC_NOERR) status = nc_put_att_float(ncid, varid, "missing_value", NC_FLOAT, markers, values.data());
        }
        if (status == NC_NOERR) status = nc_enddef(ncid);
        int closed = nc_close(ncid);
        if (status == NC_NOERR) status = closed;
        if (status != NC_NOERR) std::fprintf(stderr, "%s: %s\n", path.c_str(), nc_strerror(status));
        return status == NC_NOERR;
    }

    bool parseCount(const char* text, size_t lowest, size_t highest, size_t& value)
    {
        char* end = 0;
        errno = 0;
        unsigned long long parsed = std::strtoull(text, &end, 10);
        if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || parsed < lowest || parsed > highest)
            return false;
        value = static_cast<size_t>(parsed);
        return true;
    }
}

int main(int argc, char** argv)
{
    size_t steps = STEPS;
    int arg = 1;
    if (arg < argc && (std::string(argv[arg]) == "-h" || std::string(argv[arg]) == "--help"))
    {
        usage(argv[0]);
        return 0;
    }
    if (arg + 1 < argc && std::string(argv[arg]) == "-s")
    {
        if (!parseCount(argv[arg + 1], 1, 100000, steps))
        {
            std::fprintf(stderr, "%s: the number of steps must be 1 to 100000, not '%s'\n", argv[0], argv[arg + 1]);
            return 1;
        }
        arg += 2;
    }
    size_t markers = 0;
    size_t period = 0;
    if (arg + 1 < argc && std::string(argv[arg]) == "-p")
    {
        if (!parseCount(argv[arg + 1], 2, 100000, period))
        {
            std::fprintf(stderr, "%s: the period must be 2 to 100000 steps, not '%s'\n", argv[0], argv[arg + 1]);
            return 1;
        }
        arg += 2;
    }
    if (arg + 1 < argc && std::string(argv[arg]) == "-m")
    {
        if (!parseCount(argv[arg + 1], 1, 100000000, markers))
        {
            std::fprintf(stderr, "%s: the number of markers must be 1 to 100000000, not '%s'\n", argv[0], argv[arg + 1]);
            return 1;
        }
        arg += 2;
    }
    if (arg >= argc)
    {
        usage(argv[0]);
        return 1;
    }
    std::string directory = argv[arg++];
    if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST)
    {
        std::perror(directory.c_str());
        return 1;
    }

    std::vector<size_t> sides;
    for (; arg < argc; ++arg)
    {
        size_t side = 0;
        if (!parseCount(argv[arg], 2, MAX_SIDE, side))
        {
            std::fprintf(stderr, "%s: a grid side must be 2 to %zu points, not '%s'\n", argv[0], MAX_SIDE, argv[arg]);
            return 1;
        }
        sides.push_back(side);
    }
    if (sides.empty()) sides.assign(std::begin(DEFAULT_SIDES), std::end(DEFAULT_SIDES));

    for (size_t side : sides)
    {
        std::string path = directory + "/grid" + std::to_string(side) +
                           (markers ? "m" + std::to_string(markers) : std::string()) + ".krm";
        std::printf("%s: %zu points, %zu triangles, %zu steps\n", path.c_str(), side * side,
                    2 * (side - 1) * (side - 1), steps);
        std::fflush(stdout);
        if (!writeModel(path, side, steps, period)) return 1;
        if (markers && !addMissingValues(path, markers)) return 1;
    }
    return 0;
}
