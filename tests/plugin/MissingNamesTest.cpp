// Files from another engine, through the real registry: a dimension or a
// variable under another name is refused with netCDF's text, and a second
// line names what was looked for and what the file has, so that the writer
// sees what to rename.
#include "TestSupport.h"

#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <netcdf.h>

#include <map>

namespace
{
    // A two-triangle model in CDL; each name may be written as another.
    std::string modelCdl(const std::map<std::string, std::string>& renamed, const std::string& extra = "")
    {
        // A name without an entry in the map comes back unchanged, so modelCdl({}) gives the model
        // under its required names. A declaration and its later uses go through the same lookup,
        // so a renamed dimension is also renamed in each variable's shape and the CDL stays valid.
        auto n = [&renamed](const std::string& name) {
            auto found = renamed.find(name);
            return found == renamed.end() ? name : found->second;
        };
        // The extra text goes right after "variables:", so its variables come before x in the
        // file's order. The unlimited dimension gets its length from the data: three times, and 12
        // stage values for 3 steps of 4 points, which is why the messages below give
        // number_of_timesteps as 3.
        return "netcdf model {\ndimensions:\n"
               "    " + n("number_of_volumes") + " = 2 ;\n"
               "    " + n("number_of_vertices") + " = 3 ;\n"
               "    " + n("number_of_points") + " = 4 ;\n"
               "    " + n("number_of_timesteps") + " = UNLIMITED ;\n"
               "variables:\n" + extra +
               "    double " + n("x") + "(" + n("number_of_points") + ") ;\n"
               "    double " + n("y") + "(" + n("number_of_points") + ") ;\n"
               "    float " + n("z") + "(" + n("number_of_points") + ") ;\n"
               "    int " + n("volumes") + "(" + n("number_of_volumes") + ", " + n("number_of_vertices") + ") ;\n"
               "    double " + n("time") + "(" + n("number_of_timesteps") + ") ;\n"
               "    float " + n("stage") + "(" + n("number_of_timesteps") + ", " + n("number_of_points") + ") ;\n"
               "data:\n"
               "    " + n("x") + " = 0, 1, 0, 1 ;\n"
               "    " + n("y") + " = 0, 0, 1, 1 ;\n"
               "    " + n("z") + " = 0, 0, 0, 0 ;\n"
               "    " + n("volumes") + " = 0, 1, 3, 0, 3, 2 ;\n"
               "    " + n("time") + " = 0, 60, 120 ;\n"
               "    " + n("stage") + " = 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 ;\n"
               "}\n";
    }

    // Both texts are asked of the netCDF library in use rather than written out here, so the tests
    // still match if its wording differs.
    const std::string noVariable = nc_strerror(NC_ENOTVAR);
    const std::string noDimension = nc_strerror(NC_EBADDIM);
}

// Each case goes through a classic and a netCDF-4 file, since the names and their order have to be
// reported alike from both.
TEST(MissingNames, EachRequiredNameUnderAnotherIsNamedWithWhatTheFileHas)
{
    struct Case
    {
        // From the required name to the one written in its place.
        std::map<std::string, std::string> renamed;
        // The first of the two warnings, netCDF's own text.
        std::string netcdfLine;
        std::string named;   // after the file's path
    };
    // The file's names are expected in the order modelCdl declares them, dimensions with their
    // lengths. The missing names are not in the map's order: the map sorts number_of_points before
    // number_of_volumes, yet the message has to name the volumes first. More than one missing name
    // turns the noun into its plural.
    const Case cases[] = {
        {{{"number_of_volumes", "faces"}}, noDimension,
         "no dimension \"number_of_volumes\"; the file has: faces (2), number_of_vertices (3), number_of_points (4), "
         "number_of_timesteps (3)"},
        {{{"number_of_vertices", "three"}}, noDimension,
         "no dimension \"number_of_vertices\"; the file has: number_of_volumes (2), three (3), number_of_points (4), "
         "number_of_timesteps (3)"},
        {{{"number_of_points", "nodes"}}, noDimension,
         "no dimension \"number_of_points\"; the file has: number_of_volumes (2), number_of_vertices (3), nodes (4), "
         "number_of_timesteps (3)"},
        {{{"number_of_timesteps", "time_steps"}}, noDimension,
         "no dimension \"number_of_timesteps\"; the file has: number_of_volumes (2), number_of_vertices (3), "
         "number_of_points (4), time_steps (3)"},
        {{{"number_of_points", "nodes"}, {"number_of_volumes", "cells"}}, noDimension,
         "no dimensions \"number_of_volumes\", \"number_of_points\"; the file has: cells (2), number_of_vertices (3), "
         "nodes (4), number_of_timesteps (3)"},
        {{{"x", "easting"}}, noVariable, "no variable \"x\"; the file has: easting, y, z, volumes, time, stage"},
        {{{"y", "northing"}}, noVariable, "no variable \"y\"; the file has: x, northing, z, volumes, time, stage"},
        {{{"z", "elevation"}}, noVariable, "no variable \"z\"; the file has: x, y, elevation, volumes, time, stage"},
        {{{"volumes", "triangles"}}, noVariable,
         "no variable \"volumes\"; the file has: x, y, z, triangles, time, stage"},
        {{{"time", "t"}}, noVariable, "no variable \"time\"; the file has: x, y, z, volumes, t, stage"},
        {{{"stage", "depth"}}, noVariable, "no variable \"stage\"; the file has: x, y, z, volumes, time, depth"},
        {{{"x", "lon"}, {"y", "lat"}, {"stage", "water_level"}}, noVariable,
         "no variables \"x\", \"y\", \"stage\"; the file has: lon, lat, z, volumes, time, water_level"},
    };
    for (const char* kind : {"nc3", "nc4"})
    {
        for (const Case& c : cases)
        {
            // The loops share their assertions, so the trace tells which kind of file and which
            // missing name a failure belongs to.
            SCOPED_TRACE(std::string(kind) + ": " + c.named);
            TempDir dir;
            const std::string path = dir.path("model.krm");
            // A fatal failure in a helper only returns from that helper. The wrapper ends the test
            // here too, so that no load is tried on a file that was not written.
            ASSERT_NO_FATAL_FAILURE(writeCdlOrFail(path, modelCdl(c.renamed), kind));
            // Made after the file is written and just before the load, so that it listens to the
            // load.
            NotifyCapture capture;
            EXPECT_FALSE(osgDB::readRefNodeFile(path).valid());
            // The whole list is compared, so a third message, a missing one or the two in the
            // wrong order would fail as well.
            EXPECT_EQ(withoutRegistryErrors(capture.at(osg::WARN)),
                      (std::vector<std::string>{c.netcdfLine, path + ": " + c.named}));
        }
    }
    // The same names as they should be: the model loads, with nothing said.
    TempDir dir;
    // The counterpart to the cases above: with an empty map the same CDL has to load, which shows
    // that those refusals come from the names and not from something else in the model.
    ASSERT_NO_FATAL_FAILURE(writeCdlOrFail(dir.path("model.krm"), modelCdl({})));
    QuietLoad load = loadQuietly(dir.path("model.krm"));
    EXPECT_TRUE(load.node.valid());
    // The streamed expression is evaluated only when the expectation fails, which means that there
    // is a first warning to show; with an empty list it is not touched.
    EXPECT_TRUE(load.warnings.empty()) << load.warnings[0];
}

TEST(MissingNames, AFileOfManyNamesOrNoneSaysSo)
{
    TempDir dir;
    // No variables at all.
    std::string bare = "netcdf bare {\ndimensions:\n    number_of_volumes = 2 ;\n    number_of_vertices = 3 ;\n"
                       "    number_of_points = 4 ;\n    number_of_timesteps = 1 ;\n}\n";
    // All four dimensions are there, so it is the search for variables that refuses this file.
    ASSERT_NO_FATAL_FAILURE(writeCdlOrFail(dir.path("bare.krm"), bare));
    {
        // The block ends this capture before the second one below is made.
        NotifyCapture capture;
        EXPECT_FALSE(osgDB::readRefNodeFile(dir.path("bare.krm")).valid());
        // With nothing to list, the message ends in words of its own instead of an empty list
        // after "the file has:".
        EXPECT_EQ(withoutRegistryErrors(capture.at(osg::WARN)),
                  (std::vector<std::string>{noVariable, dir.path("bare.krm") + ": no variables \"x\", \"y\", \"z\", "
                                                        "\"volumes\", \"time\", \"stage\"; the file has no variables"}));
    }

    // Forty variables of other kinds before the mesh: thirty are listed.
    std::string extra;
    // Built alongside the declarations: the part of the message that names v0 to v29, in file
    // order.
    std::string listed;
    for (int i = 0; i < 40; ++i)
    {
        // No shape in brackets makes each one a scalar, so they need none of the mesh's dimensions
        // and no data.
        extra += "    float v" + std::to_string(i) + " ;\n";
        if (i < 30) listed += "v" + std::to_string(i) + ", ";
    }
    // Only stage is renamed, so the file holds 40 + 6 = 46 variables. Thirty are listed, which
    // leaves the 16 of the message: v30 to v39 and the six of the mesh, depth among them.
    ASSERT_NO_FATAL_FAILURE(writeCdlOrFail(dir.path("many.krm"), modelCdl({{"stage", "depth"}}, extra)));
    NotifyCapture capture;
    EXPECT_FALSE(osgDB::readRefNodeFile(dir.path("many.krm")).valid());
    // Takes off the ", " after v29, because the message goes on with its own ", and 16 more".
    listed.resize(listed.size() - 2);
    EXPECT_EQ(withoutRegistryErrors(capture.at(osg::WARN)),
              (std::vector<std::string>{noVariable, dir.path("many.krm") + ": no variable \"stage\"; the file has: " +
                                                    listed + ", and 16 more"}));
}
