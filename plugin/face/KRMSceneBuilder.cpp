// The scene of a model: the bed geode and the sequence of its steps (the
// scene contract, KRMSceneLayout.h), built whole at load or streamed.
#include "KRMSceneBuilder.h"
#include "KRMSceneLayout.h"
#include "KRMCoarseBed.h"
#include "KRMCompactGeometry.h"
#include "KRMCompileWhenShown.h"
#include "KRMDepthColouring.h"
#include "KRMFramePool.h"
#include "KRMLoadOptions.h"
#include "KRMMemory.h"
#include "KRMReader.h"
#include "KRMNotify.h"
#include "KRMPointProbe.h"
#include "KRMProgressLine.h"
#include "KRMRunMaps.h"
#include "KRMRunTogether.h"
#include "KRMSequenceTimes.h"
#include "KRMSequenceUserData.h"
#include "KRMStageFrame.h"
#include "KRMStepGeometry.h"
#include "KRMStepStreamer.h"
#include "KRMSurfaceGeometry.h"

#include <osg/Array>
#include <osg/Geode>
#include <osg/Group>
#include <osg/PrimitiveSet>
#include <osg/Sequence>
#include <osg/UserDataContainer>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
    const osg::Vec4ub BED_COLOUR(145, 122, 59, 255);
    // Workers of a streamed scene: one builds a 1M-point step well within
    // a tenth of a second.
    const unsigned int DEFAULT_STREAM_THREADS = 2;
    const unsigned int MAX_STREAM_THREADS = STREAM_CACHED_STEPS - 3;
    // Steps read for the depth range of a streamed scene: a few
    // milliseconds each for a million points.
    const unsigned int DEPTH_SAMPLE_STEPS = 16;
    // Threads that read them: a row's read under the netCDF lock and its
    // decoding take about as long as each other, and a third keeps the
    // lock busy while the machine is shared.
    const unsigned int DEPTH_SAMPLE_THREADS = 3;
    // Threads that read every row for the maps of a scene without steps.
    const unsigned int ROW_THREADS = 3;
    // Between two looks at a followed file for new records.
    const double FOLLOW_SECONDS = 1.0;

    // Not std::to_string: its digit table is a unique symbol, and a
    // plug-in holding one is never unloaded.
    std::string decimal(unsigned int value)
    {
        std::ostringstream text;
        text << value;
        return text.str();
    }

    void warn(const std::string& path, const std::string& what)
    {
        krmNotify(osg::WARN, path + ": " + what);
    }
}

namespace
{
    // The deepest water of a few steps spread over the run, first and last
    // included, from their stage rows alone; each step's in stepDeepest.
    // A few threads take the steps in turn, each with its rows: one row is
    // decoded while the next is read under the netCDF lock.
    float sampleDeepestWater(const KRMReader& reader, unsigned int steps, osg::DoubleArray& stepDeepest)
    {
        if (steps == 0) return 0.0f;
        const unsigned int samples = std::min(steps, DEPTH_SAMPLE_STEPS);
        const unsigned int threads = std::min(samples, DEPTH_SAMPLE_THREADS);
        std::vector<float> depths(samples, 0.0f);
        std::vector<unsigned char> sampled(samples, 0);
        auto sampleSteps = [&](unsigned int first) {
            KRMFrameWorkspace workspace;
            if (!reader.allocateWorkspace(workspace, true)) return;
            for (unsigned int i = first; i < samples; i += threads)
            {
                unsigned int t = samples == 1 ? 0 : static_cast<unsigned int>(
                    static_cast<unsigned long long>(i) * (steps - 1) / (samples - 1));
                depths[i] = reader.getStepDepth(t, workspace);
                sampled[i] = 1;
            }
        };
        std::vector<std::function<void()> > jobs;
        for (unsigned int first = 0; first < threads; ++first) jobs.push_back([&sampleSteps, first] { sampleSteps(first); });
        runTogether(jobs);
        float deepest = 0.0f;
        for (unsigned int i = 0; i < samples; ++i)
        {
            if (!sampled[i]) continue;
            unsigned int t = samples == 1 ? 0 : static_cast<unsigned int>(
                static_cast<unsigned long long>(i) * (steps - 1) / (samples - 1));
            if (t < stepDeepest.size()) stepDeepest[t] = depths[i];
            deepest = std::max(deepest, depths[i]);
        }
        return deepest;
    }
}

namespace
{
    // The faces' maps first, where there are any: the points' say the maps
    // are there. With last, the points' maps are the pass's last use of
    // its arrays (KRMRunMaps::publishLast).
    void publishMaps(const std::string& path, KRMRunMaps* maps, const KRMRunMaps* faceMaps,
                     osg::Sequence& sequence, bool last = false)
    {
        bool published = false;
        if (maps && faceMaps && !last)
        {
            // Made together, on twice the threads.
            bool facesPublished = false;
            published = maps->publishWithFaces(sequence, *faceMaps, facesPublished);
            if (!facesPublished) warn(path, "not enough memory for the faces' maps: the scene has the points' only");
        }
        else
        {
            if (maps && faceMaps && !faceMaps->publishArrays(sequence, KRMRunMaps::FACE_MAPS))
                warn(path, "not enough memory for the faces' maps: the scene has the points' only");
            published = maps && (last ? maps->publishLast(sequence) : maps->publish(sequence));
        }
        if (!published) warn(path, "not enough memory for the whole run's maps: the scene has none");
    }

    // Where the water lies on faces, the mesh's triangles in the reader's
    // order and the face of each, for whoever maps a face's values: put on
    // the sequence at once, in their place among its objects, and filled on
    // a thread of their own while the steps are read (30 ms for 2 million
    // triangles, most of it the pages' first touch); finish waits for them.
    class TriangleFacesBuild
    {
    public:
        TriangleFacesBuild(const KRMReader& reader, const osg::DrawElementsUInt& triangles, osg::Sequence& sequence):
            _sequence(sequence),
            _made(false)
        {
            if (reader.getNumberOfWaterFaces() == 0) return;
            _corners = new osg::UIntArray;
            _faces = new osg::UIntArray;
            _corners->setName(KRMScene::MESH_TRIANGLES);
            _faces->setName(KRMScene::TRIANGLE_FACES);
            sequence.getOrCreateUserDataContainer()->addUserObject(_corners.get());
            sequence.getOrCreateUserDataContainer()->addUserObject(_faces.get());
            const KRMReader* from = &reader;
            const osg::DrawElementsUInt* corners = &triangles;
            try
            {
                _thread = std::thread([this, from, corners]() { make(*from, *corners); });
            }
            catch (const std::system_error&)
            {
                make(reader, triangles);
            }
        }

        ~TriangleFacesBuild() { wait(); }

        // The arrays whole, or none of them with a warning.
        void finish(const std::string& path)
        {
            wait();
            if (!_corners.valid() || _made) return;
            osg::UserDataContainer* objects = _sequence.getUserDataContainer();
            objects->removeUserObject(objects->getUserObjectIndex(_faces.get()));
            objects->removeUserObject(objects->getUserObjectIndex(_corners.get()));
            warn(path, "not enough memory for the triangles' faces: the scene has none");
        }

    private:
        void wait()
        {
            if (_thread.joinable()) _thread.join();
        }

        void make(const KRMReader& reader, const osg::DrawElementsUInt& triangles)
        {
            osg::ref_ptr<osg::UIntArray> faces = reader.createTriangleFaceArray();
            try
            {
                if (faces.valid())
                {
                    _corners->assign(triangles.begin(), triangles.end());
                    _faces->swap(*faces);
                }
            }
            catch (const std::bad_alloc&)
            {
                std::vector<GLuint>().swap(_corners->asVector());
            }
            _made = faces.valid() && _corners->size() == 3 * _faces->size();
        }

        osg::Sequence& _sequence;
        osg::ref_ptr<osg::UIntArray> _corners, _faces;
        bool _made;
        std::thread _thread;
    };

    // Every row once, on the load's threads, for the maps, each step's
    // deepest water and the run's: what a full load has, without a frame.
    bool readEveryRow(const KRMReader& reader, const std::string& path, const KRMLoadOptions& options,
                      osg::FloatArray* bedHeights, unsigned int steps, osg::Sequence& sequence,
                      osg::DoubleArray& stepDeepest, float& deepest)
    {
        KRMProgressLine::writeLine("[KRM Loader]  " + decimal(steps) + " stages, none built, every row read for the maps");
        KRMRunMaps maps(bedHeights->asVector().data(), bedHeights->size(), reader.getTimeValues(), steps,
                        options.wetThreshold);
        const bool mapped = maps.allocate();
        osg::ref_ptr<osg::FloatArray> faceBed;
        std::unique_ptr<KRMRunMaps> faceMaps;
        if (mapped) faceMaps = createFaceMaps(reader, steps, options.wetThreshold, faceBed);
        std::vector<float> depths(steps, 0.0f);
        std::vector<std::string> messages(steps);
        // The reads queue for the netCDF lock, and a row's decoding and maps
        // take less than its read: a few threads keep the lock busy, each
        // with a row of its own.
        const unsigned int threads = options.threads ? options.threads
                                                     : std::min(getDefaultFrameThreads(), ROW_THREADS);
        const float* bed = bedHeights->asVector().data();
        const size_t npoints = bedHeights->size();
        bool read = readRowsOnThreads(reader, steps, threads,
            [&](unsigned int t, const float* stored, float fill, const float* faces, std::string& message) {
                size_t missing = 0;
                if (mapped) maps.addRows(t, 1, &stored, fill, &depths[t], &missing);
                else if (stored) depths[t] = getDeepestStoredWater(stored, bed, npoints, fill, missing);
                if (faceMaps && faces) faceMaps->addRow(t, faces);
                if (stored && npoints > 0 && missing == npoints && message.empty())
                    message = reader.describeEmptyRow(t);
                messages[t] = message;
            });
        if (!read) return false;
        for (unsigned int t = 0; t < steps; ++t)
        {
            if (!messages[t].empty()) krmNotify(osg::WARN, messages[t]);
            stepDeepest[t] = depths[t];
            deepest = std::max(deepest, depths[t]);
        }
        // The maps are all a scene without steps keeps of the pass.
        publishMaps(path, mapped ? &maps : 0, faceMaps.get(), sequence, true);
        return true;
    }
}

osg::Node* buildModelScene(std::unique_ptr<KRMReader>& reader, const std::string& path,
                           const KRMLoadOptions& options, bool streamed)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    root->setUserValue(KRMScene::ORIGIN, reader->getOrigin());
    if (!reader->getCoordinateSystem().empty()) root->setUserValue(KRMScene::CRS_WKT, reader->getCoordinateSystem());
    if (!reader->getCoordinateCode().empty()) root->setUserValue(KRMScene::CRS_CODE, reader->getCoordinateCode());
    if (!reader->getCoordinateUnits().empty())
        root->setUserValue(KRMScene::COORDINATE_UNITS, reader->getCoordinateUnits());

    // Each count is asked before its index array moves into the geometry.
    osg::Vec3Array* bedVertices = reader->getBedslopeVertexArray();
    osg::UIntArray* bedIndices = reader->getBedslopeIndexArray();
    unsigned int numBedIndices = reader->getNumberOfBedslopeIndices();
    osg::ref_ptr<osg::Sequence> sequence = new osg::Sequence;
    // Its methods are looked up from any thread while the update traversal
    // adds to it.
    sequence->setUserDataContainer(new KRMSequenceUserData);
    osg::ref_ptr<osg::Vec3Array> bedNormals = reader->getBedslopeNormalArray();
    // A compact scene's bed has no normals of its own, its program works
    // them out; without steps there is nothing for it to share.
    osg::ref_ptr<KRMCompactMesh> compact;
    if (options.compact && !options.noSteps) compact = createCompactMesh(bedVertices);
    osg::ref_ptr<osg::Geometry> bedGeometry = createSurfaceGeometry(
        bedVertices, bedIndices, numBedIndices, compact.valid() ? 0 : bedNormals.get(), BED_COLOUR);
    // The steps draw runs of the bed's triangles.
    if (compact.valid()) shareBedTriangles(*compact, *bedGeometry);

    osg::ref_ptr<osg::Geode> bedGeode = new osg::Geode;
    bedGeode->setName(KRMScene::BED_NAME);
    bedGeode->addDrawable(bedGeometry.get());
    if (compact.valid()) addCompactShading(bedGeode->getOrCreateStateSet(), BED_SURFACE);
    else addSurfaceShading(bedGeode->getOrCreateStateSet(), BED_SURFACE);
    // Declared before the triangles' faces, whose thread reads the reader
    // the streamer takes: they are waited for before it goes.
    osg::ref_ptr<KRMStepStreamer> streamer;
    // The far view's copy is made while the steps are; a scene of empty
    // steps is drawn by nobody.
    KRMCoarseBedBuild coarseBed(*bedGeometry, BED_COLOUR, !options.noSteps);
    // The triangles in the reader's order, as the bed's primitive set has
    // them from its index array.
    const osg::PrimitiveSet* bedPrimitives = bedGeometry->getNumPrimitiveSets() > 0 ? bedGeometry->getPrimitiveSet(0) : 0;
    const osg::DrawElementsUInt* bedTriangles = dynamic_cast<const osg::DrawElementsUInt*>(bedPrimitives);
    std::unique_ptr<TriangleFacesBuild> triangleFaces;
    if (bedTriangles) triangleFaces.reset(new TriangleFacesBuild(*reader, *bedTriangles, *sequence));
    addCompileWhenShown(bedGeode.get());

    sequence->setName(KRMScene::SEQUENCE_NAME);
    addSurfaceShading(sequence->getOrCreateStateSet(), WATER_SURFACE);

    // One array for every step: the depth costs 4 bytes a point, once.
    osg::ref_ptr<osg::FloatArray> bedHeights = createBedHeightArray(bedVertices);
    float deepest = 0.0f;

    // Steps wholly past the end of a file cut short are not in the scene.
    const unsigned int steps = static_cast<unsigned int>(reader->getNumberOfStoredTimesteps());
    if (steps < reader->getNumberOfTimesteps() && !options.follow)
    {
        std::ostringstream problem;
        problem << "the file holds " << steps << " of its " << reader->getNumberOfTimesteps()
                << " time steps (cut short while being written?)";
        warn(path, problem.str());
    }

    addSequenceTimes(sequence.get(), reader->getTimeValues(), steps, reader->getTimeUnits());
    if (reader->isStoredAsFloat(KRMFileLayout::TIME)) sequence->setUserValue(KRMScene::TIME_FLOAT, true);
    if (reader->isStoredAsFloat(KRMFileLayout::BED)) sequence->setUserValue(KRMScene::BED_FLOAT, true);
    if (reader->isStoredAsFloat(KRMFileLayout::WATER)) sequence->setUserValue(KRMScene::STAGE_FLOAT, true);
    addPointProbe(sequence.get(), path, *reader, numBedIndices / 3);
    osg::ref_ptr<osg::DoubleArray> stepDeepest = new osg::DoubleArray;
    stepDeepest->assign(steps, -1.0);
    stepDeepest->setName(KRMScene::STEP_DEEPEST);
    sequence->getOrCreateUserDataContainer()->addUserObject(stepDeepest.get());

    if (compact.valid())
    {
        reader->setCompactMesh(compact.get());
        sequence->setUserValue(KRMScene::COMPACT, true);
    }

    // The range comes from a sample of the rows, or from none.
    bool partRange = false;
    if (options.noSteps)
    {
        // Every step's geode holds the one empty geometry; the rows, unless
        // none is to be read, go through the maps at once.
        osg::ref_ptr<osg::Geometry> empty = new osg::Geometry;
        empty->setUseDisplayList(false);
        for (unsigned int i = 0; i < steps; ++i)
        {
            osg::ref_ptr<osg::Geode> stepGeode = new osg::Geode;
            stepGeode->addDrawable(empty.get());
            sequence->addChild(stepGeode.get());
        }
        // No frame is built: the bed geometry is the mesh's one copy.
        reader->releaseMesh();
        if (options.noPass)
        {
            KRMProgressLine::writeLine("[KRM Loader]  " + decimal(steps) + " stages, none built, no row read");
            partRange = steps > 0;
        }
        else if (!readEveryRow(*reader, path, options, bedHeights.get(), steps, *sequence, *stepDeepest, deepest))
        {
            return 0;
        }
    }
    else if (streamed)
    {
        // The depth colours' range comes with the scene from a sample of
        // the steps, until the streamer has read them all.
        deepest = sampleDeepestWater(*reader, steps, *stepDeepest);

        // Every step has its geode from the start; its geometry comes when
        // it is about to be shown.
        unsigned int threads = std::min(options.threads ? options.threads : DEFAULT_STREAM_THREADS,
                                        MAX_STREAM_THREADS);
        streamer = new KRMStepStreamer(std::move(reader), bedNormals.get(), bedHeights.get(), steps, threads,
                                       options.wetThreshold, options.ahead, !options.noPass);
        if (!options.noPass) sequence->setUserValue(KRMScene::MAPS_PROGRESS, 0.0);
        partRange = true;
        KRMProgressLine::writeLine("[KRM Loader]  " + decimal(steps) + " stages, each loaded when it is shown");
        for (unsigned int i = 0; i < steps; ++i)
        {
            osg::ref_ptr<osg::Geode> stepGeode = new osg::Geode;
            stepGeode->addDrawable(streamer->getEmptyGeometry());
            sequence->addChild(stepGeode.get());
        }
    }
    else
    {
        KRMProgressLine progress("[KRM Loader]  " + decimal(steps) + " stages, loading");
        unsigned int threads = options.threads ? options.threads : getDefaultFrameThreads();
        // The whole run's maps, from the rows as the workers read them,
        // unless no maps are asked for.
        KRMRunMaps maps(bedHeights->asVector().data(), bedHeights->size(), reader->getTimeValues(), steps,
                        options.wetThreshold);
        const bool mapped = !options.noPass && maps.allocate();
        osg::ref_ptr<osg::FloatArray> faceBed;
        std::unique_ptr<KRMRunMaps> faceMaps;
        if (mapped) faceMaps = createFaceMaps(*reader, steps, options.wetThreshold, faceBed);
        bool built = buildFramesInOrder(*reader, *bedNormals, steps, threads,
            [&sequence, &bedHeights, &deepest, &stepDeepest, &progress](unsigned int i, KRMStageFrame& frame) {
                progress.add(" " + decimal(i));
                reportFrameMessage(frame);
                deepest = std::max(deepest, frame.deepest);
                (*stepDeepest)[i] = frame.deepest;
                osg::ref_ptr<osg::Geode> stepGeode = new osg::Geode;
                stepGeode->addDrawable(createStepGeometry(frame, bedHeights.get()));
                sequence->addChild(stepGeode.get());
            },
            mapped ? FrameRowVisitor([&maps, &faceMaps](unsigned int t, const float* stage, const float* faces) {
                maps.addRow(t, stage);
                if (faceMaps && faces) faceMaps->addRow(t, faces);
            })
                   : FrameRowVisitor());
        if (!built) return 0;
        if (!options.noPass) publishMaps(path, mapped ? &maps : 0, faceMaps.get(), *sequence);
        progress.finish(" finished loading ");
    }
    addDepthColouring(sequence->getOrCreateStateSet(), roundDepthRange(deepest));
    // A sample that leaves out steps may miss the deepest one.
    const bool provisional = partRange && (steps > DEPTH_SAMPLE_STEPS || options.noSteps);
    sequence->setUserValue(KRMScene::DEPTH_RANGE_PROVISIONAL, provisional);
    sequence->setUserValue(KRMScene::DEPTH_RANGE_PROGRESS, provisional ? 0.0 : 1.0);
    // No pass will make it final.
    if (provisional && options.noPass) sequence->setUserValue(KRMScene::DEPTH_RANGE_STOPPED, true);
    // The streamer sets the range between frames, while the last may draw.
    if (streamer.valid()) sequence->getStateSet()->setDataVariance(osg::Object::DYNAMIC);

    // Set once the steps are in: starting a sequence fixes its direction
    // from its children, and an empty one would play the steps backwards.
    sequence->setInterval(osg::Sequence::LOOP, 0, -1);
    sequence->setDuration(0.1f, -1);
    sequence->setMode(osg::Sequence::START);

    if (streamer.valid())
    {
        streamer->showFirstStep(*sequence, 0);
        sequence->setUpdateCallback(streamer.get());
        if (options.follow) sequence->setUserValue(KRMScene::FOLLOWED, streamer->startFollowing(FOLLOW_SECONDS));
    }

    if (triangleFaces) triangleFaces->finish(path);
    osg::ref_ptr<osg::Geometry> coarse = coarseBed.take();
    if (coarse.valid()) addCoarseBed(bedGeode.get(), coarse.get());
    root->addChild(bedGeode.get());
    root->addChild(sequence.get());
    return root.release();
}
