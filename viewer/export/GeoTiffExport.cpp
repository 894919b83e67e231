#include "GeoTiffExport.h"
#include "GeoTiffWriter.h"
#include "HazardMap.h"
#include "KRMSceneLayout.h"
#include "MapRaster.h"
#include "MeshMatch.h"
#include "ModelTime.h"
#include "SceneReader.h"

#include <osg/ValueObject>

#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>
#include <utility>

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

    // The depth at every point of the mesh at the step (or, with a hazard,
    // its hazard value from the depth and the speed then; velocity whether
    // the file gave any), through the scene's probe, and where it is wet
    // then (arrival 0, else NaN, as the maps mark the wet points); false
    // after the line that says why.
    bool readStepDepth(osg::Group* root, unsigned int step, const HazardSettings* hazard, const std::string& failure,
                       std::ostream& out, const BedMesh& mesh, std::vector<double>* values,
                       std::vector<double>* arrival, bool* velocity)
    {
        const size_t npoints = mesh.vertices->size();
        double threshold = KRMScene::DEFAULT_WET_THRESHOLD;
        KRMScene::getSequence(root)->getUserValue(KRMScene::WET_THRESHOLD, threshold);
        values->assign(npoints, 0.0);
        arrival->assign(npoints, std::nan(""));
        // A group of points at a time: the probe holds their every step.
        const size_t group = getProbeFieldGroup(KRMScene::getSequence(root));
        std::vector<double> allX, allY, x, y;
        getProbePointsAtVertices(mesh, &allX, &allY);
        ProbeField field;
        for (size_t first = 0; first < npoints; first += group)
        {
            const size_t count = std::min(group, npoints - first);
            x.assign(allX.begin() + first, allX.begin() + first + count);
            y.assign(allY.begin() + first, allY.begin() + first + count);
            std::string error;
            if (!readProbeField(root, x, y, hazard != 0, &field, &error) || step >= field.steps)
            {
                out << failure << "the depth at step " << step + 1 << " cannot be read"
                    << (error.empty() ? std::string() : ": " + error) << std::endl;
                return false;
            }
            for (size_t i = 0; i < count; ++i)
            {
                if (!field.inside[i]) continue;
                const double depth = field.depth[i * field.steps + step];
                if (!(depth >= threshold))
                {
                    (*values)[first + i] = hazard ? 0.0 : depth;
                    continue;
                }
                (*arrival)[first + i] = 0.0;
                if (!hazard)
                {
                    (*values)[first + i] = depth;
                    continue;
                }
                const double speed = field.speed[i * field.steps + step];
                *velocity = *velocity || std::isfinite(speed);
                (*values)[first + i] = getHazardValue(hazard->scheme, depth, speed, hazard->debris);
            }
        }
        return true;
    }

    // One model's map as the raster reads it: the mesh and the values where
    // the scene holds them (a value made here, a bed's or a step's, held
    // here), whether each point (or face) was ever wet, and the faces.
    struct ModelMap
    {
        osg::ref_ptr<osg::Vec3Array> vertices;
        MeshIndices indices;
        osg::Vec3d origin;
        MapValues values;
        std::vector<bool> wet;
        MeshFaces faces;
    };

    // Wet where an arrival time is (NaN never wet).
    void readWet(const MapValues& arrival, std::vector<bool>* wet)
    {
        wet->resize(arrival.size());
        for (size_t i = 0; i < arrival.size(); ++i) (*wet)[i] = !std::isnan(arrival[i]);
    }

    // A copy of the map's mesh, for what reads a mesh as the scene reader
    // gives it.
    void copyBedMesh(const ModelMap& map, BedMesh* mesh)
    {
        mesh->vertices = map.vertices;
        mesh->indices.assign(map.indices.data(), map.indices.data() + map.indices.size());
        mesh->origin = map.origin;
    }

    // One model's mesh, its map and where it was ever wet, its maps made
    // first; false after the line that says why. With onFaces, the map of
    // the faces where the scene has one (faces.count above 0): a face's
    // own value, and its arrival; else the points'.
    bool readModelMap(osg::Node* root, const GeoTiffOptions& options, const std::string& failure, std::ostream& out,
                      bool onFaces, ModelMap* map, bool* velocity)
    {
        map->faces = MeshFaces();
        osg::Sequence* sequence = KRMScene::getSequence(root);
        if (!sequence || !viewMesh(root, &map->vertices, &map->indices))
        {
            out << failure << "the model is not a flood-model scene ("
                << (isGeoTiffOfTwoRuns(options) ? "two .krm files are needed" : "one .krm file is needed") << ")"
                << std::endl;
            return false;
        }
        map->origin = osg::Vec3d();
        root->getUserValue(KRMScene::ORIGIN, map->origin);
        const osg::Vec3Array& vertices = *map->vertices;
        const size_t npoints = vertices.size();
        const MapKindRow& row = getMapKindRow(options.map);
        if (!row.array)
        {
            // The bed's heights, at every point: no maps are needed.
            std::vector<double> bed(npoints);
            for (size_t i = 0; i < npoints; ++i) bed[i] = vertices[i].z();
            map->values.take(std::move(bed));
            map->wet.assign(npoints, true);
            return true;
        }
        if (!waitForMaps(root, sequence))
        {
            out << failure << "the model's whole-run maps could not be made" << std::endl;
            return false;
        }
        std::string error;
        const bool hazard = options.map == HAZARD_MAP;
        if (options.atStep)
        {
            BedMesh mesh;
            copyBedMesh(*map, &mesh);
            std::vector<double> values, arrival;
            if (!readStepDepth(root->asGroup(), options.step, hazard ? &options.hazard : 0, failure, out, mesh,
                               &values, &arrival, velocity))
                return false;
            map->values.take(std::move(values));
            MapValues arrivalView(arrival);
            readWet(arrivalView, &map->wet);
            return true;
        }
        if (hazard && !makeHazardMap(root->asGroup(), options.hazard, velocity, &error))
        {
            out << failure << "the hazard map could not be made: " << error << std::endl;
            return false;
        }
        MapValues arrival;
        if (onFaces && row.faceArray && readMeshFaces(sequence, npoints, &map->faces) &&
            viewMapValues(sequence, row.faceArray, map->faces.count, &map->values) &&
            viewMapValues(sequence, KRMScene::FACE_ARRIVAL_TIME, map->faces.count, &arrival))
        {
            readWet(arrival, &map->wet);
            return true;
        }
        map->faces = MeshFaces();
        if (!viewMapValues(sequence, row.array, npoints, &map->values) ||
            !viewMapValues(sequence, KRMScene::ARRIVAL_TIME, npoints, &arrival))
        {
            out << failure << "the model's maps do not match its mesh" << std::endl;
            return false;
        }
        readWet(arrival, &map->wet);
        // A hazard is none where the water never came, as a depth is 0.
        if (options.map == HAZARD_MAP)
            for (double& value : map->values.own())
                if (std::isnan(value)) value = 0.0;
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
    // faces; else on their points. The difference goes into first.
    bool readDifferenceMap(osg::Node* loaded, const GeoTiffOptions& options, const std::string& failure,
                           std::ostream& out, ModelMap* first)
    {
        osg::Group* group = loaded->asGroup();
        if (!group || KRMScene::getSequence(loaded) || group->getNumChildren() != 2)
        {
            out << failure << "a difference needs exactly two .krm files on one mesh" << std::endl;
            return false;
        }
        ModelMap second;
        bool velocity = false;
        if (!readModelMap(group->getChild(0), options, failure, out, true, first, &velocity) ||
            !readModelMap(group->getChild(1), options, failure, out, true, &second, &velocity))
            return false;
        if ((first->faces.count > 0 || second.faces.count > 0) && !sameFaces(first->faces, second.faces) &&
            (!readModelMap(group->getChild(0), options, failure, out, false, first, &velocity) ||
             !readModelMap(group->getChild(1), options, failure, out, false, &second, &velocity)))
            return false;
        BedMesh mesh1, mesh2;
        copyBedMesh(*first, &mesh1);
        copyBedMesh(second, &mesh2);
        const std::string difference = describeMeshDifference(mesh1, mesh2);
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
        std::vector<double>& values = first->values.own();
        std::vector<bool>& wet = first->wet;
        for (size_t i = 0; i < values.size(); ++i)
        {
            const bool wet1 = wet[i], wet2 = second.wet[i];
            wet[i] = bothWet ? wet1 && wet2 : wet1 || wet2;
            values[i] = wet[i] ? second.values[i] - values[i] : 0.0;
        }
        return true;
    }
}

namespace
{
    std::string formatNumber(double value)
    {
        std::ostringstream text;
        text.precision(15);
        text << value;
        return text.str();
    }

    // What a GIS is told of each map, as the band's description.
    std::string describeMap(const GeoTiffOptions& options)
    {
        std::string text;
        switch (options.map)
        {
            case MAX_DEPTH_MAP: text = "maximum water depth"; break;
            case MAX_STAGE_MAP: text = "maximum water level"; break;
            case ARRIVAL_MAP: text = "arrival time of the water"; break;
            case DURATION_MAP: text = "time wet"; break;
            case TIME_OF_MAX_MAP: text = "time of the maximum depth"; break;
            case HAZARD_MAP:
                text = options.atStep ? "flood hazard class at step " + std::to_string(options.step + 1)
                                      : "worst flood hazard class over the run";
                break;
            case BED_DIFFERENCE_MAP: text = "bed level difference, run 2 minus run 1"; break;
            default: text = getMapKindRow(options.map).name; break;
        }
        if (options.atStep && options.map == MAX_DEPTH_MAP) text = "water depth at step " + std::to_string(options.step + 1);
        if (options.difference) text += " difference, run 2 minus run 1";
        return text;
    }

    // The time maps' values in seconds from the units' reference, when the
    // units read as a time; the unit and the reference either way.
    void convertTimes(osg::Node* root, const GeoTiffOptions& options, MapValues* values, RasterMeaning* meaning)
    {
        const MapKindRow& row = getMapKindRow(options.map);
        if (row.unit != MAP_MODEL_TIME && row.unit != MAP_TIME_SPAN) return;
        const std::string units = getTimeUnits(root);
        ModelTimeUnits parsed;
        meaning->items.push_back(std::make_pair("TIME_UNITS_IN_FILE", units.empty() ? std::string("none") : units));
        if (units.empty() || !readModelTimeUnits(units, &parsed))
        {
            meaning->unit = units;
            meaning->items.push_back(std::make_pair(
                "TIME_REFERENCE", units.empty() ? std::string("model time as stored: the file gives no units")
                                                : "model time as stored, in " + units));
            return;
        }
        for (double& value : values->own())
            if (std::isfinite(value)) value *= parsed.secondsPerUnit;
        meaning->unit = "s";
        std::string reference = "seconds from the model's time 0";
        const std::string::size_type since = units.find(" since ");
        if (row.unit == MAP_MODEL_TIME && parsed.hasReference && since != std::string::npos)
            reference = "seconds since " + units.substr(since + 7);
        if (row.unit == MAP_TIME_SPAN) reference = "a length of time in seconds";
        meaning->items.push_back(std::make_pair("TIME_REFERENCE", reference));
    }

    // The hazard map's values made its classes, and what they are.
    void classifyHazard(const GeoTiffOptions& options, bool velocity, MapRaster* raster, float nodata,
                        RasterMeaning* meaning)
    {
        const HazardScheme scheme = options.hazard.scheme;
        for (float& value : raster->values)
            if (value != nodata) value = static_cast<float>(classifyHazardValue(scheme, value));
        meaning->unit = "class";
        meaning->items.push_back(std::make_pair(
            "HAZARD_SCHEME", scheme == HAZARD_AU ? std::string("H1 to H6 by depth, velocity and their product")
                                                 : "HR = d (v + 0.5) + DF, debris factor " +
                                                       describeDebris(options.hazard.debris)));
        meaning->items.push_back(std::make_pair(
            "HAZARD_VELOCITY", velocity ? std::string("from the file")
                                        : "not in the file: depth-only classes, as still water (v = 0)"));
        for (int c = 1; c <= getHazardClassCount(scheme); ++c)
            meaning->items.push_back(std::make_pair("HAZARD_CLASS_" + std::to_string(c), describeHazardClass(scheme, c)));
    }
}

bool makeGeoTiffRaster(osg::Node* root, const GeoTiffOptions& options, const std::string& failure, std::ostream& out,
                       GeoTiffRaster* made)
{
    ModelMap map;
    bool velocity = false;
    if (isGeoTiffOfTwoRuns(options))
    {
        if (!readDifferenceMap(root, options, failure, out, &map)) return false;
        // The runs' own coordinate system: the first's.
        root = root->asGroup()->getChild(0);
    }
    else if (!readModelMap(root, options, failure, out, true, &map, &velocity))
    {
        return false;
    }
    const osg::Vec3Array* vertices = map.vertices.get();
    const size_t npoints = vertices->size();
    const osg::Vec3d& origin = map.origin;

    osg::BoundingBox box;
    for (const osg::Vec3& vertex : *vertices) box.expandBy(vertex);
    size_t columns = 0, rows = 0;
    double left = 0.0, top = 0.0;
    std::string error;
    const bool sized =
        npoints > 0 &&
        (options.gridOrigin
             ? snapMapGrid(origin.x() + box.xMin(), origin.y() + box.yMin(), origin.x() + box.xMax(),
                           origin.y() + box.yMax(), options.cell, GEOTIFF_MAX_CELLS, &left, &top, &columns, &rows,
                           &error)
             : sizeMapRaster(box.xMax() - box.xMin(), box.yMax() - box.yMin(), options.cell, GEOTIFF_MAX_CELLS,
                             &columns, &rows, &error));
    if (!sized)
    {
        out << failure << (npoints == 0 ? std::string("the mesh has no points") : error) << std::endl;
        return false;
    }

    chooseCoordinateSystem(root, options, &made->wkt, &made->note);

    RasterMeaning& meaning = made->meaning;
    meaning = RasterMeaning();
    meaning.description = describeMap(options);
    const MapUnit unit = getMapKindRow(options.map).unit;
    meaning.unit = unit == MAP_DEPTH_METRES || unit == MAP_LEVEL_METRES ? "m" : "";
    std::string files;
    for (size_t i = 0; i < options.modelFiles.size(); ++i) files += (i == 0 ? "" : ", ") + options.modelFiles[i];
    if (isGeoTiffOfTwoRuns(options) && options.modelFiles.size() == 2)
        files = options.modelFiles[1] + " minus " + options.modelFiles[0];
    meaning.items.push_back(std::make_pair("MODEL_FILE", files));
    double threshold = KRMScene::DEFAULT_WET_THRESHOLD;
    if (osg::Sequence* sequence = KRMScene::getSequence(root)) sequence->getUserValue(KRMScene::WET_THRESHOLD, threshold);
    made->wetThreshold = threshold;
    meaning.items.push_back(std::make_pair("WET_THRESHOLD", formatNumber(threshold) + " m"));
    if (options.atStep)
    {
        meaning.items.push_back(std::make_pair("STEP", std::to_string(options.step + 1)));
        const osg::DoubleArray* times = getStepTimes(KRMScene::getSequence(root));
        if (times && options.step < times->size())
        {
            const std::string units = getTimeUnits(root);
            meaning.items.push_back(std::make_pair(
                "STEP_TIME", formatNumber((*times)[options.step]) + (units.empty() ? "" : " " + units)));
        }
    }
    convertTimes(root, options, &map.values, &meaning);

    // Depths and durations are 0 at a dry corner; levels and times have
    // none there.
    const MapValueKind kind = getMapKindRow(options.map).corners;
    MapRaster& raster = made->raster;
    try
    {
        // A cell in a face takes that face's value, where the file gives
        // the water on faces.
        if (map.faces.count > 0)
            rasteriseFaceMap(*vertices, map.faces.triangles, map.faces.faces, map.values, map.wet, origin,
                             options.gridOrigin, left, top, options.cell, columns, rows, GEOTIFF_NODATA, &raster);
        else if (options.gridOrigin)
            rasteriseMapOnGrid(*vertices, map.indices, map.values, map.wet, kind, origin, left, top, options.cell,
                               columns, rows, GEOTIFF_NODATA, &raster);
        else
            rasteriseMap(*vertices, map.indices, map.values, map.wet, kind, origin, options.cell, columns, rows,
                         GEOTIFF_NODATA, &raster);
    }
    catch (const std::bad_alloc&)
    {
        out << failure << "not enough memory for a raster of " << columns << " x " << rows << " cells" << std::endl;
        return false;
    }
    if (options.map == HAZARD_MAP) classifyHazard(options, velocity, &raster, GEOTIFF_NODATA, &meaning);
    return true;
}

int runGeoTiffExport(osg::Node* root, const GeoTiffOptions& options, const std::string& app, std::ostream& out)
{
    const std::string failure = app + ": cannot write " + options.path + ": ";
    GeoTiffRaster made;
    if (!makeGeoTiffRaster(root, options, failure, out, &made)) return 1;
    std::string error;
    if (!writeGeoTiff(made.raster, GEOTIFF_NODATA, made.wkt, options.path, &error, &made.meaning))
    {
        out << app << ": " << error << std::endl;
        return 1;
    }
    if (!made.note.empty()) out << app << ": " << options.path << ": " << made.note << std::endl;
    return 0;
}
