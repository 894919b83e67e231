#include "ReaderWriterKRM.h"
#include "KRMSceneLayout.h"
#include "KRMFileLayout.h"
#include "KRMLoadOptions.h"
#include "KRMReader.h"
#include "KRMMemory.h"
#include "KRMNotify.h"
#include "KRMSceneBuilder.h"
#include "KRMSceneChoice.h"

#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>

#include <new>
#include <sstream>

#include <sys/stat.h>

namespace
{
    void warn(const std::string& path, const std::string& what)
    {
        krmNotify(osg::WARN, path + ": " + what);
    }

    // netCDF opens what it is given: a FIFO would block it for ever, a
    // device could be read without end. Only a regular file is a model.
    bool isRegularFile(const std::string& path)
    {
        struct stat status;
        if (stat(path.c_str(), &status) != 0) return true;   // netCDF says why
        if (S_ISREG(status.st_mode)) return true;
        const char* kind = S_ISDIR(status.st_mode) ? "a directory" :
                           S_ISFIFO(status.st_mode) ? "a named pipe" :
                           S_ISCHR(status.st_mode) ? "a character device" :
                           S_ISBLK(status.st_mode) ? "a block device" :
                           S_ISSOCK(status.st_mode) ? "a socket" : "not a file";
        warn(path, std::string("is ") + kind + ", not a model file");
        return false;
    }
}

ReaderWriterKRM::ReaderWriterKRM()
{
    // Listed by the library's format listing (osgconv --formats).
    supportsExtension("krm", "KRM flood model result (netCDF)");
    // The registry looks for osgdb_nc.so for these: a link to this plug-in.
    supportsExtension("nc", "mesh model result: UGRID 1.0, ADCIRC or KRM layout (netCDF)");
    supportsOption(KRMScene::STREAM_OPTION, "build each time step when it is about to be shown");
    supportsOption(KRMScene::FULL_OPTION, "build every time step at load");
    supportsOption(std::string(KRMScene::THREADS_OPTION) + "<n>", "threads that build the time steps");
    supportsOption(KRMScene::ORIENT_OPTION, "read clockwise triangles (never water) as counter-clockwise");
    supportsOption(std::string(KRMScene::WET_OPTION) + "<metres>", "depth at which a point counts as wet in the whole run's maps (0.01)");
    supportsOption(std::string(KRMScene::LEVEL_OPTION) + "<name>", "the water level (or depth) variable of a mesh file (.nc)");
    supportsOption(std::string(KRMScene::BED_OPTION) + "<name>", "the bed variable of a mesh file (.nc)");
    supportsOption(KRMScene::FOLLOW_OPTION, "show the time steps a model still writing appends (classic-format files)");
    supportsOption(KRMScene::NO_STEPS_OPTION, "build no time step: the maps from every row read at load");
    supportsOption(KRMScene::NO_PASS_OPTION, "read no row for the depth range, the steps' deepest values or the maps");
    supportsOption(std::string(KRMScene::AHEAD_OPTION) + "<n>", "time steps built ahead of the one shown when streaming (0 to 9)");
}

bool ReaderWriterKRM::acceptsExtension(const std::string& extension) const
{
    return osgDB::equalCaseInsensitive(extension, "krm") || osgDB::equalCaseInsensitive(extension, "nc");
}

osgDB::ReaderWriter::ReadResult ReaderWriterKRM::readObject(const std::string& fileName, const Options* options) const
{
    return readNode(fileName, options);
}

osgDB::ReaderWriter::ReadResult ReaderWriterKRM::readNode(const std::string& fileName, const Options* options) const
{
    std::string extension = osgDB::getLowerCaseFileExtension(fileName);
    if (!acceptsExtension(extension)) return ReadResult::FILE_NOT_HANDLED;

    std::string path = osgDB::findDataFile(fileName, static_cast<const Options*>(0), osgDB::CASE_SENSITIVE);
    if (path.empty()) return ReadResult::FILE_NOT_FOUND;

    if (!isRegularFile(path)) return ReadResult(ReadResult::ERROR_IN_READING_FILE);

    KRMLoadOptions loadOptions;
    if (options) loadOptions.parse(options->getOptionString());
    // Only a classic file can be read while another process writes it.
    std::unique_ptr<KRMFileLayout> layout = describeFileLayout(path, loadOptions.layoutChoice);
    if (loadOptions.follow && !layout->canBeFollowed())
    {
        warn(path, "cannot be followed while it is written (only classic-format netCDF files can); "
                   "it is loaded as it is now");
        loadOptions.follow = false;
    }
    if (loadOptions.follow) loadOptions.mode = KRMLoadOptions::LOAD_STREAM;
    // A followed file's steps and passes come as it grows.
    if (loadOptions.follow && (loadOptions.noSteps || loadOptions.noPass))
    {
        warn(path, std::string("a followed file's steps and rows are all read: options ") + KRMScene::NO_STEPS_OPTION +
                   " and " + KRMScene::NO_PASS_OPTION + " are left out");
        loadOptions.noSteps = loadOptions.noPass = false;
    }
    // Without steps the scene holds what a streamed one holds at most.
    if (loadOptions.noSteps) loadOptions.mode = KRMLoadOptions::LOAD_STREAM;
    // Steps are drawn with the bed's normals: only a scene without them
    // leaves them out.
    const bool bedNormals = !(loadOptions.noSteps && loadOptions.noNormals);

    // The scene is chosen, full or streamed, when the reader reports the
    // model's sizes. Loaded in full, the reader goes when readNode returns
    // and closes the file on every path, while the scene keeps the arrays it
    // was given; a streamed scene takes it over and closes the file when it
    // goes.
    // Without steps a compact scene is the one without steps.
    const bool compact = loadOptions.compact && !loadOptions.noSteps;
    KRMSceneChoice choice(path, loadOptions.mode, compact);
    std::unique_ptr<KRMReader> reader(new KRMReader(path, std::move(layout), &choice, loadOptions.orient,
                                                    loadOptions.follow, bedNormals));
    if (!reader->isValid()) return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    const size_t npoints = reader->getNumberOfPoints();
    const size_t nvolumes = reader->getNumberOfBedslopeIndices() / 3;
    const size_t nsteps = reader->getNumberOfStoredTimesteps();
    const size_t waterFaces = reader->getNumberOfWaterFaces();
    const bool streaming = choice.isStreamed();

    // The library's arrays throw when memory runs out; that must not end
    // the program that asked for the model.
    osg::ref_ptr<osg::Node> scene;
    try
    {
        scene = buildModelScene(reader, path, loadOptions, streaming);
    }
    catch (const std::bad_alloc&)
    {
        scene = 0;
    }
    if (!scene)
    {
        std::ostringstream problem;
        problem << "not enough memory to load the model: it needs at least "
                << formatBytes(streaming ? estimateStreamedSceneBytes(npoints, nvolumes, nsteps, waterFaces, compact)
                                         : estimateSceneBytes(npoints, nvolumes, nsteps, waterFaces, compact))
                << ", and " << formatBytes(getAvailableMemory()) << " are available";
        warn(path, problem.str());
        return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    }
    return scene.release();
}
