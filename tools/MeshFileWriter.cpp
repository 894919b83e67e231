/*
 * Builds small water models in memory, lays them out as netCDF variables and writes them to disk.
 * A MeshRun holds plain numbers: nodes, faces, bed, and one row of levels per time step, with NaN
 * where it is dry. ugridFile and adcircFile turn a run into a MeshFile, a description whose parts
 * refer to each other by name, and writeMeshFile turns that into a file. Nothing touches the disk
 * before that last step, so a caller can still alter the description with find and remove. A
 * dimension of length 0 stands for the unlimited one throughout.
 */
#include "MeshFileWriter.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <sstream>

// Returns the first variable of that name, or 0 if there is none. The pointer goes into the
// variables vector, so adding or removing a variable can leave it dangling.
MeshFileVariable* MeshFile::find(const std::string& name)
{
    for (MeshFileVariable& variable : variables)
        if (variable.name == name) return &variable;
    return 0;
}

// Drops each variable of that name and does nothing if there is none. Attributes of other
// variables that mention the name stay as they are, and so do the dimensions.
void MeshFile::remove(const std::string& name)
{
    variables.erase(std::remove_if(variables.begin(), variables.end(),
                                   [&](const MeshFileVariable& v) { return v.name == name; }),
                    variables.end());
}

namespace
{
    // True on an error, with the message stored if the caller wants one. Callers chain it as ok &&
    // !failed(...), so after the first failure no later call runs and the first message is kept.
    bool failed(int status, const std::string& what, std::string* error)
    {
        if (status == NC_NOERR) return false;
        if (error) *error = what + ": " + nc_strerror(status);
        return true;
    }

    // The creation flags for the format. NC_CLOBBER in each of them means that an existing file at
    // the path is replaced.
    int formatMode(MeshFile::Format format)
    {
        switch (format)
        {
            case MeshFile::CLASSIC: return NC_CLOBBER;
            case MeshFile::OFFSET64: return NC_CLOBBER | NC_64BIT_OFFSET;
            case MeshFile::CDF5: return NC_CLOBBER | NC_64BIT_DATA;
            case MeshFile::NETCDF4: return NC_CLOBBER | NC_NETCDF4;
        }
        return NC_CLOBBER;
    }
}

// Writes in the order that netCDF's classic model demands: dimensions, attributes and variables
// first, then the end of the header, then the values. Returns false with the first error in
// *error, if error is given.
bool writeMeshFile(const std::string& path, const MeshFile& file, std::string* error)
{
    int ncid = 0;
    // Without a file there is no handle to close, so this is the one early return; later failures
    // run on to nc_close.
    if (failed(nc_create(path.c_str(), formatMode(file.format), &ncid), path, error)) return false;
    bool ok = true;
    // Variables name their dimensions, while netCDF wants ids, so the ids are kept by name for the
    // shapes below.
    std::map<std::string, int> dimids;
    for (const auto& dimension : file.dimensions)
    {
        int id = 0;
        ok = ok && !failed(nc_def_dim(ncid, dimension.first.c_str(), dimension.second == 0 ? NC_UNLIMITED
                                                                                            : dimension.second, &id),
                           "dimension " + dimension.first, error);
        dimids[dimension.first] = id;
    }
    for (const auto& global : file.globals)
        ok = ok && !failed(nc_put_att_text(ncid, NC_GLOBAL, global.first.c_str(), global.second.size(),
                                           global.second.c_str()), "attribute " + global.first, error);
    std::vector<int> varids;
    for (const MeshFileVariable& variable : file.variables)
    {
        std::vector<int> shape;
        // Each name has to be among file.dimensions, since looking up an unknown one here would
        // yield id 0. A variable without dimensions gets an empty shape and becomes a scalar, as
        // the mesh topology and crs variables do.
        for (const std::string& name : variable.dimensions) shape.push_back(dimids[name]);
        int varid = 0;
        ok = ok && !failed(nc_def_var(ncid, variable.name.c_str(), variable.type, static_cast<int>(shape.size()),
                                      shape.data(), &varid), "variable " + variable.name, error);
        varids.push_back(varid);
        // _FillValue goes first: netCDF-4 takes it only before the values.
        for (const auto& number : variable.numbers)
        {
            const std::string what = variable.name + ":" + number.first;
            // The attribute takes the variable's own type, which netCDF requires of _FillValue. On
            // an integer variable the number is cut to an int; otherwise the library converts the
            // double, to float for an NC_FLOAT variable.
            if (variable.type == NC_INT)
            {
                int value = static_cast<int>(number.second);
                ok = ok && !failed(nc_put_att_int(ncid, varid, number.first.c_str(), NC_INT, 1, &value), what, error);
            }
            else
            {
                ok = ok && !failed(nc_put_att_double(ncid, varid, number.first.c_str(), variable.type, 1,
                                                     &number.second), what, error);
            }
        }
        for (const auto& text : variable.text)
            ok = ok && !failed(nc_put_att_text(ncid, varid, text.first.c_str(), text.second.size(),
                                               text.second.c_str()), variable.name + ":" + text.first, error);
    }
    // Classic formats accept values only once define mode has ended, so the whole header must be
    // complete by here.
    ok = ok && !failed(nc_enddef(ncid), "end of the header", error);
    // varids has one entry per variable in the same order, so v indexes both.
    for (size_t v = 0; ok && v < file.variables.size(); ++v)
    {
        const MeshFileVariable& variable = file.variables[v];
        // A variable without values is still defined with its attributes; that is enough for those
        // that only carry attributes.
        if (variable.values.empty()) continue;
        // Counts from the dimensions; the unlimited one from the values.
        std::vector<size_t> start(variable.dimensions.size(), 0), count;
        // The product of the lengths after the first dimension, that is, the values in one time
        // step. With dimensions time and node, 6 nodes and 18 values, inner is 6 and count[0]
        // becomes 18 / 6 = 3 steps. Only the first dimension is worked out this way, so the
        // unlimited one has to come first.
        size_t inner = 1;
        for (size_t d = 0; d < variable.dimensions.size(); ++d)
        {
            size_t length = 0;
            for (const auto& dimension : file.dimensions)
                if (dimension.first == variable.dimensions[d]) length = dimension.second;
            count.push_back(length);
            if (d > 0) inner *= length;
        }
        if (!count.empty() && count[0] == 0) count[0] = inner > 0 ? variable.values.size() / inner : 0;
        // The library reads as many doubles as the counts multiply to, so values must hold at
        // least that many. It converts them to the variable's type, and a scalar takes one value
        // with empty counts.
        ok = !failed(nc_put_vara_double(ncid, varids[v], start.data(), count.data(), variable.values.data()),
                     "values of " + variable.name, error);
    }
    // Closes after a failure too, to release the handle. An error from closing is reported only if
    // all went well before, so it does not replace an earlier message.
    int closed = nc_close(ncid);
    return ok && !failed(closed, path, error);
}

namespace
{
    // Fills in the header part of a variable; number attributes and values are left empty for the
    // caller to add.
    MeshFileVariable variable(const std::string& name, int type, const std::vector<std::string>& dimensions,
                              const std::map<std::string, std::string>& text = {})
    {
        MeshFileVariable v;
        v.name = name;
        v.type = type;
        v.dimensions = dimensions;
        v.text = text;
        return v;
    }

    // Step rows one after another, a NaN as the fill value.
    std::vector<double> rows(const std::vector<std::vector<double> >& steps, double fill)
    {
        // Time varies slowest, which matches variables shaped time by node or time by face.
        std::vector<double> values;
        for (const std::vector<double>& row : steps)
            for (double value : row) values.push_back(std::isnan(value) ? fill : value);
        return values;
    }
}

// Three faces over six nodes and three steps, small enough to check by hand. The values differ
// between steps, and on faces the level offset and x velocity differ from face to face as well, so
// mixed-up indices show.
MeshRun smallMeshRun()
{
    MeshRun run;
    // Node p: the quadrilateral 0 1 4 3 is shorter from 1 to 3 than from 0 to 4.
    run.x = {0.0, 10.0, 20.0, 0.0, 12.0, 20.0};
    run.y = {0.0, 0.0, 0.0, 10.0, 10.0, 10.0};
    // Corners run counter-clockwise. The first face has four corners and the others three, so a
    // face table made from this run needs unused slots.
    run.faces = {{0, 1, 4, 3}, {1, 2, 5}, {1, 5, 4}};
    // The bed falls with x: -1 at x = 0, -2 at x = 10 and -3 at x = 20.
    for (double x : run.x) run.bedNodes.push_back(-1.0 - 0.1 * x);
    for (const std::vector<int>& face : run.faces)
    {
        // A face's bed is the mean over its corners: for face 0, (-1 - 2 - 2.2 - 1) / 4 = -1.55.
        double sum = 0.0;
        for (int node : face) sum += run.bedNodes[node];
        run.bedFaces.push_back(sum / face.size());
    }
    run.times = {0.0, 3600.0, 7200.0};
    const double nan = std::nan("");
    for (size_t t = 0; t < run.times.size(); ++t)
    {
        std::vector<double> nodes, faces, u, v;
        // Water stands 0.5 deep at the nodes in the first step and gains 1 per step. Faces start
        // at 0.25 instead, plus 0.01 times the face index, so node and face data cannot be taken
        // for one another.
        for (size_t p = 0; p < run.x.size(); ++p) nodes.push_back(run.bedNodes[p] + 0.5 + t);
        for (size_t f = 0; f < run.faces.size(); ++f)
        {
            faces.push_back(run.bedFaces[f] + 0.25 + t + 0.01 * f);
            u.push_back(0.1 * (t + 1) + f);
            v.push_back(0.2 * (t + 1));
        }
        // Dry spots exist in the first step only. Node 2 belongs to face 1 alone, so both sets of
        // levels are dry in the same corner. The velocities there keep their numbers.
        if (t == 0)
        {
            nodes[2] = nan;
            faces[1] = nan;
        }
        run.levelNodes.push_back(nodes);
        run.levelFaces.push_back(faces);
        run.velocityX.push_back(u);
        run.velocityY.push_back(v);
    }
    return run;
}

// The same nodes with the quadrilateral cut along its shorter diagonal, 1 to 3, about 14.1 long
// against 15.6. There are now four faces, so the values for the old three are cleared; bed and
// levels at the nodes still hold.
MeshRun smallTriangleRun()
{
    MeshRun run = smallMeshRun();
    run.faces = {{0, 1, 3}, {1, 4, 3}, {1, 2, 5}, {1, 5, 4}};
    run.bedFaces.clear();
    run.levelFaces.clear();
    run.velocityX.clear();
    run.velocityY.clear();
    return run;
}

// A grid of nx by ny points 10 apart, of any size, with a wet front that moves along x. It fills
// levels at the nodes only: levelFaces and the velocities stay empty, so it suits files with water
// on nodes.
MeshRun gridMeshRun(int nx, int ny, int steps)
{
    MeshRun run;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
        {
            run.x.push_back(10.0 * i);
            run.y.push_back(10.0 * j);
            run.bedNodes.push_back(-0.01 * i);
        }
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i)
        {
            // Point p is at column i of row j; the corners go counter-clockwise from the lower
            // left. The bed below is taken half a cell on, at the centre.
            const int p = j * nx + i;
            run.faces.push_back({p, p + 1, p + nx + 1, p + nx});
            run.bedFaces.push_back(-0.01 * (i + 0.5));
        }
    for (int t = 0; t < steps; ++t)
    {
        std::vector<double> nodes(run.x.size());
        for (size_t p = 0; p < nodes.size(); ++p)
        {
            const int i = static_cast<int>(p % nx);
            // The wet columns grow in whole numbers: with nx = 20 and 4 steps, 5, 10, 15 and then
            // all 20. With more steps than columns the first steps can be fully dry. The wet level
            // is flat at 0.5.
            nodes[p] = i < (t + 1) * nx / steps ? 0.5 : std::nan("");
        }
        run.levelNodes.push_back(nodes);
        run.times.push_back(60.0 * t);
    }
    return run;
}

// Lays out a run by the UGRID convention, with each choice changing one aspect of the file. Bed
// and water choose their location independently, and the run must have values for the location
// chosen.
MeshFile ugridFile(const MeshRun& run, const UgridChoice& choice)
{
    MeshFile file;
    file.format = choice.format;
    size_t maxNodes = 0;
    // The face table is rectangular, so its width is the corner count of the largest face.
    for (const std::vector<int>& face : run.faces) maxNodes = std::max(maxNodes, face.size());
    file.dimensions = {{"nMesh2_node", run.x.size()}, {"nMesh2_face", run.faces.size()},
                       {"nMaxMesh2_face_nodes", maxNodes}, {"time", 0}};
    file.globals["Conventions"] = "CF-1.8 UGRID-1.0";

    // Puts a complete one-dimensional mesh ahead of the real one. Both then have the cf_role
    // mesh_topology, and topology_dimension, 1 against 2, tells them apart.
    if (choice.oneDimensionalMeshFirst)
    {
        file.dimensions.push_back({"nMesh1_node", 2});
        file.dimensions.push_back({"nMesh1_edge", 1});
        file.dimensions.push_back({"Two", 2});
        MeshFileVariable mesh1 = variable("Mesh1", NC_INT, {}, {{"cf_role", "mesh_topology"},
                                          {"node_coordinates", "Mesh1_node_x Mesh1_node_y"},
                                          {"edge_node_connectivity", "Mesh1_edge_nodes"}});
        mesh1.numbers["topology_dimension"] = 1;
        file.variables.push_back(mesh1);
        MeshFileVariable edges = variable("Mesh1_edge_nodes", NC_INT, {"nMesh1_edge", "Two"},
                                          {{"cf_role", "edge_node_connectivity"}});
        edges.values = {0, 1};
        file.variables.push_back(edges);
        MeshFileVariable x1 = variable("Mesh1_node_x", NC_DOUBLE, {"nMesh1_node"},
                                       {{"standard_name", "projection_x_coordinate"}});
        x1.values = {0.0, 5.0};
        MeshFileVariable y1 = variable("Mesh1_node_y", NC_DOUBLE, {"nMesh1_node"},
                                       {{"standard_name", "projection_y_coordinate"}});
        y1.values = {0.0, 5.0};
        file.variables.push_back(x1);
        file.variables.push_back(y1);
    }

    MeshFileVariable mesh = variable("Mesh2", NC_INT, {}, {{"cf_role", "mesh_topology"},
                                     {"long_name", choice.directionLongName ? "Topology of the mesh, flow direction "
                                                                              "positive east"
                                                                            : "Topology data of 2D unstructured mesh"},
                                     {"node_coordinates", "Mesh2_node_x Mesh2_node_y"},
                                     {"face_node_connectivity", "Mesh2_face_nodes"},
                                     {"face_dimension", "nMesh2_face"}});
    mesh.numbers["topology_dimension"] = 2;
    file.variables.push_back(mesh);

    MeshFileVariable faces = variable("Mesh2_face_nodes", NC_INT, {"nMesh2_face", "nMaxMesh2_face_nodes"},
                                      {{"cf_role", "face_node_connectivity"}, {"long_name", "Maps every face to its "
                                                                                            "corner nodes"}});
    // Marks the slots that a face does not use: either -1 with no _FillValue to announce it, or
    // -999 with one.
    const int unused = choice.negativeFill ? -1 : -999;
    if (!choice.negativeFill) faces.numbers["_FillValue"] = unused;
    // The base is added to the node numbers below whether or not this attribute is written.
    // Without it, the file does not state what its numbers start from.
    if (choice.writeStartIndex) faces.numbers["start_index"] = choice.startIndex;
    // With a base of 1 and a width of 4, the triangle 1 2 5 becomes 2 3 6 -999. The unused mark is
    // not shifted by the base.
    for (const std::vector<int>& face : run.faces)
        for (size_t k = 0; k < maxNodes; ++k)
            faces.values.push_back(k < face.size() ? face[k] + choice.startIndex : unused);
    file.variables.push_back(faces);

    // Added to both bed and water further down. It names the crs variable, which the same switch
    // adds near the end.
    const std::map<std::string, std::string> mapped = choice.gridMapping ? std::map<std::string, std::string>{
                                                          {"grid_mapping", "crs"}} : std::map<std::string, std::string>{};
    MeshFileVariable x = variable("Mesh2_node_x", NC_DOUBLE, {"nMesh2_node"},
                                  {{"standard_name", "projection_x_coordinate"}, {"units", "m"}});
    x.values = run.x;
    MeshFileVariable y = variable("Mesh2_node_y", NC_DOUBLE, {"nMesh2_node"},
                                  {{"standard_name", "projection_y_coordinate"}, {"units", "m"}});
    y.values = run.y;
    file.variables.push_back(x);
    file.variables.push_back(y);

    // Location, dimension and values all follow bedOnFaces and have to change together.
    const std::string bedLocation = choice.bedOnFaces ? "face" : "node";
    MeshFileVariable bed = variable(choice.bedAsDepth ? "Mesh2_depth" : "Mesh2_bed", NC_DOUBLE,
                                    {choice.bedOnFaces ? "nMesh2_face" : "nMesh2_node"},
                                    {{"mesh", "Mesh2"}, {"location", bedLocation}, {"units", "m"}});
    bed.text["standard_name"] = choice.bedAsDepth ? "sea_floor_depth_below_geoid" : "altitude";
    bed.text["positive"] = choice.bedAsDepth ? "down" : "up";
    // As a depth the sign turns, in step with the positive attribute: a bed of -2 is written as 2
    // with positive down.
    for (double z : choice.bedOnFaces ? run.bedFaces : run.bedNodes) bed.values.push_back(choice.bedAsDepth ? -z : z);
    for (const auto& m : mapped) bed.text[m.first] = m.second;
    file.variables.push_back(bed);

    MeshFileVariable time = variable("time", NC_DOUBLE, {"time"}, {{"standard_name", "time"},
                                     {"units", "seconds since 2000-01-01 00:00:00"}, {"calendar", "standard"}});
    time.values = run.times;
    file.variables.push_back(time);

    const std::string waterLocation = choice.waterOnFaces ? "face" : "node";
    const std::string waterDimension = choice.waterOnFaces ? "nMesh2_face" : "nMesh2_node";
    const std::vector<std::vector<double> >& levels = choice.waterOnFaces ? run.levelFaces : run.levelNodes;
    // Beds come from the same location as the levels, so index i means the same place in both when
    // depths are formed.
    const std::vector<double>& beds = choice.waterOnFaces ? run.bedFaces : run.bedNodes;
    MeshFileVariable water = variable(choice.waterAsDepth ? "Mesh2_waterdepth" : "Mesh2_s1", NC_FLOAT,
                                      {"time", waterDimension}, {{"mesh", "Mesh2"}, {"location", waterLocation},
                                      {"units", "m"}});
    water.text["standard_name"] = choice.waterAsDepth ? "sea_floor_depth_below_sea_surface"
                                                      : "sea_surface_height_above_geoid";
    water.text["long_name"] = choice.directionLongName ? "Water level, positive in the vertical direction"
                                                       : "Water level";
    // Attribute and data both start from dryFill and are both stored as float, so they still match
    // after rounding.
    water.numbers["_FillValue"] = choice.dryFill;
    for (const auto& m : mapped) water.text[m.first] = m.second;
    // A copy, since the run is const and may be laid out again with other choices.
    std::vector<std::vector<double> > values = levels;
    // Depth is level minus bed: -1.5 - (-2) = 0.5. This must come before rows() puts in the fill
    // value: NaN survives the subtraction, while a fill value would be shifted by the bed and no
    // longer match.
    if (choice.waterAsDepth)
        for (std::vector<double>& row : values)
            for (size_t i = 0; i < row.size(); ++i) row[i] -= beds[i];
    water.values = rows(values, choice.dryFill);
    file.variables.push_back(water);

    // The run has velocities for faces only, so they go out only when the water is there too. They
    // have no _FillValue, and a NaN would become 0.
    if (choice.velocity && choice.waterOnFaces)
    {
        MeshFileVariable u = variable("Mesh2_ucx", NC_FLOAT, {"time", "nMesh2_face"},
                                      {{"mesh", "Mesh2"}, {"location", "face"}, {"units", "m s-1"},
                                       {"standard_name", "sea_water_x_velocity"}});
        // Copied before the values are set, so only the name, the standard name and the values
        // need replacing.
        MeshFileVariable v = u;
        v.name = "Mesh2_ucy";
        v.text["standard_name"] = "sea_water_y_velocity";
        u.values = rows(run.velocityX, 0.0);
        v.values = rows(run.velocityY, 0.0);
        file.variables.push_back(u);
        file.variables.push_back(v);
    }

    if (choice.gridMapping)
    {
        MeshFileVariable crs = variable("crs", NC_INT, {}, {{"grid_mapping_name", "transverse_mercator"},
                                        {"epsg_code", "EPSG:32633"},
                                        {"crs_wkt", "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\","
                                                    "SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
                                                    "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                                                    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],"
                                                    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
                                                    "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],"
                                                    "AUTHORITY[\"EPSG\",\"32633\"]]"}});
        // Leaves the projection's name and the code under a differently spelled attribute, without
        // the WKT text. It matters only along with gridMapping.
        if (choice.epsgCodeOnly)
        {
            crs.text.erase("crs_wkt");
            crs.text.erase("epsg_code");
            crs.text["EPSG_code"] = "EPSG:32633";
        }
        file.variables.push_back(crs);
    }

    if (choice.secondTwoDimensionalMesh)
    {
        // A copy of the mesh under other names, after the first.
        file.dimensions.push_back({"nMesh3_node", run.x.size()});
        file.dimensions.push_back({"nMesh3_face", run.faces.size()});
        // The copies are taken after the originals are filled, so they share coordinates, face
        // numbers and base. Each name that points to another variable or dimension has to be
        // changed, except the face width, which is shared. Bed and water stay on Mesh2.
        MeshFileVariable mesh3 = mesh;
        mesh3.name = "Mesh3";
        mesh3.text["node_coordinates"] = "Mesh3_node_x Mesh3_node_y";
        mesh3.text["face_node_connectivity"] = "Mesh3_face_nodes";
        mesh3.text["face_dimension"] = "nMesh3_face";
        MeshFileVariable faces3 = faces;
        faces3.name = "Mesh3_face_nodes";
        faces3.dimensions = {"nMesh3_face", "nMaxMesh2_face_nodes"};
        MeshFileVariable x3 = x, y3 = y;
        x3.name = "Mesh3_node_x";
        x3.dimensions = {"nMesh3_node"};
        y3.name = "Mesh3_node_y";
        y3.dimensions = {"nMesh3_node"};
        file.variables.push_back(mesh3);
        file.variables.push_back(faces3);
        file.variables.push_back(x3);
        file.variables.push_back(y3);
    }

    // Dimensions keep their order and variables refer to each other by name, so the file means the
    // same with its variables reversed. A mesh that was put first now comes after the main one.
    if (choice.reversedOrder) std::reverse(file.variables.begin(), file.variables.end());
    return file;
}

// Lays out a run in the manner of ADCIRC output, with bed and water at the nodes. Each face must
// have exactly three corners, as in smallTriangleRun, because the element table is fixed at three
// per row.
MeshFile adcircFile(const MeshRun& run, bool meshTopology, MeshFile::Format format)
{
    MeshFile file;
    file.format = format;
    file.dimensions = {{"time", 0}, {"node", run.x.size()}, {"nele", run.faces.size()}, {"nvertex", 3}};
    MeshFileVariable time = variable("time", NC_DOUBLE, {"time"}, {{"long_name", "model time"},
                                     {"standard_name", "time"}, {"units", "seconds since 2000-01-01 00:00:00"}});
    time.values = run.times;
    file.variables.push_back(time);
    MeshFileVariable x = variable("x", NC_DOUBLE, {"node"}, {{"long_name", "longitude"}, {"units", "degrees_east"},
                                  {"positive", "east"}});
    x.values = run.x;
    MeshFileVariable y = variable("y", NC_DOUBLE, {"node"}, {{"long_name", "latitude"}, {"units", "degrees_north"},
                                  {"positive", "north"}});
    y.values = run.y;
    file.variables.push_back(x);
    file.variables.push_back(y);
    MeshFileVariable element = variable("element", NC_INT, {"nele", "nvertex"}, {{"long_name", "element"},
                                        {"units", "nondimensional"}});
    // Node numbers start from 1 in either case; only with the topology does the file say so
    // through start_index.
    if (meshTopology)
    {
        element.text["cf_role"] = "face_node_connectivity";
        element.numbers["start_index"] = 1;
    }
    for (const std::vector<int>& face : run.faces)
        for (int node : face) element.values.push_back(node + 1);
    file.variables.push_back(element);
    MeshFileVariable depth = variable("depth", NC_DOUBLE, {"node"}, {{"long_name", "distance below geoid"},
                                      {"units", "m"}, {"positive", "down"}});
    // Depth is positive down, so a bed of -2 is written as 2.
    for (double z : run.bedNodes) depth.values.push_back(-z);
    file.variables.push_back(depth);
    MeshFileVariable zeta = variable("zeta", NC_DOUBLE, {"time", "node"}, {{"long_name", "water surface elevation "
                                                                                         "above geoid"},
                                     {"standard_name", "sea_surface_height_above_geoid"}, {"units", "m"}});
    zeta.numbers["_FillValue"] = -99999.0;
    // Dry nodes get the same number as the _FillValue above; the two must be changed together.
    zeta.values = rows(run.levelNodes, -99999.0);
    if (meshTopology)
    {
        MeshFileVariable mesh = variable("adcirc_mesh", NC_INT, {}, {{"cf_role", "mesh_topology"},
                                         {"long_name", "mesh topology"}, {"node_coordinates", "x y"},
                                         {"face_node_connectivity", "element"}});
        mesh.numbers["topology_dimension"] = 2;
        file.variables.push_back(mesh);
        depth.text["mesh"] = "adcirc_mesh";
        depth.text["location"] = "node";
        zeta.text["mesh"] = "adcirc_mesh";
        zeta.text["location"] = "node";
        // depth was already copied into the list, so its new attributes reach the file only by
        // replacing that copy. It is second from the end, as the mesh was just added after it.
        // zeta is not in the list yet and needs no such step.
        file.variables[file.variables.size() - 2] = depth;
    }
    file.variables.push_back(zeta);
    return file;
}
