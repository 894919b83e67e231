// UGRID and ADCIRC files through the real registry: what opens, with its
// points, triangles, bed and water per step, and what is refused, with its
// line. The fixtures come from tools/MeshFileWriter.
#include "KRMSceneLayout.h"
#include "MeshFileWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <osg/Array>
#include <osg/Sequence>
#include <osg/UserDataContainer>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
    void writeOrFail(const std::string& path, const MeshFile& file)
    {
        std::string error;
        ASSERT_TRUE(writeMeshFile(path, file, &error)) << error;
    }

    double faceArea(const MeshRun& run, const std::vector<int>& face)
    {
        double twice = 0.0;
        for (size_t i = 0; i < face.size(); ++i)
        {
            const int a = face[i], b = face[(i + 1) % face.size()];
            twice += run.x[a] * run.y[b] - run.x[b] * run.y[a];
        }
        return std::fabs(0.5 * twice);
    }

    // A node's value from the faces around it: their area-weighted mean,
    // leaving out the faces without one (NaN), NaN where none has one.
    std::vector<double> nodesFromFaces(const MeshRun& run, const std::vector<double>& faces)
    {
        std::vector<double> sum(run.x.size(), 0.0), weight(run.x.size(), 0.0), nodes(run.x.size());
        for (size_t f = 0; f < run.faces.size(); ++f)
        {
            if (std::isnan(faces[f])) continue;
            for (int node : run.faces[f])
            {
                sum[node] += faceArea(run, run.faces[f]) * faces[f];
                weight[node] += faceArea(run, run.faces[f]);
            }
        }
        for (size_t n = 0; n < nodes.size(); ++n) nodes[n] = weight[n] > 0.0 ? sum[n] / weight[n] : std::nan("");
        return nodes;
    }

    // What a loaded scene should hold.
    struct Expected
    {
        std::vector<GLuint> triangles;
        std::vector<double> bed;
        std::vector<std::vector<double> > stage;   // NaN: dry, at the bed
    };

    // The quadrilateral 0 1 4 3 split along its shorter diagonal, 1 to 3.
    const std::vector<GLuint> SMALL_TRIANGLES = {0, 1, 3, 1, 4, 3, 1, 2, 5, 1, 5, 4};

    Expected onNodes(const MeshRun& run)
    {
        return {SMALL_TRIANGLES, run.bedNodes, run.levelNodes};
    }

    void expectScene(osg::Node* node, const MeshRun& run, const Expected& expected)
    {
        ASSERT_NE(node, nullptr);
        std::vector<Surface> scene = drawnScene(node);
        ASSERT_EQ(scene.size(), 1 + expected.stage.size());
        const Surface& bed = scene[0];
        EXPECT_EQ(bed.indices, expected.triangles);
        ASSERT_EQ(bed.vertices.size(), run.x.size());
        for (size_t p = 0; p < run.x.size(); ++p)
        {
            SCOPED_TRACE(p);
            EXPECT_FLOAT_EQ(bed.vertices[p].x(), run.x[p]);
            EXPECT_FLOAT_EQ(bed.vertices[p].y(), run.y[p]);
            EXPECT_NEAR(bed.vertices[p].z(), expected.bed[p], 1e-5);
        }
        for (size_t t = 0; t < expected.stage.size(); ++t)
        {
            SCOPED_TRACE(t);
            const Surface& step = scene[1 + t];
            ASSERT_EQ(step.vertices.size(), run.x.size());
            for (size_t p = 0; p < run.x.size(); ++p)
            {
                const double stage = std::isnan(expected.stage[t][p]) ? expected.bed[p] : expected.stage[t][p];
                EXPECT_NEAR(step.vertices[p].z(), stage, 1e-5) << "point " << p;
            }
        }
    }

    std::vector<double> times(osg::Node* node)
    {
        std::vector<double> values;
        osg::Sequence* sequence = KRMScene::getSequence(node);
        osg::UserDataContainer* container = sequence ? sequence->getUserDataContainer() : 0;
        osg::DoubleArray* array =
            container ? dynamic_cast<osg::DoubleArray*>(container->getUserObject(KRMScene::TIMES)) : 0;
        if (array) values.assign(array->begin(), array->end());
        return values;
    }

    bool anyContains(const std::vector<std::string>& lines, const std::string& text)
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    std::string joined(const std::vector<std::string>& lines)
    {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
}

// Every case of the writer opens through the registry with the same mesh,
// bed and water: the variables found by what they say, never by their
// order, names or long_name.
TEST(MeshFileTest, UgridFilesOpenWithTheirMeshBedAndWater)
{
    const MeshRun run = smallMeshRun();
    struct Case { const char* name; std::function<void(UgridChoice&)> choose; };
    const Case cases[] = {
        {"netCDF-4, from 0", [](UgridChoice&) {}},
        {"from 1", [](UgridChoice& c) { c.startIndex = 1; }},
        {"no start_index", [](UgridChoice& c) { c.writeStartIndex = false; }},
        {"classic", [](UgridChoice& c) { c.format = MeshFile::CLASSIC; }},
        {"64-bit offset", [](UgridChoice& c) { c.format = MeshFile::OFFSET64; }},
        {"CDF-5", [](UgridChoice& c) { c.format = MeshFile::CDF5; }},
        {"variables in reverse", [](UgridChoice& c) { c.reversedOrder = true; }},
        {"a long_name with direction", [](UgridChoice& c) { c.directionLongName = true; }},
        {"bed as a depth", [](UgridChoice& c) { c.bedAsDepth = true; }},
        {"water depth without a level", [](UgridChoice& c) { c.waterAsDepth = true; }},
        {"a 1-D mesh first", [](UgridChoice& c) { c.oneDimensionalMeshFirst = true; }},
        {"unused corners negative", [](UgridChoice& c) { c.negativeFill = true; }},
        {"a grid mapping", [](UgridChoice& c) { c.gridMapping = true; }},
        {"everything at once", [](UgridChoice& c) {
             c.startIndex = 1; c.reversedOrder = true; c.bedAsDepth = true; c.directionLongName = true;
             c.format = MeshFile::CLASSIC; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UgridChoice choice;
        c.choose(choice);
        TempDir dir;
        const std::string path = dir.path("run_map.nc");
        writeOrFail(path, ugridFile(run, choice));
        QuietLoad load = loadQuietly(path);
        EXPECT_TRUE(load.pluginWarnings().empty()) << joined(load.warnings);
        expectScene(load.node.get(), run, onNodes(run));
        EXPECT_EQ(times(load.node.get()), run.times);
    }
}

// The grid mapping's EPSG code, a number or a text, reaches the root as
// "EPSG:N" beside its text or alone; a code of another form is left out.
TEST(MeshFileTest, TheGridMappingsEpsgCodeReachesTheRoot)
{
    const MeshRun run = smallMeshRun();
    struct Case { const char* name; std::function<void(MeshFileVariable&)> change; bool wkt; const char* code; };
    const Case cases[] = {
        {"with its text", [](MeshFileVariable&) {}, true, "EPSG:32633"},
        {"EPSG_code alone", [](MeshFileVariable& crs) { crs.text.erase("crs_wkt"); }, false, "EPSG:32633"},
        {"a number", [](MeshFileVariable& crs) {
             crs.text.erase("crs_wkt"); crs.text.erase("epsg_code"); crs.numbers["epsg"] = 3857; }, false, "EPSG:3857"},
        {"digits, blanks, lower case", [](MeshFileVariable& crs) {
             crs.text.erase("crs_wkt"); crs.text["epsg_code"] = " epsg:025833 "; }, false, "EPSG:25833"},
        {"a path", [](MeshFileVariable& crs) {
             crs.text.erase("crs_wkt"); crs.text["epsg_code"] = "/etc/passwd"; }, false, ""},
        {"a negative number", [](MeshFileVariable& crs) {
             crs.text.erase("crs_wkt"); crs.text.erase("epsg_code"); crs.numbers["epsg"] = -5; }, false, ""},
        {"no code", [](MeshFileVariable& crs) { crs.text.erase("epsg_code"); }, true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UgridChoice choice;
        choice.gridMapping = true;
        MeshFile file = ugridFile(run, choice);
        ASSERT_NE(file.find("crs"), nullptr);
        c.change(*file.find("crs"));
        TempDir dir;
        const std::string path = dir.path("run_map.nc");
        writeOrFail(path, file);
        QuietLoad load = loadQuietly(path);
        ASSERT_TRUE(load.node.valid()) << joined(load.warnings);
        EXPECT_TRUE(load.pluginWarnings().empty()) << joined(load.warnings);
        std::string wkt, code;
        EXPECT_EQ(c.wkt, load.node->getUserValue(KRMScene::CRS_WKT, wkt));
        EXPECT_EQ(*c.code != 0, load.node->getUserValue(KRMScene::CRS_CODE, code));
        EXPECT_EQ(c.code, code);
    }
}

// Values on faces: the drawn surface takes each node's value as the
// area-weighted mean of the wet faces around it; the bed the same of every
// face.
TEST(MeshFileTest, FaceValuesBecomeTheAreaWeightedMeanOfTheWetFaces)
{
    const MeshRun run = smallMeshRun();
    for (bool depth : {false, true})
    {
        SCOPED_TRACE(depth ? "water depth" : "water level");
        UgridChoice choice;
        choice.waterOnFaces = true;
        choice.bedOnFaces = true;
        choice.waterAsDepth = depth;
        choice.velocity = true;
        TempDir dir;
        const std::string path = dir.path("faces.nc");
        writeOrFail(path, ugridFile(run, choice));
        QuietLoad load = loadQuietly(path);
        EXPECT_TRUE(load.pluginWarnings().empty()) << joined(load.warnings);
        Expected expected{SMALL_TRIANGLES, nodesFromFaces(run, run.bedFaces), {}};
        for (const std::vector<double>& faces : run.levelFaces)
            expected.stage.push_back(nodesFromFaces(run, faces));
        expectScene(load.node.get(), run, expected);
    }
}

// The ADCIRC layout, with its mesh variable and without: x, y, element
// counted from 1, depth positive down, zeta's -99999 dry.
TEST(MeshFileTest, AdcircFilesOpenWithOrWithoutTheirMeshVariable)
{
    const MeshRun run = smallTriangleRun();
    for (bool mesh : {false, true})
        for (MeshFile::Format format : {MeshFile::NETCDF4, MeshFile::CLASSIC})
        {
            SCOPED_TRACE(mesh ? "with its mesh variable" : "without");
            SCOPED_TRACE(format);
            TempDir dir;
            const std::string path = dir.path("fort.63.nc");
            writeOrFail(path, adcircFile(run, mesh, format));
            QuietLoad load = loadQuietly(path);
            EXPECT_TRUE(load.pluginWarnings().empty()) << joined(load.warnings);
            expectScene(load.node.get(), run, onNodes(run));
            EXPECT_EQ(times(load.node.get()), run.times);
        }
}

// A mesh of triangles alone takes a shorter way; a corner outside the nodes
// or unused is caught on it as on the general one.
TEST(MeshFileTest, TrianglesWithACornerOutsideOrUnusedAreCaught)
{
    struct Case { int corner; const char* line; };
    for (const Case& c : {Case{7, "variable element: face 1 has the node index 7, outside the 6 nodes (start_index 1)"},
                          Case{0, "variable element: face 1 has the node index 0, outside the 6 nodes (start_index 1)"},
                          Case{-1, "variable element: 1 of 4 faces have fewer than 3 nodes"}})
    {
        SCOPED_TRACE(c.corner);
        MeshFile file = adcircFile(smallTriangleRun(), true);
        file.find("element")->values[4] = c.corner;
        TempDir dir;
        const std::string path = dir.path("fort.63.nc");
        writeOrFail(path, file);
        QuietLoad load = loadQuietly(path);
        std::vector<std::string> lines = load.pluginWarnings();
        lines.insert(lines.end(), load.notices.begin(), load.notices.end());
        EXPECT_TRUE(anyContains(lines, c.line)) << joined(lines);
        EXPECT_EQ(load.node.valid(), c.corner < 0);
    }
}

// Several 2-D meshes: the first, named in a line.
TEST(MeshFileTest, OfSeveralMeshesTheFirstIsReadAndNamed)
{
    const MeshRun run = smallMeshRun();
    UgridChoice choice;
    choice.secondTwoDimensionalMesh = true;
    TempDir dir;
    const std::string path = dir.path("two.nc");
    writeOrFail(path, ugridFile(run, choice));
    QuietLoad load = loadQuietly(path);
    expectScene(load.node.get(), run, onNodes(run));
    EXPECT_TRUE(anyContains(load.notices, "several 2-D meshes (Mesh2, Mesh3): reading Mesh2")) << joined(load.notices);
}

// A face of fewer than 3 nodes is skipped with a line; the rest open.
TEST(MeshFileTest, FacesOfFewerThanThreeNodesAreSkippedWithALine)
{
    const MeshRun run = smallMeshRun();
    MeshFile file = ugridFile(run);
    MeshFileVariable* faces = file.find("Mesh2_face_nodes");
    ASSERT_NE(faces, nullptr);
    faces->values[10] = -999;   // face 2: 1 5 _ _
    TempDir dir;
    const std::string path = dir.path("short.nc");
    writeOrFail(path, file);
    QuietLoad load = loadQuietly(path);
    ASSERT_TRUE(load.node.valid()) << joined(load.warnings);
    EXPECT_EQ(drawnScene(load.node.get())[0].indices, std::vector<GLuint>(SMALL_TRIANGLES.begin(),
                                                                          SMALL_TRIANGLES.begin() + 9));
    EXPECT_TRUE(anyContains(load.notices, "1 of 3 faces have fewer than 3 nodes")) << joined(load.notices);
}

// What is refused, each with one line that names what is missing and what
// the file has; never the registry's "not implemented", never a crash.
TEST(MeshFileTest, FilesWithoutAMeshWaterBedOrTimeAreRefusedWithALine)
{
    const MeshRun run = smallMeshRun();
    struct Case { const char* name; std::function<void(MeshFile&)> change; const char* line; };
    const Case cases[] = {
        {"no mesh", [](MeshFile& f) { f.remove("Mesh2"); },
         "no 2-D mesh: no variable with cf_role = \"mesh_topology\" and topology_dimension = 2, nor the ADCIRC "
         "variables x, y, element, depth and zeta; the file has: Mesh2_face_nodes, Mesh2_node_x"},
        {"a 1-D mesh only", [](MeshFile& f) { f.find("Mesh2")->numbers["topology_dimension"] = 1; },
         "(Mesh2 has topology_dimension 1)"},
        {"no water", [](MeshFile& f) { f.remove("Mesh2_s1"); }, "no water level or depth on mesh Mesh2"},
        {"no bed", [](MeshFile& f) { f.remove("Mesh2_bed"); }, "no bed on mesh Mesh2"},
        {"no time", [](MeshFile& f) { f.remove("time"); }, "no time: no variable along time"},
        {"no node coordinate", [](MeshFile& f) { f.remove("Mesh2_node_y"); },
         "mesh Mesh2: no node coordinate variable Mesh2_node_y"},
        {"no connectivity", [](MeshFile& f) { f.remove("Mesh2_face_nodes"); },
         "mesh Mesh2: no face_node_connectivity variable Mesh2_face_nodes"},
        {"an index outside the nodes", [](MeshFile& f) { f.find("Mesh2_face_nodes")->values[5] = 6; },
         "variable Mesh2_face_nodes: face 1 has the node index 6, outside the 6 nodes (start_index 0)"},
        {"from 1, an index 0", [](MeshFile& f) {
             MeshFileVariable* faces = f.find("Mesh2_face_nodes");
             faces->numbers["start_index"] = 1; },
         "face 0 has the node index 0, outside the 6 nodes (start_index 1)"},
        {"an odd start_index", [](MeshFile& f) { f.find("Mesh2_face_nodes")->numbers["start_index"] = 7; },
         "has start_index 7, where 0 or 1 is expected"},
        {"an unknown location", [](MeshFile& f) { f.find("Mesh2_s1")->text["location"] = "corner"; },
         "no water level or depth on mesh Mesh2"},
        {"the water along another time", [](MeshFile& f) {
             f.dimensions.push_back({"time2", 3});
             f.find("Mesh2_s1")->dimensions[0] = "time2"; },
         "variable Mesh2_s1 runs along time2, but the time time along time: their time dimensions differ"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeshFile file = ugridFile(run);
        c.change(file);
        TempDir dir;
        const std::string path = dir.path("bad.nc");
        writeOrFail(path, file);
        QuietLoad load = loadQuietly(path);
        EXPECT_FALSE(load.node.valid());
        std::vector<std::string> lines = load.pluginWarnings();
        ASSERT_EQ(lines.size(), 1u) << joined(load.warnings);
        EXPECT_NE(lines[0].find(path + ": "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("not implemented"), std::string::npos);
    }
}

// The registry finds the plug-in for .nc by the link beside it; a KRM file
// named .nc opens as KRM, and a .krm file stays as it is.
TEST(MeshFileTest, TheRegistryOpensNcFilesThroughThePlugin)
{
    TempDir dir;
    KRMModel model = gridModel(3, 3, 0.1f, {std::vector<float>(9, 1.0f), std::vector<float>(9, 2.0f)});
    writeModelOrFail(dir.path("model.nc"), model);
    QuietLoad krm = loadQuietly(dir.path("model.nc"));
    ASSERT_TRUE(krm.node.valid()) << joined(krm.warnings);
    EXPECT_EQ(drawnScene(krm.node.get()).size(), 3u);

    // A mesh file named .krm is read as a .krm file: refused by its dimensions.
    writeOrFail(dir.path("mesh.krm"), ugridFile(smallMeshRun()));
    QuietLoad asKrm = loadQuietly(dir.path("mesh.krm"));
    EXPECT_FALSE(asKrm.node.valid());
    EXPECT_TRUE(anyContains(asKrm.pluginWarnings(), "no dimensions \"number_of_volumes\"")) << joined(asKrm.warnings);

    osgDB::ReaderWriter* readerWriter = osgDB::Registry::instance()->getReaderWriterForExtension("nc");
    ASSERT_NE(readerWriter, nullptr);
    EXPECT_EQ(readerWriter, osgDB::Registry::instance()->getReaderWriterForExtension("krm"))
        << "one plug-in, loaded once, for both names";
}

// Of several candidates a documented order decides, whatever the order of
// the variables; level= and bed= choose by name, and a name the file does
// not have is refused with its line.
TEST(MeshFileTest, LevelAndBedOptionsChooseByName)
{
    const MeshRun run = smallMeshRun();
    for (bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed ? "variables in reverse" : "in order");
        UgridChoice choice;
        choice.reversedOrder = reversed;
        MeshFile file = ugridFile(run, choice);
        // A second level, a metre up, of a less preferred name; a second bed
        // as a depth, a metre down.
        MeshFileVariable other = *file.find("Mesh2_s1");
        other.name = "Mesh2_s1_datum";
        other.text["standard_name"] = "sea_surface_height_above_reference_datum";
        for (double& value : other.values)
            if (value != -999.0) value += 1.0;
        MeshFileVariable depth = *file.find("Mesh2_bed");
        depth.name = "Mesh2_bed_depth";
        depth.text["standard_name"] = "sea_floor_depth_below_geoid";
        depth.text["positive"] = "down";
        for (double& value : depth.values) value = 1.0 - value;
        file.variables.insert(file.variables.begin(), other);
        file.variables.insert(file.variables.begin(), depth);
        TempDir dir;
        const std::string path = dir.path("two_levels.nc");
        writeOrFail(path, file);

        expectScene(loadQuietly(path).node.get(), run, onNodes(run));

        Expected chosen = onNodes(run);
        for (double& z : chosen.bed) z -= 1.0;
        for (std::vector<double>& row : chosen.stage)
            for (double& value : row) value += 1.0;
        QuietLoad named = loadQuietly(path, "level=Mesh2_s1_datum bed=Mesh2_bed_depth");
        EXPECT_TRUE(named.pluginWarnings().empty()) << joined(named.warnings);
        expectScene(named.node.get(), run, chosen);

        QuietLoad missing = loadQuietly(path, "level=Mesh2_nothing");
        EXPECT_FALSE(missing.node.valid());
        EXPECT_TRUE(anyContains(missing.pluginWarnings(), "no water level Mesh2_nothing on mesh Mesh2"))
            << joined(missing.warnings);
    }
}

// A variable of a location the conventions do not name is skipped, said
// once; the rest of the file opens.
TEST(MeshFileTest, AnUnknownLocationIsSkippedWithOneLine)
{
    const MeshRun run = smallMeshRun();
    MeshFile file = ugridFile(run);
    MeshFileVariable other = *file.find("Mesh2_s1");
    other.name = "Mesh2_s1_corner";
    other.text["location"] = "corner";
    file.variables.push_back(other);
    TempDir dir;
    const std::string path = dir.path("corner.nc");
    writeOrFail(path, file);
    QuietLoad load = loadQuietly(path);
    expectScene(load.node.get(), run, onNodes(run));
    const std::string line = "variable Mesh2_s1_corner: unknown location \"corner\": skipped";
    EXPECT_EQ(std::count_if(load.notices.begin(), load.notices.end(),
                            [&](const std::string& notice) { return notice.find(line) != std::string::npos; }), 1)
        << joined(load.notices);
}

// start_index = 1 is read the same in a netCDF-4 (HDF5) file as in a
// classic one, whatever integer type the connectivity and the attribute
// have: files written through HDF5 often store either as a 64-bit or an
// unsigned integer, or the attribute in another type than the variable.
TEST(MeshFileTest, StartIndexOneIsReadInNetcdf4FilesAsInClassicOnes)
{
    const MeshRun run = smallMeshRun();
    struct Case { MeshFile::Format format; int variableType; int attributeType; };
    const Case cases[] = {
        {MeshFile::NETCDF4, NC_INT, NC_INT},      {MeshFile::NETCDF4, NC_INT64, NC_INT64},
        {MeshFile::NETCDF4, NC_SHORT, NC_SHORT},  {MeshFile::NETCDF4, NC_INT, NC_BYTE},
        {MeshFile::NETCDF4, NC_INT, NC_INT64},    {MeshFile::NETCDF4, NC_INT64, NC_UBYTE},
        {MeshFile::NETCDF4, NC_INT, NC_USHORT},   {MeshFile::NETCDF4, NC_INT, NC_UINT},
        {MeshFile::NETCDF4, NC_INT64, NC_UINT64}, {MeshFile::CLASSIC, NC_INT, NC_INT},
        {MeshFile::CLASSIC, NC_SHORT, NC_SHORT},  {MeshFile::CLASSIC, NC_INT, NC_BYTE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("format " + std::to_string(c.format) + ", variable type " + std::to_string(c.variableType) +
                     ", start_index type " + std::to_string(c.attributeType));
        UgridChoice choice;
        choice.format = c.format;
        choice.startIndex = 1;
        MeshFile file = ugridFile(run, choice);
        MeshFileVariable* faces = file.find("Mesh2_face_nodes");
        ASSERT_NE(faces, nullptr);
        faces->type = c.variableType;
        TempDir dir;
        const std::string path = dir.path("run_map.nc");
        writeOrFail(path, file);
        {
            int ncid = 0, varid = 0;
            ASSERT_EQ(NC_NOERR, nc_open(path.c_str(), NC_WRITE, &ncid));
            ASSERT_EQ(NC_NOERR, nc_inq_varid(ncid, "Mesh2_face_nodes", &varid));
            ASSERT_EQ(NC_NOERR, nc_redef(ncid));
            ASSERT_EQ(NC_NOERR, nc_del_att(ncid, varid, "start_index"));
            const long long one = 1;
            ASSERT_EQ(NC_NOERR, nc_put_att_longlong(ncid, varid, "start_index", c.attributeType, 1, &one));
            ASSERT_EQ(NC_NOERR, nc_close(ncid));
        }
        QuietLoad load = loadQuietly(path);
        EXPECT_TRUE(load.pluginWarnings().empty()) << joined(load.warnings);
        expectScene(load.node.get(), run, onNodes(run));
    }
}
