#include "AnimationExport.h"
#include "AnimationSteps.h"
#include "CameraFiles.h"
#include "ExportProgress.h"
#include "ImageFileWriter.h"
#include "ModelReading.h"
#include "MovieWriter.h"
#include "OffscreenRenderer.h"
#include "OutputFile.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace
{
    volatile sig_atomic_t g_interrupted = 0;

    void noteInterrupt(int) { g_interrupted = 1; }

    // Ctrl-C or a termination request ends the export between steps, so
    // that the partial output is removed on the way out.
    class InterruptGuard
    {
    public:
        InterruptGuard()
        {
            g_interrupted = 0;
            struct sigaction action;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0;
            action.sa_handler = noteInterrupt;
            for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], &action, &_previous[i]);
        }
        ~InterruptGuard()
        {
            for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], &_previous[i], 0);
        }
    private:
        static const int SIGNALS[3];
        struct sigaction _previous[3];
    };

    const int InterruptGuard::SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};

    std::string describeSize(const ExportOptions& options)
    {
        return std::to_string(options.width) + "x" + std::to_string(options.height);
    }

    // frame-00001.png and on, numbered as the status line counts steps,
    // wide enough for the last step.
    std::string frameName(const std::string& folder, unsigned int step, unsigned int numSteps)
    {
        std::string number = std::to_string(step + 1);
        size_t digits = std::max<size_t>(5, std::to_string(numSteps).size());
        if (number.size() < digits) number.insert(0, digits - number.size(), '0');
        return folder + (folder.empty() || folder[folder.size() - 1] == '/' ? "" : "/") + "frame-" + number + ".png";
    }

    // Where the pictures of an export go, in step order.
    class ImageSink
    {
    public:
        virtual ~ImageSink() {}
        virtual bool open(std::string* error) = 0;
        // The file a step's picture goes to, as messages name it.
        virtual std::string getTarget(unsigned int step) const = 0;
        virtual bool write(const osg::Image& image, unsigned int step, std::string* error) = 0;
        virtual bool finish(std::string* error) = 0;
        // What stays, after a failure, of the pictures written before it;
        // empty when nothing does.
        virtual std::string describeKept(unsigned int written) const = 0;
    };

    // Pictures through the image plug-ins: a snapshot's one file, or a
    // folder of numbered frames, each whole when it has its name.
    class ImageFileSink : public ImageSink
    {
    public:
        ImageFileSink(const std::string& path, bool frames, unsigned int numSteps):
            _path(path), _frames(frames), _numSteps(numSteps) {}

        virtual bool open(std::string* error) { return !_frames || makeOutputFolder(_path, error); }
        virtual std::string getTarget(unsigned int step) const
        {
            return _frames ? frameName(_path, step, _numSteps) : _path;
        }
        virtual bool write(const osg::Image& image, unsigned int step, std::string* error)
        {
            return writeImageFile(image, getTarget(step), error);
        }
        virtual bool finish(std::string*) { return true; }
        virtual std::string describeKept(unsigned int written) const
        {
            if (!_frames || written == 0) return "";
            return std::to_string(written) + (written == 1 ? " frame stays" : " frames stay") + " in " + _path;
        }

    private:
        std::string _path;
        bool _frames;
        unsigned int _numSteps;
    };

    // A video: every picture a frame for the encoder, the file named only
    // when the encoder has finished it.
    class EncoderSink : public ImageSink
    {
    public:
        explicit EncoderSink(const ExportOptions& options): _options(options), _movie(options.path, &g_interrupted) {}

        virtual bool open(std::string* error)
        {
            return _movie.open(_options.encoder, _options.width, _options.height, _options.fps, error);
        }
        virtual std::string getTarget(unsigned int) const { return _options.path; }
        virtual bool write(const osg::Image& image, unsigned int, std::string* error)
        {
            return _movie.writeFrame(image, error);
        }
        virtual bool finish(std::string* error) { return !g_interrupted && _movie.finish(error); }
        virtual std::string describeKept(unsigned int) const { return ""; }

    private:
        const ExportOptions& _options;
        MovieWriter _movie;
    };

    // Depth colours over a range from a sample of the steps would change
    // scale part-way through an export: update traversals run until every
    // model that reads its steps for the range has read them, then the
    // range is the full one from the first frame on. Flat water needs no
    // range. False when interrupted.
    bool waitForDepthRange(osgViewer::Viewer& viewer, ModelReading* reading)
    {
        if (!reading || reading->getDepthMode() == ModelReading::DEPTH_FLAT) return true;
        while (reading->isReadingDepthRange())
        {
            if (g_interrupted) return false;
            viewer.advance();
            viewer.updateTraversal();
            usleep(5000);   // the rows are read on the pass's own thread
        }
        reading->updateDepthRange();
        return true;
    }

    // Shows each step, draws it and hands the picture to the sink; a step
    // that could not be built, a context out of memory, a sink's failure or
    // an interrupt ends it. Progress, when given, after every step. A
    // camera path, when given, places the camera of each picture.
    bool writeSteps(osgViewer::Viewer& viewer, OffscreenRenderer& renderer, AnimationSteps& steps,
                    ModelReading* reading, unsigned int first, unsigned int end, ImageSink& sink,
                    ExportProgress* progress, const ExportOptions& options, std::string* error)
    {
        // The encoder, in our process group, may have taken the interrupt
        // first and gone: the interrupt is what is said then.
        auto fail = [&](unsigned int written) {
            const std::string kept = sink.describeKept(written);
            if (g_interrupted) *error = "interrupted; " + (kept.empty() ? "nothing was written" : kept);
            else if (!kept.empty()) *error += "; " + kept;
            return false;
        };
        // The first step is built while the range is read.
        steps.show(first);
        if (!waitForDepthRange(viewer, reading)) return fail(0);
        if (!sink.open(error)) return false;
        for (unsigned int step = first; step < end; ++step)
        {
            const unsigned int written = step - first;
            if (g_interrupted) return fail(written);
            steps.show(step);
            if (options.cameraPath.valid() && viewer.getCameraManipulator())
                viewer.getCameraManipulator()->setByMatrix(
                    getCameraPathMatrix(*options.cameraPath, static_cast<double>(written) / options.fps));
            const osg::Image* image = renderer.renderFrame(viewer);
            const std::string target = sink.getTarget(step);
            const std::string number = std::to_string(step + 1);
            std::string model;
            if (!steps.isShownStepBuilt(&model))
            {
                *error = "cannot write " + target + ": step " + number + (model.empty() ? "" : " of " + model) +
                         " could not be built (not enough memory)";
                return fail(written);
            }
            if (renderer.hasRunOutOfMemory())
            {
                *error = "cannot write " + target + ": OpenGL ran out of memory drawing step " + number;
                return fail(written);
            }
            if (!sink.write(*image, step, error)) return fail(written);
            if (progress) progress->update(written + 1);
        }
        return sink.finish(error) || fail(end - first);
    }
}

bool checkExportOutput(ExportOptions* options, std::string* error)
{
    switch (options->kind)
    {
        case ExportOptions::SNAPSHOT:
            return checkOutputFile(options->path, error) && canWriteImageFile(options->path, error);
        case ExportOptions::FRAMES:
            return checkOutputFolder(options->path, error);
        case ExportOptions::MOVIE:
            return checkOutputFile(options->path, error) &&
                   checkMovieFormat(options->path, options->width, options->height, error) &&
                   findEncoder(&options->encoder, error);
        default:
            return true;
    }
}

int runExport(osgViewer::Viewer& viewer, osg::Group* root, ModelReading* reading, const osg::BoundingBox& modelBounds,
              const ExportOptions& options, const std::string& app)
{
    AnimationSteps steps(root);
    unsigned int numSteps = steps.getNumSteps();
    if (numSteps == 0)
    {
        std::cout << app << ": nothing to write: the scene has no time steps" << std::endl;
        return 1;
    }
    if (options.kind == ExportOptions::SNAPSHOT && (options.step < 1 || options.step > numSteps))
    {
        std::cout << app << ": --snapshot " << options.stepText << ": no such step: " << describeStepCount(numSteps)
                  << std::endl;
        return 1;
    }
    if (options.lastStep > numSteps)
    {
        std::cout << app << ": --steps " << options.stepsText << ": no such step: " << describeStepCount(numSteps)
                  << std::endl;
        return 1;
    }
    // Frames keep the numbers of their steps.
    const unsigned int first = options.firstStep > 0 ? options.firstStep - 1 : 0;
    const unsigned int end = options.lastStep > 0 ? options.lastStep : numSteps;

    std::string error;
    OffscreenRenderer renderer;
    if (!renderer.setUp(viewer, modelBounds, options.width, options.height, &error))
    {
        std::cout << app << ": " << error << std::endl;
        return 1;
    }
    if (options.hasView)
    {
        setHome(viewer.getCameraManipulator(), options.view);
        applyViewProjection(viewer.getCamera(), options.view.projection);
        viewer.home();
    }

    InterruptGuard interrupts;
    ExportProgress progress(std::cout, isatty(STDOUT_FILENO) == 1, app + ": writing", end - first);
    bool written = false;
    std::string what;
    switch (options.kind)
    {
        case ExportOptions::SNAPSHOT:
        {
            ImageFileSink sink(options.path, false, numSteps);
            written = writeSteps(viewer, renderer, steps, reading, options.step - 1, options.step, sink, 0, options,
                                 &error);
            what = "step " + std::to_string(options.step) + ", " + describeSize(options);
            break;
        }
        case ExportOptions::FRAMES:
        {
            ImageFileSink sink(options.path, true, numSteps);
            written = writeSteps(viewer, renderer, steps, reading, first, end, sink, &progress, options, &error);
            what = std::to_string(end - first) + " frames, " + describeSize(options);
            break;
        }
        case ExportOptions::MOVIE:
        {
            EncoderSink sink(options);
            written = writeSteps(viewer, renderer, steps, reading, first, end, sink, &progress, options, &error);
            what = std::to_string(end - first) + " steps, " + describeSize(options) + ", " +
                   std::to_string(options.fps) + " per second";
            break;
        }
        default:
            break;
    }
    progress.end();
    if (!written)
    {
        std::cout << app << ": " << error << std::endl;
        return 1;
    }
    std::cout << app << ": wrote " << options.path << " (" << what << ")" << std::endl;
    return 0;
}
