// Writes the fuzzer's seed corpus: small valid models in every format and a
// few malformed ones. Usage: makeFuzzSeeds <directory>
#include "KRMFileWriter.h"
#include "MeshFileWriter.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace
{
    // A 3 x 3 grid, eight triangles, a sloping bed and three steps: dry,
    // partly wet, and wet with a steep corner.
    KRMModel gridModel()
    {
        KRMModel model;
        const int n = 3;
        for (int j = 0; j < n; ++j)
        {
            for (int i = 0; i < n; ++i)
            {
                model.x.push_back(float(i));
                model.y.push_back(float(j));
                // The bed rises with the row only: 0, 0.5 and 1.0 for j = 0, 1 and 2. Points are
                // stored row by row, so point (i, j) has index 3 * j + i, the order the stage
                // lists below rely on.
                model.z.push_back(0.5f * float(j));
            }
        }
        model.volumes = gridVolumes(n, n);
        model.time = {0.0f, 10.0f, 20.0f};
        // Stage equal to the bed: depth zero at every point.
        model.stage.push_back(model.z);
        // Depths of 0.6, 0.1 and 0 from the first row to the last, so the waterline crosses the
        // mesh.
        model.stage.push_back({0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 1.0f, 1.0f, 1.0f});
        // The 9.0 is at index 4, the middle point of the grid, and stands 7 above all its
        // neighbours.
        model.stage.push_back({2.0f, 2.0f, 2.0f, 2.0f, 9.0f, 2.0f, 2.0f, 2.0f, 2.0f});
        return model;
    }

    bool write(const std::string& path, const KRMModel& model, const KRMLayout& layout)
    {
        std::string error;
        if (writeKRMModel(path, model, layout, &error)) return true;
        std::cerr << path << ": " << error << std::endl;
        return false;
    }

    // Creates the file and closes it with no values written in between, so the sizes have to come
    // from the layout: there is no model to take them from.
    bool writeHeaderOnly(const std::string& path, const KRMLayout& layout)
    {
        KRMFileWriter writer;
        if (writer.create(path, layout) && writer.close()) return true;
        std::cerr << path << ": " << writer.getError() << std::endl;
        return false;
    }

    // Keeps the first bytes of a file. A negative count is taken from the end: -20 on a file of
    // 1000 bytes keeps 980.
    bool truncate(const std::string& path, long keep)
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        if (keep < 0) keep += static_cast<long>(bytes.size());
        // Still negative means the cut is longer than the file. A file that could not be read
        // counts as zero bytes and is refused here too for any count but 0.
        if (keep < 0 || static_cast<size_t>(keep) > bytes.size()) return false;
        std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc).write(bytes.data(), keep);
        return true;
    }

    KRMLayout format(KRMLayout::Format f)
    {
        KRMLayout layout;
        layout.format = f;
        return layout;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <directory>" << std::endl;
        return 1;
    }
    const std::string dir = argv[1];
    const KRMModel model = gridModel();
    bool ok = true;

    // The call stands left of && ok so that it runs even after an earlier failure: one bad seed
    // doesn't keep the rest from being written.
    ok = write(dir + "/valid-classic.krm", model, format(KRMLayout::CLASSIC)) && ok;
    ok = write(dir + "/valid-offset64.krm", model, format(KRMLayout::OFFSET64)) && ok;
    ok = write(dir + "/valid-cdf5.krm", model, format(KRMLayout::CDF5)) && ok;
    ok = write(dir + "/valid-netcdf4.krm", model, format(KRMLayout::NETCDF4)) && ok;

    KRMLayout fixedTime;
    fixedTime.unlimitedTime = false;
    ok = write(dir + "/valid-classic-fixed-time.krm", model, fixedTime) && ok;

    // The cut is made only if the write succeeded.
    ok = write(dir + "/cut-stage-classic.krm", model, format(KRMLayout::CLASSIC)) &&
         truncate(dir + "/cut-stage-classic.krm", -20) && ok;
    ok = write(dir + "/cut-mesh-cdf5.krm", model, format(KRMLayout::CDF5)) &&
         truncate(dir + "/cut-mesh-cdf5.krm", -150) && ok;
    ok = write(dir + "/cut-netcdf4.krm", model, format(KRMLayout::NETCDF4)) &&
         truncate(dir + "/cut-netcdf4.krm", 6000) && ok;

    KRMModel fourCorners = model;
    // Eight triangles have 24 corner numbers; the 16 kept make four volumes of four corners.
    fourCorners.volumes.resize(16);
    KRMLayout four;
    four.nvertices = 4;
    ok = write(dir + "/four-corners-classic.krm", fourCorners, four) && ok;

    KRMModel outside = model;
    // The nine points are numbered 0 to 8, so 9 is the first number outside.
    outside.volumes[5] = 9;
    ok = write(dir + "/corner-outside-classic.krm", outside, KRMLayout()) && ok;
    KRMModel negative = model;
    negative.volumes[0] = -1;
    ok = write(dir + "/corner-negative-offset64.krm", negative, format(KRMLayout::OFFSET64)) && ok;

    KRMLayout noStage;
    noStage.omit.insert("stage");
    ok = write(dir + "/no-stage-classic.krm", model, noStage) && ok;
    KRMLayout noPoints;
    // The counts of the grid, set by hand because no model is passed.
    noPoints.nvolumes = 8;
    noPoints.npoints = 9;
    noPoints.omit.insert("number_of_points");
    ok = writeHeaderOnly(dir + "/no-points-dimension-classic.krm", noPoints) && ok;

    KRMLayout flatStage;
    // Stage loses its time dimension, so the model is cut down to one step of nine values to
    // match.
    flatStage.shapes["stage"] = {"number_of_points"};
    KRMModel flat = model;
    flat.stage = {model.z};
    flat.time = {0.0f};
    ok = write(dir + "/stage-one-dimensional-classic.krm", flat, flatStage) && ok;

    // Header only, in netCDF-4: a classic file would be filled to its size.
    KRMLayout huge = format(KRMLayout::NETCDF4);
    // Above the largest int, 2147483647, yet still within 32 unsigned bits.
    huge.npoints = 3000000000u;
    huge.nvolumes = 5;
    ok = writeHeaderOnly(dir + "/points-beyond-int-netcdf4.krm", huge) && ok;

    KRMLayout empty = format(KRMLayout::NETCDF4);
    ok = write(dir + "/empty-mesh-netcdf4.krm", KRMModel(), empty) && ok;

    // Meshes of faces: nodes and faces, from 0 and 1, depths, and ADCIRC.
    std::string error;
    const MeshRun run = smallMeshRun();
    UgridChoice faces, oneBased, depths;
    faces.waterOnFaces = true;
    faces.bedOnFaces = true;
    faces.format = MeshFile::CLASSIC;
    oneBased.startIndex = 1;
    oneBased.format = MeshFile::CDF5;
    depths.bedAsDepth = true;
    depths.waterAsDepth = true;
    depths.format = MeshFile::CLASSIC;
    // The fuzzer chooses the mesh reading by words in the bytes, not by these files' .nc ending.
    ok = writeMeshFile(dir + "/ugrid-nodes-netcdf4.nc", ugridFile(run), &error) && ok;
    ok = writeMeshFile(dir + "/ugrid-faces-classic.nc", ugridFile(run, faces), &error) && ok;
    ok = writeMeshFile(dir + "/ugrid-one-based-cdf5.nc", ugridFile(run, oneBased), &error) && ok;
    ok = writeMeshFile(dir + "/ugrid-depths-classic.nc", ugridFile(run, depths), &error) && ok;
    ok = writeMeshFile(dir + "/adcirc-classic.nc", adcircFile(smallTriangleRun(), false, MeshFile::CLASSIC), &error) && ok;
    // The five mesh writes share one error string, printed once after the last.
    if (!error.empty()) std::cerr << error << std::endl;

    return ok ? 0 : 1;
}
