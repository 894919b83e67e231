/*
 * Writes a 3 x 3 grid model, alters the bytes of such a file on request, and loads files while
 * recording what happened. writeSampleModel has writeSampleHeader define the layout, then reopens
 * the file and gives each variable it finds as many values as its own dimensions ask for, so
 * unusual shapes are filled too. The two patch functions work on a file already read into a
 * string. loadThroughRegistry reads a path, lets checkSceneLayout judge the scene and returns the
 * findings in a SampleLoad, leaving the verdict to the caller.
 */
#include "SampleModel.h"
#include "KRMSceneLayout.h"
#include "TestSupport.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/TriangleIndexFunctor>
#include <osgDB/Registry>

#include <gtest/gtest.h>
#include <netcdf.h>

namespace
{
    // The grid's triangles, two per cell, counter-clockwise seen from above.
    const std::vector<int> GRID_VOLUMES = gridVolumes(3, 3);

    // The flat index i alone decides the value, so a shape larger than usual still gets defined
    // values. Stage takes its step from i / SAMPLE_POINTS: i = 13 is step 1 and gives 2.1, while
    // the bed reaches 0.5 at most.
    float floatValue(const std::string& name, size_t i)
    {
        if (name == "x") return static_cast<float>(i % 3);
        if (name == "y") return static_cast<float>((i / 3) % 3);
        if (name == "z") return 0.25f * static_cast<float>((i / 3) % 3);
        if (name == "time") return 10.0f * static_cast<float>(i);
        return 2.0f + 0.1f * static_cast<float>(i / SAMPLE_POINTS);   // stage, above the bed
    }

    // Fills one variable to the size its dimensions have; a record
    // dimension gets the layout's number of steps.
    bool fillVariable(int ncid, int varid, const std::string& name, const KRMLayout& layout,
                      const SampleValues& values)
    {
        int ndims = 0, unlimited = -1;
        int dimids[NC_MAX_VAR_DIMS];
        if (nc_inq_varndims(ncid, varid, &ndims) || nc_inq_vardimid(ncid, varid, dimids)) return false;
        nc_inq_unlimdim(ncid, &unlimited);
        // A scalar has no dimensions: both vectors are empty, total stays 1 and one value is
        // written.
        std::vector<size_t> start(ndims, 0), count(ndims, 1);
        size_t total = 1;
        for (int d = 0; d < ndims; ++d)
        {
            // The file's own length for an unlimited dimension is the number of records written so
            // far, so the wanted count has to come from the layout.
            if (dimids[d] == unlimited) count[d] = layout.ntimesteps;
            else if (nc_inq_dimlen(ncid, dimids[d], &count[d])) return false;
            total *= count[d];
        }
        // Leaving here also keeps corners.back() below from being called on an empty vector.
        if (total == 0) return true;
        if (name == "volumes")
        {
            std::vector<int> corners(total);
            // The 24 grid indices repeat when the shape asks for more: 8 volumes of 4 corners need
            // 32 values, and i = 24 starts again at the first.
            for (size_t i = 0; i < total; ++i) corners[i] = GRID_VOLUMES[i % (SAMPLE_VOLUMES * 3)];
            if (values.replaceLastCorner) corners.back() = values.lastCorner;
            return nc_put_vara_int(ncid, varid, start.data(), count.data(), corners.data()) == NC_NOERR;
        }
        std::vector<float> data(total);
        for (size_t i = 0; i < total; ++i) data[i] = floatValue(name, i);
        return nc_put_vara_float(ncid, varid, start.data(), count.data(), data.data()) == NC_NOERR;
    }

    // TriangleIndexFunctor derives from this type and calls it once per triangle. The pointer has
    // no initial value, so it must be set before accept runs.
    struct TriangleCounter
    {
        size_t* count;
        void operator()(unsigned int, unsigned int, unsigned int) { ++*count; }
    };

    size_t trianglesOf(osg::Node* node)
    {
        size_t count = 0;
        osg::Geode* geode = node ? node->asGeode() : 0;
        for (unsigned int i = 0; geode && i < geode->getNumDrawables(); ++i)
        {
            osg::TriangleIndexFunctor<TriangleCounter> counter;
            counter.count = &count;
            geode->getDrawable(i)->accept(counter);
        }
        return count;
    }

    // Stores only the first problem found. sceneLayoutHolds becomes true after every step has
    // passed, so an early return leaves it false even though steps is already set.
    void checkSceneLayout(osg::Node* node, SampleLoad& load)
    {
        osg::Group* root = node ? node->asGroup() : 0;
        osg::Geode* bed = KRMScene::getBedGeode(root);
        osg::Sequence* sequence = KRMScene::getSequence(root);
        if (!root || root->getNumChildren() != 2) load.layoutProblem = "the root is no group of two children";
        else if (!bed) load.layoutProblem = "child 0 is no geode \"bedslope\"";
        else if (!sequence) load.layoutProblem = "child 1 is no sequence";
        if (!load.layoutProblem.empty()) return;

        load.steps = sequence->getNumChildren();
        for (unsigned int i = 0; i < load.steps; ++i)
        {
            if (!sequence->getChild(i)->asGeode())
            {
                load.layoutProblem = "step " + std::to_string(i) + " is no geode";
                return;
            }
            if (trianglesOf(sequence->getChild(i)) > 0) ++load.wetSteps;
        }
        load.sceneLayoutHolds = true;
    }
}

KRMLayout sampleLayout(KRMLayout::Format format)
{
    KRMLayout layout;
    layout.format = format;
    layout.nvolumes = SAMPLE_VOLUMES;
    layout.npoints = SAMPLE_POINTS;
    layout.ntimesteps = SAMPLE_STEPS;
    return layout;
}

bool writeSampleModel(const std::string& path, const KRMLayout& layout, const SampleValues& values)
{
    if (!writeSampleHeader(path, layout)) return false;
    int ncid = 0, nvars = 0;
    if (nc_open(path.c_str(), NC_WRITE, &ncid) != NC_NOERR) return false;
    bool ok = nc_inq_nvars(ncid, &nvars) == NC_NOERR;
    for (int varid = 0; ok && varid < nvars; ++varid)
    {
        char name[NC_MAX_NAME + 1] = "";
        ok = nc_inq_varname(ncid, varid, name) == NC_NOERR && fillVariable(ncid, varid, name, layout, values);
    }
    // The close is the left operand so that it runs even when filling a variable failed.
    return (nc_close(ncid) == NC_NOERR) && ok;
}

bool writeSampleHeader(const std::string& path, const KRMLayout& layout)
{
    KRMFileWriter writer;
    bool ok = writer.create(path, layout) && writer.close();
    if (!ok) ADD_FAILURE() << path << ": " << writer.getError();
    return ok;
}

namespace
{
    std::string bigEndian64(uint64_t value)
    {
        std::string bytes(8, '\0');
        for (int i = 7; i >= 0; --i, value >>= 8) bytes[i] = static_cast<char>(value & 0xff);
        return bytes;
    }
}

// The name is searched together with its 8-byte length, so a longer name that merely contains it
// does not match. When nothing matches, or the field would pass the end, the bytes stay as they
// were.
bool patchCdf5DimensionLength(std::string& bytes, const std::string& dimension, uint64_t length)
{
    // A dimension is its name's length, the name padded to 4 bytes, then its length.
    size_t at = bytes.find(bigEndian64(dimension.size()) + dimension);
    if (at == std::string::npos) return false;
    // Skips the 8 length bytes and the padded name: 17 characters take 20 bytes, so the field is
    // at + 28; 16 need no padding, which gives at + 24.
    size_t field = at + 8 + (dimension.size() + 3) / 4 * 4;
    if (field + 8 > bytes.size()) return false;
    bytes.replace(field, 8, bigEndian64(length));
    return true;
}

// The record count follows the 4-byte magic number. The string must hold at least 12 bytes, so
// that 8 are swapped for 8 and later offsets stay valid.
void patchCdf5RecordCount(std::string& bytes, uint64_t records)
{
    bytes.replace(4, 8, bigEndian64(records));
}

SampleLoad loadThroughRegistry(const std::string& path)
{
    SampleLoad load;
    load.openFilesBefore = countOpenFiles();
    {
        // This block ends before the second count of open files, so by then the result has let go
        // of its node and the capture has put back the previous notify handler.
        NotifyCapture capture;
        testing::internal::CaptureStdout();
        osgDB::ReaderWriter::ReadResult result = osgDB::Registry::instance()->readNode(path, 0);
        testing::internal::GetCapturedStdout();
        load.status = result.status();
        load.hasNode = result.getNode() != 0;
        if (load.hasNode) checkSceneLayout(result.getNode(), load);
        load.warnings = capture.at(osg::WARN);
        load.notifications = capture.all();
    }
    load.openFilesAfter = countOpenFiles();
    return load;
}
