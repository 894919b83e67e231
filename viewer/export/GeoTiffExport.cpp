#include "GeoTiffExport.h"
#include "GeoTiffWriter.h"
#include "KRMSceneLayout.h"
#include "MapRaster.h"
#include "MeshMatch.h"
#include "SceneReader.h"

#include <osg/ValueObject>

#include <cmath>
#include <new>
#include <sstream>

namespace
{
    // The --crs text, else the file's own (its text, else its EPSG code),
    // else none; the line that says which, when it is not the one asked for.
    void chooseCoordinateSystem(osg::Node* root, const GeoTiffOptions& options, std::string* wkt, std::string* note)
    {
        if (!options.crsWkt.empty())
        {
            *wkt = options.crsWkt;
            return;
        }
        std::string own;
        if ((!root->getUserValue(KRMScene::CRS_WKT, own) || own.empty()) &&
            (!root->getUserValue(KRMScene::CRS_CODE, own) || own.empty()))
        {
            *note = "no coordinate system: the model file names none and --crs was not given";
            return;
        }
        std::string reason;
        if (!readCoordinateSystemText(own, wkt, &reason))
        {
            *note = "no coordinate system: GDAL cannot read the model file's (" + reason + ")";
            wkt->clear();
        }
    }

    // One model's mesh, its map and where it was ever wet, its maps made
    // first; false after the line that says why. With onFaces, the map of
    // the faces where the scene has one (faces->count above 0): a face's
    // own value, and its arrival; else the points'.
    bool readModelMap(osg::Node* root, const GeoTiffOptions& options, const std::string& failure, std::ostream& out,
                      bool onFaces, BedMesh* mesh, std::vector<double>* values, std::vector<double>* arrival,
                      MeshFaces* faces)
    {
        *faces = MeshFaces();
        osg::Sequence* sequence = KRMScene::getSequence(root);
        if (!sequence || !readBedMesh(root, mesh))
        {
            out << failure << "the model is not a flood-model scene ("
                << (isGeoTiffOfTwoRuns(options) ? "two .krm files are needed" : "one .krm file is needed") << ")"
                << std::endl;
            return false;
        }
        const size_t npoints = mesh->vertices->size();
        const MapKindRow& row = getMapKindRow(options.map);
        if (!row.array)
        {
            // The bed's heights, at every point: no maps are needed.
            values->resize(npoints);
            for (size_t i = 0; i < npoints; ++i) (*values)[i] = (*mesh->vertices)[i].z();
            arrival->assign(npoints, 0.0);
            return true;
        }
        if (!waitForMaps(root, sequence))
        {
            out << failure << "the model's whole-run maps could not be made" << std::endl;
            return false;
        }
        if (onFaces && row.faceArray && readMeshFaces(sequence, npoints, faces) &&
            readMapValues(sequence, row.faceArray, faces->count, values) &&
            readMapValues(sequence, KRMScene::FACE_ARRIVAL_TIME, faces->count, arrival))
            return true;
        *faces = MeshFaces();
        if (!readMapValues(sequence, row.array, npoints, values) ||
            !readMapValues(sequence, KRMScene::ARRIVAL_TIME, npoints, arrival))
        {
            out << failure << "the model's maps do not match its mesh" << std::endl;
            return false;
        }
        return true;
    }

    std::string getTimeUnits(osg::Node* root)
    {
        return ::getTimeUnits(KRMScene::getSequence(root));
    }

    // Run 2 minus run 1 on their one mesh, each run's depth over its own
    // bed. A depth difference counts where either run was wet (a dry
    // point's depth is 0: no longer flooded is -depth 1, newly flooded
    // +depth 2); an arrival difference only where both arrived (a map with
    // no value at a dry corner); a bed difference everywhere. False after
    // the line that says why.
    bool sameFaces(const MeshFaces& a, const MeshFaces& b)
    {
        return a.count > 0 && a.count == b.count && a.triangles == b.triangles && a.faces == b.faces;
    }

    // Two runs on faces are differenced face by face when they share their
    // faces; else on their points.
    bool readDifferenceMap(osg::Node* loaded, const GeoTiffOptions& options, const std::string& failure,
                           std::ostream& out, BedMesh* mesh, std::vector<double>* values, std::vector<bool>* wet,
                           MeshFaces* faces)
    {
        osg::Group* group = loaded->asGroup();
        if (!group || KRMScene::getSequence(loaded) || group->getNumChildren() != 2)
        {
            out << failure << "a difference needs exactly two .krm files on one mesh" << std::endl;
            return false;
        }
        BedMesh second;
        std::vector<double> values2, arrival1, arrival2;
        MeshFaces faces2;
        if (!readModelMap(group->getChild(0), options, failure, out, true, mesh, values, &arrival1, faces) ||
            !readModelMap(group->getChild(1), options, failure, out, true, &second, &values2, &arrival2, &faces2))
            return false;
        if ((faces->count > 0 || faces2.count > 0) && !sameFaces(*faces, faces2) &&
            (!readModelMap(group->getChild(0), options, failure, out, false, mesh, values, &arrival1, faces) ||
             !readModelMap(group->getChild(1), options, failure, out, false, &second, &values2, &arrival2, &faces2)))
            return false;
        const std::string difference = describeMeshDifference(*mesh, second);
        if (!difference.empty())
        {
            out << failure << "the two files do not share a mesh: they differ in " << difference << std::endl;
            return false;
        }
        const MapKindRow& row = getMapKindRow(options.map);
        const bool times = row.unit == MAP_MODEL_TIME || row.unit == MAP_TIME_SPAN;
        const bool bothWet = row.corners == MAP_WET_CORNERS;
        if (times && getTimeUnits(group->getChild(0)) != getTimeUnits(group->getChild(1)))
        {
            out << failure << "the two files' times are in different units (" << getTimeUnits(group->getChild(0))
                << " and " << getTimeUnits(group->getChild(1)) << ")" << std::endl;
            return false;
        }
        wet->resize(values->size());
        for (size_t i = 0; i < values->size(); ++i)
        {
            const bool wet1 = !std::isnan(arrival1[i]), wet2 = !std::isnan(arrival2[i]);
            (*wet)[i] = bothWet ? wet1 && wet2 : wet1 || wet2;
            (*values)[i] = (*wet)[i] ? values2[i] - (*values)[i] : 0.0;
        }
        return true;
    }
}

int runGeoTiffExport(osg::Node* root, const GeoTiffOptions& options, const std::string& app, std::ostream& out)
{
    const std::string failure = app + ": cannot write " + options.path + ": ";
    BedMesh mesh;
    MeshFaces faces;
    std::vector<double> values, arrival;
    std::vector<bool> wet;
    if (isGeoTiffOfTwoRuns(options))
    {
        if (!readDifferenceMap(root, options, failure, out, &mesh, &values, &wet, &faces)) return 1;
        // The runs' own coordinate system: the first's.
        root = root->asGroup()->getChild(0);
    }
    else
    {
        if (!readModelMap(root, options, failure, out, true, &mesh, &values, &arrival, &faces)) return 1;
        wet.resize(arrival.size());
        for (size_t i = 0; i < arrival.size(); ++i) wet[i] = !std::isnan(arrival[i]);
    }
    const osg::Vec3Array* vertices = mesh.vertices.get();
    const size_t npoints = vertices->size();

    osg::BoundingBox box;
    for (const osg::Vec3& vertex : *vertices) box.expandBy(vertex);
    size_t columns = 0, rows = 0;
    std::string error;
    if (npoints == 0 ||
        !sizeMapRaster(box.xMax() - box.xMin(), box.yMax() - box.yMin(), options.cell, GEOTIFF_MAX_CELLS, &columns,
                       &rows, &error))
    {
        out << failure << (npoints == 0 ? std::string("the mesh has no points") : error) << std::endl;
        return 1;
    }

    std::string wkt, note;
    chooseCoordinateSystem(root, options, &wkt, &note);

    // Depths and durations are 0 at a dry corner; levels and times have
    // none there.
    const MapValueKind kind = getMapKindRow(options.map).corners;
    MapRaster raster;
    try
    {
        // A cell in a face takes that face's value, where the file gives
        // the water on faces.
        if (faces.count > 0)
            rasteriseFaceMap(*vertices, faces.triangles, faces.faces, values, wet, mesh.origin, options.cell, columns,
                             rows, GEOTIFF_NODATA, &raster);
        else
            rasteriseMap(*vertices, mesh.indices, values, wet, kind, mesh.origin, options.cell, columns, rows,
                         GEOTIFF_NODATA, &raster);
    }
    catch (const std::bad_alloc&)
    {
        out << failure << "not enough memory for a raster of " << columns << " x " << rows << " cells" << std::endl;
        return 1;
    }
    if (!writeGeoTiff(raster, GEOTIFF_NODATA, wkt, options.path, &error))
    {
        out << app << ": " << error << std::endl;
        return 1;
    }
    if (!note.empty()) out << app << ": " << options.path << ": " << note << std::endl;
    return 0;
}
