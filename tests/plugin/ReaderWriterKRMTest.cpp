// The plug-in as every client meets it: loaded by the registry from the
// build tree (OSG_LIBRARY_PATH), asked for files by name.
#include "KRMSceneLayout.h"
#include "OwningReader.h"
#include "UpdateClock.h"
#include "TestSupport.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/NodeVisitor>
#include <osg/Sequence>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace
{
    // Built once before main runs, which also creates the registry. The two tests at the end pass
    // this name to the registry to load, close or find the library file.
    const std::string pluginName = osgDB::Registry::instance()->createLibraryNameForExtension("krm");

    osgDB::ReaderWriter* krmReaderWriter()
    {
        // The registry looks among its loaded readers first and opens the plug-in library only if
        // none fits, so this also works after a test has closed the library. It gives null when no
        // library is found, so callers check before use.
        return osgDB::Registry::instance()->getReaderWriterForExtension("krm");
    }

    // Records every data-file lookup that goes through the registry.
    class FindFileRecorder : public osgDB::FindFileCallback
    {
    public:
        virtual std::string findDataFile(const std::string& fileName, const osgDB::Options* options,
                                         osgDB::CaseSensitivity caseSensitivity)
        {
            // Recorded before the search runs, so a file that is not found leaves an entry as
            // well.
            lookups.push_back(fileName);
            sensitivities.push_back(caseSensitivity);
            return osgDB::FindFileCallback::findDataFile(fileName, options, caseSensitivity);
        }
        std::vector<std::string> lookups;
        std::vector<osgDB::CaseSensitivity> sensitivities;
    };

    // Installs the recorder for one scope. The destructor sets no callback instead of putting an
    // earlier one back, so two of these must not be nested.
    class RecordLookups
    {
    public:
        RecordLookups(): recorder(new FindFileRecorder) { osgDB::Registry::instance()->setFindFileCallback(recorder.get()); }
        ~RecordLookups() { osgDB::Registry::instance()->setFindFileCallback(0); }
        osg::ref_ptr<FindFileRecorder> recorder;
    };

    struct Load
    {
        osgDB::ReaderWriter::ReadResult result;
        std::string out;
        std::vector<std::string> warnings;
    };

    // Calls the plug-in's readNode directly, so a test sees the exact status and not just a node
    // or null. Without an option string the reader gets null options.
    Load load(const std::string& fileName, const char* optionString = 0)
    {
        Load load;
        NotifyCapture capture;
        osgDB::ReaderWriter* readerWriter = krmReaderWriter();
        EXPECT_NE(readerWriter, nullptr) << "no plug-in for krm below OSG_LIBRARY_PATH";
        // EXPECT_NE does not stop the function, and ASSERT_NE cannot be used in one that returns a
        // value, so this return guards the call below. The caller then sees a default result with
        // no node.
        if (!readerWriter) return load;
        osg::ref_ptr<osgDB::Options> options = optionString ? new osgDB::Options(optionString) : 0;
        // Starts after the plug-in lookup, so the text holds only what readNode prints. googletest
        // allows one stdout capture at a time, so each start needs its matching get before the
        // next.
        testing::internal::CaptureStdout();
        load.result = readerWriter->readNode(fileName, options.get());
        load.out = testing::internal::GetCapturedStdout();
        load.warnings = capture.at(osg::WARN);
        return load;
    }

    // Two steps give "[KRM Loader]  2 stages, loading 0 1 finished loading" and a newline, with a
    // space before the newline. With zero steps no numbers stand between "loading" and "finished".
    // Tests compare the whole text, so spacing counts.
    std::string progressLine(unsigned int steps)
    {
        std::string line = "[KRM Loader]  " + std::to_string(steps) + " stages, loading";
        for (unsigned int i = 0; i < steps; ++i) line += " " + std::to_string(i);
        return line + " finished loading \n";
    }

    // A 3 x 3 grid rising in y; step t wets the rows up to t.
    KRMModel risingWater(unsigned int steps)
    {
        // The stage is 2.5 in rows up to t and 0.5 * j above them. For t = 1 the rows j = 0, 1, 2
        // get 2.5, 2.5 and 1.0; from t = 2 on all three rows are at 2.5.
        return gridModel(3, 3, 0.5f, steps, [](int, int j, int t) { return j <= t ? 2.5f : 0.5f * j; });
    }

}

TEST(ReaderWriterKRMTest, IdentifiesItself)
{
    osgDB::ReaderWriter* readerWriter = krmReaderWriter();
    ASSERT_NE(readerWriter, nullptr);
    EXPECT_STREQ(readerWriter->className(), "Corvanne KRM Reader");
    // Letter case is ignored but the rest must match in full: a longer extension that merely
    // starts with krm is refused, and so is an empty one.
    struct Case { const char* extension; bool accepted; };
    const Case cases[] = {{"krm", true}, {"KRM", true}, {"Krm", true}, {"kRm", true},
                          {"", false}, {"krm.gz", false}, {"krmx", false}, {"osgb", false}};
    for (const Case& c : cases) EXPECT_EQ(readerWriter->acceptsExtension(c.extension), c.accepted) << c.extension;
}

TEST(ReaderWriterKRMTest, ReadStatuses)
{
    TempDir dir;
    KRMModel model = risingWater(3);
    // Every file holds the same valid model, so a refusal of "model.krm.gz" or "model" can only
    // come from the name. Names differing only in case must be separate files here, which needs a
    // case-sensitive file system.
    for (const char* name : {"model.krm", "MODEL.KRM", "Model.Krm", "model.krm.gz", "model"})
        writeModelOrFail(dir.path(name), model);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(dir.path("broken.krm").c_str()) << "not a model\n";

    using Status = osgDB::ReaderWriter::ReadResult::ReadStatus;
    // lookedUp tells whether the reader gets as far as searching for the file. An extension it
    // does not handle has to be turned down before that.
    struct Case { std::string name; Status status; bool lookedUp; };
    const Case cases[] = {
        {"model.krm", osgDB::ReaderWriter::ReadResult::FILE_LOADED, true},
        {"MODEL.KRM", osgDB::ReaderWriter::ReadResult::FILE_LOADED, true},
        {"Model.Krm", osgDB::ReaderWriter::ReadResult::FILE_LOADED, true},
        {"model.krm.gz", osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED, false},
        {"model", osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED, false},
        {"missing.krm", osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND, true},
        {"MISSING.krm", osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND, true},
        {"broken.krm", osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE, true},
    };
    // "Model.krm" exists only as "model.krm": the search is case-sensitive.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the recorder starts empty and the checks below see the
        // lookups of this load alone.
        RecordLookups lookups;
        Load result = load(dir.path(c.name));
        EXPECT_EQ(result.result.status(), c.status);
        // The progress text belongs to successful loads only; each failing case has to leave
        // stdout empty.
        EXPECT_EQ(result.out, c.status == osgDB::ReaderWriter::ReadResult::FILE_LOADED ? progressLine(3) : "");
        if (c.lookedUp)
        {
            // Comparing whole vectors checks three things at once: one lookup happened, it used
            // the name unchanged, and it asked for a case-sensitive match.
            EXPECT_EQ(lookups.recorder->lookups, std::vector<std::string>{dir.path(c.name)});
            EXPECT_EQ(lookups.recorder->sensitivities, std::vector<osgDB::CaseSensitivity>{osgDB::CASE_SENSITIVE});
        }
        else
        {
            // The streamed text is evaluated only when the expectation fails, so element 0 is
            // never read from an empty vector.
            EXPECT_TRUE(lookups.recorder->lookups.empty()) << "looked for " << lookups.recorder->lookups[0];
        }
        if (c.status == osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE)
        {
            // The failure is reported once, as a warning, and the result's own message stays
            // empty.
            EXPECT_EQ(result.result.message(), "");
            EXPECT_EQ(result.warnings.size(), 1u) << "the reader's own message";
        }
        if (c.status != osgDB::ReaderWriter::ReadResult::FILE_LOADED)
        {
            EXPECT_FALSE(result.result.getNode());
        }
    }
}

// Clients that read objects (osgconv) and list formats see the model too.
TEST(ReaderWriterKRMTest, ReadsObjectsAndListsItsExtension)
{
    osgDB::ReaderWriter* readerWriter = krmReaderWriter();
    ASSERT_NE(readerWriter, nullptr);
    osgDB::ReaderWriter::FormatDescriptionMap extensions = readerWriter->supportedExtensions();
    // The size is checked first because operator[] on the map adds an empty entry for a missing
    // key.
    EXPECT_EQ(2u, extensions.size());
    EXPECT_EQ("KRM flood model result (netCDF)", extensions["krm"]);
    EXPECT_EQ("mesh model result: UGRID 1.0, ADCIRC or KRM layout (netCDF)", extensions["nc"]);
    EXPECT_TRUE(readerWriter->acceptsExtension("KRM"));

    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWater(2));
    testing::internal::CaptureStdout();
    osg::ref_ptr<osg::Object> object = osgDB::readRefObjectFile(dir.path("model.krm"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), progressLine(2));
    osg::Group* root = dynamic_cast<osg::Group*>(object.get());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(2u, root->getNumChildren());
    EXPECT_EQ("bedslope", root->getChild(0)->getName());
    EXPECT_EQ("sequence", root->getChild(1)->getName());

    struct Case { const char* name; osgDB::ReaderWriter::ReadResult::ReadStatus status; };
    std::ofstream(dir.path("broken.krm").c_str()) << "not a model\n";
    // "model.osgb" is never written, yet the expected status is FILE_NOT_HANDLED and not
    // FILE_NOT_FOUND: the extension decides before the file's existence matters.
    const Case failures[] = {{"missing.krm", osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND},
                             {"broken.krm", osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE},
                             {"model.osgb", osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED}};
    for (const Case& c : failures)
    {
        NotifyCapture quiet;
        // Asks the plug-in itself, since readRefObjectFile returns only an object or null and
        // would hide which failure occurred.
        osgDB::ReaderWriter::ReadResult result = readerWriter->readObject(dir.path(c.name), 0);
        EXPECT_EQ(c.status, result.status()) << c.name;
        EXPECT_FALSE(result.getObject()) << c.name;
    }
}

TEST(ReaderWriterKRMTest, TheRegistryReadsKrmFilesInAnyCase)
{
    TempDir dir;
    writeModelOrFail(dir.path("Flood.KRM"), risingWater(2));
    // Goes through the registry by file name, unlike load(), so finding the plug-in from an
    // upper-case extension is tested too.
    QuietLoad load = loadQuietly(dir.path("Flood.KRM"));
    EXPECT_EQ(load.out, progressLine(2));
    osg::ref_ptr<osg::Node> node = load.node;
    ASSERT_TRUE(node.valid());
    EXPECT_NE(dynamic_cast<osg::Group*>(node.get()), nullptr);
}

TEST(ReaderWriterKRMTest, SceneLayout)
{
    // Zero steps is a valid model: the root keeps both children and the sequence is merely empty.
    for (unsigned int steps : {0u, 1u, 4u})
    {
        SCOPED_TRACE(steps);
        TempDir dir;
        writeModelOrFail(dir.path("model.krm"), risingWater(steps));
        Load result = load(dir.path("model.krm"));
        // A failed ASSERT leaves the whole test, not just this round, so the remaining step counts
        // are then not tried.
        ASSERT_EQ(result.result.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
        EXPECT_EQ(result.out, progressLine(steps));
        EXPECT_TRUE(result.warnings.empty());

        // A raw pointer is enough here because result holds the reference that keeps the scene
        // alive. It must not outlive result.
        osg::Group* root = dynamic_cast<osg::Group*>(result.result.getNode());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getName(), "");
        ASSERT_EQ(root->getNumChildren(), 2u);

        osg::Geode* bed = dynamic_cast<osg::Geode*>(root->getChild(0));
        ASSERT_NE(bed, nullptr);
        EXPECT_EQ(bed->getName(), "bedslope");
        EXPECT_EQ(bed->getNumDrawables(), 1u);

        osg::Sequence* sequence = dynamic_cast<osg::Sequence*>(root->getChild(1));
        ASSERT_NE(sequence, nullptr);
        EXPECT_EQ(sequence->getName(), "sequence");
        ASSERT_EQ(sequence->getNumChildren(), steps);
        for (unsigned int i = 0; i < steps; ++i)
        {
            osg::Geode* step = dynamic_cast<osg::Geode*>(sequence->getChild(i));
            ASSERT_NE(step, nullptr);
            EXPECT_EQ(step->getName(), "");
            EXPECT_EQ(step->getNumDrawables(), 1u);
        }

        expectPlaysAsLoaded(sequence);
    }
}

// Each step draws exactly the triangles and normals of the reader's frame,
// over its own vertices, in blue; the bed the bed's, in brown.
TEST(ReaderWriterKRMTest, SurfacesDrawWhatTheReaderBuilt)
{
    TempDir dir;
    std::string path = dir.path("model.krm");
    KRMModel model = risingWater(4);
    // Gives step 0 one value for each of the 3 x 3 vertices; the loop then sets each to the bed
    // height, so the water has no depth anywhere.
    model.stage[0].assign(9, 0.0f);
    for (size_t i = 0; i < 9; ++i) model.stage[0][i] = model.z[i];   // step 0 is dry
    writeModelOrFail(path, model);
    Load result = load(path);
    osg::Group* root = dynamic_cast<osg::Group*>(result.result.getNode());
    ASSERT_NE(root, nullptr);
    osg::Sequence* sequence = KRMScene::getSequence(root);
    ASSERT_NE(sequence, nullptr);

    // A second reader on the same file supplies the expected arrays. The comparisons below are
    // element by element, so the order of vertices, indices and normals matters as well as their
    // values.
    OwningReader reader(path);
    ASSERT_TRUE(reader.isValid());

    Surface bed = drawnSurface(KRMScene::getBedGeode(root));
    EXPECT_EQ(bed.indices, std::vector<GLuint>(reader.getBedslopeIndexArray()->begin(),
                                               reader.getBedslopeIndexArray()->end()));
    EXPECT_EQ(bed.normals, std::vector<osg::Vec3>(reader.getBedslopeNormalArray()->begin(),
                                                  reader.getBedslopeNormalArray()->end()));
    EXPECT_EQ(bed.vertices, std::vector<osg::Vec3>(reader.getBedslopeVertexArray()->begin(),
                                                   reader.getBedslopeVertexArray()->end()));
    EXPECT_EQ(bed.colour, osg::Vec4ub(145, 122, 59, 255));
    EXPECT_EQ(bed.numColours, 1u);
    EXPECT_TRUE(bed.colourOverall);

    ASSERT_EQ(sequence->getNumChildren(), 4u);
    for (unsigned int t = 0; t < 4; ++t)
    {
        SCOPED_TRACE(t);
        // Only this call takes the step number. The index and normal getters have no argument and
        // give the arrays of the current step, so they must come after it in each round.
        osg::ref_ptr<osg::Vec3Array> vertices = reader.getStageVertexArray(t);
        osg::ref_ptr<osg::UIntArray> indices = reader.getStageIndexArray();
        osg::ref_ptr<osg::Vec3Array> normals = reader.getStageNormalArray();

        Surface step = drawnSurface(sequence->getChild(t));
        EXPECT_EQ(step.vertices, std::vector<osg::Vec3>(vertices->begin(), vertices->end()));
        EXPECT_EQ(step.indices, std::vector<GLuint>(indices->begin(), indices->end()));
        EXPECT_EQ(step.normals, std::vector<osg::Vec3>(normals->begin(), normals->end()));
        // One normal per triangle, not per vertex: 8 normals would go with 24 indices.
        EXPECT_EQ(step.indices.size(), 3 * step.normals.size());
        EXPECT_EQ(step.colour, osg::Vec4ub(0, 0, 255, 255));
        EXPECT_EQ(step.numColours, 1u);
        EXPECT_TRUE(step.colourOverall);
        if (t == 0) EXPECT_TRUE(step.indices.empty()) << "a dry step keeps its geode and draws nothing";
        else EXPECT_FALSE(step.indices.empty());
    }
}

TEST(ReaderWriterKRMTest, TheSequenceShowsAStepEveryTenthOfASecond)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWater(4));
    Load result = load(dir.path("model.krm"));
    osg::Group* root = dynamic_cast<osg::Group*>(result.result.getNode());
    ASSERT_NE(root, nullptr);
    osg::Sequence* sequence = KRMScene::getSequence(root);
    ASSERT_NE(sequence, nullptr);

    UpdateClock clock;
    for (int frame = 0; frame < 12; ++frame)
    {
        // Frame 0 starts the playback at time 0. Later frames fall in the middle of a step, at
        // 0.05, 0.15, 0.25 and so on, so rounding at a step boundary cannot change the result.
        double time = frame == 0 ? 0.0 : 0.1 * (frame - 1) + 0.05;
        clock.frameAt(root, time);
        if (frame > 0)
        {
            // Frame 4 at 0.35 s shows step 3, and frame 5 at 0.45 s is back at step 0, so the
            // twelve frames also cover the wrap to the start, twice.
            EXPECT_EQ(sequence->getValue(), (frame - 1) % 4) << "at " << time << " s";
        }
    }
}

// The reader and its file are gone when readNode returns; the scene stays.
TEST(ReaderWriterKRMTest, NoFileStaysOpenAfterALoad)
{
    TempDir dir;
    writeModelOrFail(dir.path("model.krm"), risingWater(3));
    // Loads the plug-in before the count, so anything opened by loading the library is already in
    // the baseline and only the model file can change it.
    krmReaderWriter();
    int before = countOpenFiles();
    Load result = load(dir.path("model.krm"));
    EXPECT_EQ(countOpenFiles(), before);
    ASSERT_EQ(result.result.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    // The file is deleted before the geometry is inspected, so the last step's vertices and
    // indices must already be in memory.
    std::remove(dir.path("model.krm").c_str());
    osg::Group* root = dynamic_cast<osg::Group*>(result.result.getNode());
    ASSERT_NE(root, nullptr);
    osg::Sequence* sequence = KRMScene::getSequence(root);
    ASSERT_NE(sequence, nullptr);
    Surface step = drawnSurface(sequence->getChild(2));
    EXPECT_EQ(step.vertices.size(), 9u);
    EXPECT_EQ(step.indices.size(), 3 * step.normals.size());
}

TEST(ReaderWriterKRMTest, LoadingAndUnloadingAddsAndRemovesOneReaderWriter)
{
    osgDB::Registry* registry = osgDB::Registry::instance();
    // The result is ignored because the library may not be open yet, for instance when this test
    // runs alone. Closing it first makes the next load return LOADED instead of PREVIOUSLY_LOADED
    // and gives a count without this plug-in.
    registry->closeLibrary(pluginName);
    size_t before = registry->getReaderWriterList().size();
    ASSERT_EQ(registry->loadLibrary(pluginName), osgDB::Registry::LOADED);
    EXPECT_EQ(registry->getReaderWriterList().size(), before + 1);
    // New readers are appended to the registry's list, so the last entry is the one just loaded.
    EXPECT_STREQ(registry->getReaderWriterList().back()->className(), "Corvanne KRM Reader");
    EXPECT_TRUE(registry->closeLibrary(pluginName));
    EXPECT_EQ(registry->getReaderWriterList().size(), before);
}

TEST(ReaderWriterKRMTest, WithoutARegistryThePluginRegistersNothing)
{
    // Found before the fork, since the child has no registry left to search with.
    std::string path = osgDB::Registry::instance()->findLibraryFile(pluginName, 0, osgDB::CASE_SENSITIVE);
    ASSERT_FALSE(path.empty());
    // Erasing the registry would ruin it for other tests in this process, so a child does it. A
    // crash there ends only the child and can be read from its exit status.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        osgDB::Registry::instance(true);   // erases it: instance(false) is null from here on
        // dlopen runs the plug-in's static constructors and dlclose its static destructors, so
        // both registering and unregistering take place without a registry. RTLD_NOW resolves
        // functions at once, so a missing symbol fails here.
        void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Exit code 2 means the library did not open or a registry exists again; 3 means it did
        // not close. _exit skips the exit handlers and static destructors copied from the parent.
        if (!plugin || osgDB::Registry::instance(false)) _exit(2);
        _exit(dlclose(plugin) == 0 ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // False when a signal ended the child. The exit code has a meaning only after a normal exit,
    // so this check comes first.
    ASSERT_TRUE(WIFEXITED(status)) << "the plug-in crashed without a registry";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
