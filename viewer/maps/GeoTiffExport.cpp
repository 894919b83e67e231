/*
 * Writes one whole-run map of a loaded flood scene as a raster file and returns 0, or 1 after one
 * line of reason on the stream. The mesh is read from the bed the scene draws, then update
 * traversals are run by hand until the map arrays appear, by name, in the sequence's user data.
 * The arrival time array serves twice: its presence ends the wait, and its NaNs mark the points
 * that stay dry. Values, wet flags and triangles are then sampled on a grid sized from the mesh's
 * bounds, and the grid goes to the writer.
 */
#include "GeoTiffExport.h"
#include "GeoTiffWriter.h"
#include "KRMSceneLayout.h"
#include "MapRaster.h"

#include <osg/FrameStamp>
#include <osg/Geometry>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgUtil/UpdateVisitor>

#include <chrono>
#include <cmath>
#include <new>
#include <sstream>
#include <thread>

namespace
{
    // A streamed scene's pass that stops moving for this long has failed.
    const double MAPS_STALL_SECONDS = 60.0;

    // Null stands both for a sequence without user data and for a name that is missing or is not
    // an array, so callers need only one test.
    osg::Array* findMapArray(osg::Sequence* sequence, const char* name)
    {
        osg::UserDataContainer* container = sequence->getUserDataContainer();
        return container ? dynamic_cast<osg::Array*>(container->getUserObject(name)) : 0;
    }

    // Update traversals, as a viewer's frames, until the maps are there.
    bool waitForMaps(osg::Node* root, osg::Sequence* sequence)
    {
        osg::ref_ptr<osgUtil::UpdateVisitor> update = new osgUtil::UpdateVisitor;
        osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
        update->setFrameStamp(stamp.get());
        // Update visitors follow active children by default, which under a sequence is just the
        // step being shown; this mode also reaches the callbacks below the other steps.
        update->setTraversalMode(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);
        double progress = -1.0, time = 0.0;
        auto moved = std::chrono::steady_clock::now();
        // Arrays already there end the wait before a single traversal.
        for (unsigned int frame = 0; !findMapArray(sequence, KRMScene::ARRIVAL_TIME); ++frame)
        {
            double now = -1.0;
            // With neither the arrival array nor a progress value there is nothing to wait for, so
            // this fails at once instead of after the stall limit.
            if (!sequence->getUserValue(KRMScene::MAPS_PROGRESS, now)) return false;
            // Any change of the progress restarts the clock, so a long pass may take far more than
            // 60 seconds in all, as long as it never stands still for that long.
            if (now != progress)
            {
                progress = now;
                moved = std::chrono::steady_clock::now();
            }
            else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - moved).count() > MAPS_STALL_SECONDS)
            {
                return false;
            }
            // Each pass gets a new frame number and a time 0.01 s later, so callbacks see time
            // advance as in a running viewer; the stall limit uses the steady clock instead.
            stamp->setFrameNumber(frame);
            stamp->setReferenceTime(time);
            stamp->setSimulationTime(time);
            time += 0.01;
            update->reset();
            root->accept(*update);
            // Leaves the processor to other threads between passes; without it the loop would spin
            // at full load.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The mesh's triangles, from the bed the scene draws.
    bool readMesh(osg::Node* root, osg::ref_ptr<osg::Vec3Array>* vertices, std::vector<unsigned int>* indices)
    {
        osg::Geode* bed = KRMScene::getBedGeode(root);
        // The first drawable alone is read, and the vertex array must be a Vec3Array; anything
        // else leaves the vertices null and the read fails.
        osg::Geometry* geometry = bed && bed->getNumDrawables() ? bed->getDrawable(0)->asGeometry() : 0;
        *vertices = geometry ? dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray()) : 0;
        if (!vertices->valid()) return false;
        for (unsigned int p = 0; p < geometry->getNumPrimitiveSets(); ++p)
        {
            const osg::PrimitiveSet* set = geometry->getPrimitiveSet(p);
            // Sets of other modes are skipped, so each three successive indices collected here are
            // one triangle.
            if (set->getMode() != GL_TRIANGLES) continue;
            for (unsigned int i = 0; i < set->getNumIndices(); ++i)
            {
                unsigned int index = set->index(i);
                // One index beyond the vertices refuses the whole mesh, since the indices are
                // later used to look up points, values and wet flags alike.
                if (index >= (*vertices)->size()) return false;
                indices->push_back(index);
            }
        }
        return true;
    }

    // The sizes must agree because entry i of the values belongs to vertex i. A null array fails
    // the cast and gives false, like an array of another type.
    template<class A>
    bool copyValues(osg::Array* array, size_t count, std::vector<double>* values)
    {
        A* typed = dynamic_cast<A*>(array);
        if (!typed || typed->size() != count) return false;
        values->assign(typed->begin(), typed->end());
        return true;
    }

    // The array may hold floats or doubles; both come out as doubles. If neither type fits, or the
    // name is missing, the result is false.
    bool readValues(osg::Sequence* sequence, const char* name, size_t count, std::vector<double>* values)
    {
        osg::Array* array = findMapArray(sequence, name);
        return copyValues<osg::FloatArray>(array, count, values) || copyValues<osg::DoubleArray>(array, count, values);
    }

    // The --crs text, else the file's own, else none; the line that says
    // which, when it is not the one asked for.
    bool chooseCoordinateSystem(osg::Node* root, const GeoTiffOptions& options, std::string* wkt,
                                std::string* note, std::string* error)
    {
        // Text the user gave must be readable, or the export stops; an unreadable system in the
        // model file only yields a note and a raster without one.
        if (!options.crs.empty()) return readCoordinateSystemText(options.crs, wkt, error);
        std::string own;
        if (!root->getUserValue(KRMScene::CRS_WKT, own) || own.empty())
        {
            *note = "no coordinate system: the model file names none and --crs was not given";
            return true;
        }
        std::string reason;
        if (!readCoordinateSystemText(own, wkt, &reason))
        {
            *note = "no coordinate system: GDAL cannot read the model file's (" + reason + ")";
            // Drops whatever the failed read may have left, so that the result is really "none".
            wkt->clear();
        }
        return true;
    }
}

// The checks run from cheap to costly: the scene, the wait for the maps, the raster's size, the
// coordinate system, and only then the raster itself.
int runGeoTiffExport(osg::Node* root, const GeoTiffOptions& options, const std::string& app, std::ostream& out)
{
    const std::string failure = app + ": cannot write " + options.path + ": ";
    osg::Sequence* sequence = KRMScene::getSequence(root);
    osg::ref_ptr<osg::Vec3Array> vertices;
    std::vector<unsigned int> indices;
    if (!sequence || !readMesh(root, &vertices, &indices))
    {
        out << failure << "the model is not a flood-model scene (one .krm file is needed)" << std::endl;
        return 1;
    }
    if (!waitForMaps(root, sequence))
    {
        out << failure << "the model's whole-run maps could not be made" << std::endl;
        return 1;
    }

    const size_t npoints = vertices->size();
    std::vector<double> values, arrival;
    // The wet flags need the arrival times whichever map was asked for, so both arrays must match
    // the mesh.
    if (!readValues(sequence, getGeoTiffMapArray(options.map), npoints, &values) ||
        !readValues(sequence, KRMScene::ARRIVAL_TIME, npoints, &arrival))
    {
        out << failure << "the model's maps do not match its mesh" << std::endl;
        return 1;
    }
    std::vector<bool> wet(npoints);
    // A NaN arrival time means the water never reached the point.
    for (size_t i = 0; i < npoints; ++i) wet[i] = !std::isnan(arrival[i]);

    osg::BoundingBox box;
    for (const osg::Vec3& vertex : *vertices) box.expandBy(vertex);
    size_t columns = 0, rows = 0;
    std::string error;
    // The empty mesh is tested first because a box that took in no point has its maximum below its
    // minimum, and the size would be computed from negative widths.
    if (npoints == 0 ||
        !sizeMapRaster(box.xMax() - box.xMin(), box.yMax() - box.yMin(), options.cell, GEOTIFF_MAX_CELLS, &columns,
                       &rows, &error))
    {
        out << failure << (npoints == 0 ? std::string("the mesh has no points") : error) << std::endl;
        return 1;
    }

    std::string wkt, note;
    // Done before rasterising, so a mistyped --crs is refused before the memory and time are
    // spent.
    if (!chooseCoordinateSystem(root, options, &wkt, &note, &error))
    {
        out << app << ": --crs " << options.crs << ": " << error << std::endl;
        return 1;
    }

    // Stays at 0, 0, 0 when the scene carries no origin.
    osg::Vec3d origin;
    root->getUserValue(KRMScene::ORIGIN, origin);
    // Depths and durations are 0 at a dry corner; levels and times have
    // none there.
    const MapValueKind kind = options.map == GeoTiffOptions::MAX_DEPTH || options.map == GeoTiffOptions::DURATION
                                  ? MAP_ALL_CORNERS : MAP_WET_CORNERS;
    MapRaster raster;
    try
    {
        // A grid within the cell limit can still be more than the machine can allocate, hence the
        // catch around it.
        rasteriseMap(*vertices, indices, values, wet, kind, origin, options.cell, columns, rows, GEOTIFF_NODATA, &raster);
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
    // The note comes only after a successful write, and the result is still 0.
    if (!note.empty()) out << app << ": " << options.path << ": " << note << std::endl;
    return 0;
}
