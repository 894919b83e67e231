// Writes the run of a .krm file as a UGRID 1.0 file of the same mesh and
// steps: its triangles as faces of 3 nodes, its stage as the node level, in
// the same netCDF format, row by row. The mesh benchmark loads the two.
// With --faces the level is written on the faces instead: each face's the
// mean of its corners' stage, dry where a corner is: where its stage is
// missing, or at the bed or below (a .krm file's dry point has its stage at
// the bed), so that the faces are wet where the .krm file's water is.
// Usage: krmToUgrid [--faces] model.krm out.nc
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // Gives back 1, so a caller can report the netCDF error and end main with that exit status in
    // one statement.
    int fail(const char* what, int status)
    {
        std::fprintf(stderr, "krmToUgrid: %s: %s\n", what, nc_strerror(status));
        return 1;
    }

    int putText(int ncid, int varid, const char* name, const std::string& value)
    {
        return nc_put_att_text(ncid, varid, name, value.size(), value.c_str());
    }
}

int main(int argc, char** argv)
{
    const bool onFaces = argc == 4 && std::strcmp(argv[1], "--faces") == 0;
    if (onFaces)
    {
        // Dropping the flag puts the model at argv[1] and the output at argv[2] in both forms of
        // the call, which everything below relies on.
        --argc;
        ++argv;
    }
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: krmToUgrid [--faces] model.krm out.nc\n");
        return 2;
    }
    int in = 0, out = 0, status = nc_open(argv[1], NC_NOWRITE, &in);
    if (status != NC_NOERR) return fail(argv[1], status);
    int format = 0;
    nc_inq_format(in, &format);
    // Any format not named here, the classic one included, falls to 0, with which nc_create uses
    // its default format.
    const int mode = format == NC_FORMAT_64BIT_OFFSET ? NC_64BIT_OFFSET
                   : format == NC_FORMAT_CDF5          ? NC_64BIT_DATA
                   : format == NC_FORMAT_NETCDF4       ? NC_NETCDF4
                                                       : 0;
    size_t lengths[4] = {0, 0, 0, 0};
    const char* dimensions[4] = {"number_of_points", "number_of_volumes", "number_of_vertices", "number_of_timesteps"};
    for (int i = 0; i < 4; ++i)
    {
        int dimid = 0;
        status = nc_inq_dimid(in, dimensions[i], &dimid);
        if (status == NC_NOERR) status = nc_inq_dimlen(in, dimid, &lengths[i]);
        if (status != NC_NOERR) return fail(dimensions[i], status);
    }
    const size_t points = lengths[0], volumes = lengths[1], steps = lengths[3];

    status = nc_create(argv[2], NC_CLOBBER | mode, &out);
    if (status != NC_NOERR) return fail(argv[2], status);
    int node = 0, face = 0, corners = 0, time = 0;
    nc_def_dim(out, "nMesh2_node", points, &node);
    nc_def_dim(out, "nMesh2_face", volumes, &face);
    nc_def_dim(out, "nMaxMesh2_face_nodes", 3, &corners);
    // An unlimited dimension starts at length 0 and grows as the step loop writes row t, so the
    // number of steps is not given here.
    nc_def_dim(out, "time", NC_UNLIMITED, &time);
    int mesh = 0, faces = 0, x = 0, y = 0, bed = 0, times = 0, level = 0;
    // A scalar that is given no value: it only carries the attributes that tell a UGRID reader
    // which variables hold the coordinates and the faces.
    nc_def_var(out, "Mesh2", NC_INT, 0, 0, &mesh);
    putText(out, mesh, "cf_role", "mesh_topology");
    const int two = 2, zero = 0;
    nc_put_att_int(out, mesh, "topology_dimension", NC_INT, 1, &two);
    putText(out, mesh, "node_coordinates", "Mesh2_node_x Mesh2_node_y");
    putText(out, mesh, "face_node_connectivity", "Mesh2_face_nodes");
    const int faceShape[2] = {face, corners};
    nc_def_var(out, "Mesh2_face_nodes", NC_INT, 2, faceShape, &faces);
    putText(out, faces, "cf_role", "face_node_connectivity");
    // The corners are copied unchanged from the .krm file, where they count from 0; the face loop
    // indexes the stage row with them in the same way.
    nc_put_att_int(out, faces, "start_index", NC_INT, 1, &zero);
    nc_def_var(out, "Mesh2_node_x", NC_DOUBLE, 1, &node, &x);
    putText(out, x, "standard_name", "projection_x_coordinate");
    nc_def_var(out, "Mesh2_node_y", NC_DOUBLE, 1, &node, &y);
    putText(out, y, "standard_name", "projection_y_coordinate");
    nc_def_var(out, "Mesh2_bed", NC_FLOAT, 1, &node, &bed);
    putText(out, bed, "standard_name", "altitude");
    putText(out, bed, "mesh", "Mesh2");
    putText(out, bed, "location", "node");
    nc_def_var(out, "time", NC_DOUBLE, 1, &time, &times);
    putText(out, times, "units", "seconds since 2000-01-01 00:00:00");
    // Time comes first, so that one step is one row. The second dimension has to agree with the
    // count the step loop writes: volumes on faces, points on nodes.
    const int levelShape[2] = {time, onFaces ? face : node};
    nc_def_var(out, "Mesh2_s1", NC_FLOAT, 2, levelShape, &level);
    putText(out, level, "standard_name", "sea_surface_height_above_geoid");
    putText(out, level, "mesh", "Mesh2");
    putText(out, level, "location", onFaces ? "face" : "node");
    // Dry as the stage is: its own markers.
    int stage = 0, krmTime = 0;
    nc_inq_varid(in, "stage", &stage);
    nc_inq_varid(in, "time", &krmTime);
    // Attributes are added while the output is still in define mode, before nc_enddef. The result
    // is not looked at, since a stage may lack either marker.
    for (const char* marker : {"_FillValue", "missing_value"}) nc_copy_att(in, stage, marker, out, level);
    status = nc_enddef(out);
    if (status != NC_NOERR) return fail("header", status);

    // Copies one variable in a single read and write; count must be the number of values in both.
    // netCDF converts between the type in the file and the one in memory, so the .krm file's own
    // type need not be known. The first call that fails skips those after it, and its status is
    // returned.
    auto copyWhole = [&](const char* name, int to, size_t count, bool integers) {
        int from = 0;
        int result = nc_inq_varid(in, name, &from);
        if (integers)
        {
            std::vector<int> values(count);
            if (result == NC_NOERR) result = nc_get_var_int(in, from, values.data());
            if (result == NC_NOERR) result = nc_put_var_int(out, to, values.data());
        }
        else
        {
            std::vector<double> values(count);
            if (result == NC_NOERR) result = nc_get_var_double(in, from, values.data());
            if (result == NC_NOERR) result = nc_put_var_double(out, to, values.data());
        }
        return result;
    };
    status = copyWhole("x", x, points, false);
    if (status == NC_NOERR) status = copyWhole("y", y, points, false);
    if (status == NC_NOERR) status = copyWhole("z", bed, points, false);
    if (status == NC_NOERR) status = copyWhole("volumes", faces, 3 * volumes, true);
    if (status != NC_NOERR) return fail("mesh", status);

    // A corner at one of the stage's markers, or not a number, is dry.
    std::vector<float> markers;
    // Either attribute may be absent, and either may hold several values; all that can be read as
    // floats are gathered, those of _FillValue first.
    for (const char* marker : {"_FillValue", "missing_value"})
    {
        size_t length = 0;
        if (nc_inq_attlen(in, stage, marker, &length) != NC_NOERR || length == 0) continue;
        std::vector<float> values(length);
        if (nc_get_att_float(in, stage, marker, values.data()) == NC_NOERR)
            markers.insert(markers.end(), values.begin(), values.end());
    }
    // The value written for a dry face: the first marker, which the level variable also carries as
    // an attribute, or NaN when the stage has none.
    const float dry = markers.empty() ? NAN : markers.front();
    // Only the face level needs the corners and the bed in memory; for the node level both stay
    // empty.
    std::vector<int> faceCorners(onFaces ? 3 * volumes : 0);
    std::vector<float> bedHeights(onFaces ? points : 0);
    if (onFaces)
    {
        int from = 0;
        status = nc_inq_varid(in, "volumes", &from);
        if (status == NC_NOERR) status = nc_get_var_int(in, from, faceCorners.data());
        if (status != NC_NOERR) return fail("volumes", status);
        status = nc_inq_varid(in, "z", &from);
        if (status == NC_NOERR) status = nc_get_var_float(in, from, bedHeights.data());
        if (status != NC_NOERR) return fail("z", status);
    }
    // A stage equal to the bed is dry, and the negated comparison makes a NaN bed dry too. The
    // markers still need their own test, because one far above the bed, such as 1e20, would pass
    // as deep water.
    auto isDry = [&](float value, int point) {
        if (std::isnan(value) || !(value > bedHeights[point])) return true;
        for (float marker : markers)
            if (value == marker) return true;
        return false;
    };

    std::vector<float> row(points), faceRow(onFaces ? volumes : 0);
    // The status in the condition ends the loop at the first step that fails, and the check after
    // the loop reports it.
    for (size_t t = 0; t < steps && status == NC_NOERR; ++t)
    {
        // The same start serves the time variable further down: that one has a single dimension,
        // so only start[0], the step, is read.
        size_t start[2] = {t, 0}, count[2] = {1, points};
        double value = 0.0;
        status = nc_get_vara_float(in, stage, start, count, row.data());
        if (status == NC_NOERR && onFaces)
        {
            for (size_t f = 0; f < volumes; ++f)
            {
                const int* k = &faceCorners[3 * f];
                const float a = row[k[0]], b = row[k[1]], c = row[k[2]];
                // Corners at 2, 3 and 4, all above their beds, give a face level of 3. If the
                // corner at 2 had its bed at 2, the whole face would be dry, however deep the
                // other two are.
                faceRow[f] = isDry(a, k[0]) || isDry(b, k[1]) || isDry(c, k[2]) ? dry : (a + b + c) / 3.0f;
            }
            size_t faceCount[2] = {1, volumes};
            status = nc_put_vara_float(out, level, start, faceCount, faceRow.data());
        }
        else if (status == NC_NOERR) status = nc_put_vara_float(out, level, start, count, row.data());
        if (status == NC_NOERR) status = nc_get_var1_double(in, krmTime, start, &value);
        if (status == NC_NOERR) status = nc_put_var1_double(out, times, start, &value);
    }
    if (status != NC_NOERR) return fail("steps", status);
    nc_close(in);
    // Closing can still write buffered data, so its status decides whether the run succeeded.
    status = nc_close(out);
    return status == NC_NOERR ? 0 : fail(argv[2], status);
}
