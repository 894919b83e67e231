// Writes the mesh fixtures of tools/MeshFileWriter into a folder, one file
// per case, for trying the plug-in on UGRID and ADCIRC files by hand.
#include "MeshFileWriter.h"

#include <cstdio>
#include <string>

// Builds two small runs in memory and writes the first once per UgridChoice, then the second twice
// through adcircFile. The first failed write ends the program, and files written before it stay in
// the folder.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        // Exit status 2 means wrong usage; a failed write gives 1.
        return 2;
    }
    const std::string folder = argv[1];
    const MeshRun run = smallMeshRun();
    struct Case { const char* name; UgridChoice choice; };
    // nodes stays as constructed, the baseline the other choices depart from.
    UgridChoice nodes, faces, oneBased, depth, water, classic, mapped;
    faces.waterOnFaces = true;
    faces.bedOnFaces = true;
    faces.velocity = true;
    oneBased.startIndex = 1;
    depth.bedAsDepth = true;
    water.waterAsDepth = true;
    classic.format = MeshFile::CLASSIC;
    mapped.gridMapping = true;
    // The array copies each choice, so settings changed below this point would not reach the
    // files.
    const Case cases[] = {{"ugrid_nodes.nc", nodes}, {"ugrid_faces.nc", faces}, {"ugrid_one_based.nc", oneBased},
                          {"ugrid_bed_depth.nc", depth}, {"ugrid_water_depth.nc", water},
                          {"ugrid_classic.nc", classic}, {"ugrid_mapped.nc", mapped}};
    std::string error;
    for (const Case& c : cases)
    {
        if (!writeMeshFile(folder + "/" + c.name, ugridFile(run, c.choice), &error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    const MeshRun triangles = smallTriangleRun();
    // The || stops at the first failure, so error is not overwritten by a second attempt.
    if (!writeMeshFile(folder + "/adcirc.nc", adcircFile(triangles, false), &error) ||
        !writeMeshFile(folder + "/adcirc_mesh.nc", adcircFile(triangles, true), &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
