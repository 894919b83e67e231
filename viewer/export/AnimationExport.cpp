#include "AnimationExport.h"
#include "AnimationSteps.h"
#include "ExportProgress.h"
#include "ImageFileWriter.h"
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
        static bool check(std::string* error)
        {
            if (g_interrupted) *error = "interrupted; nothing was written";
            return !g_interrupted;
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

    // Draws the step; null when the picture would not be what was asked:
    // the step could not be built, or the context ran out of memory.
    const osg::Image* drawStep(osgViewer::Viewer& viewer, OffscreenRenderer& renderer, AnimationSteps& steps,
                               unsigned int step, const std::string& path, std::string* error)
    {
        steps.show(step);
        const osg::Image* image = renderer.renderFrame(viewer);
        const std::string number = std::to_string(step + 1);
        std::string model;
        if (!steps.isShownStepBuilt(&model))
        {
            *error = "cannot write " + path + ": step " + number + (model.empty() ? "" : " of " + model) +
                     " could not be built (not enough memory)";
            return 0;
        }
        if (renderer.hasRunOutOfMemory())
        {
            *error = "cannot write " + path + ": OpenGL ran out of memory drawing step " + number;
            return 0;
        }
        return image;
    }

    bool writeSnapshot(osgViewer::Viewer& viewer, OffscreenRenderer& renderer, AnimationSteps& steps,
                       const ExportOptions& options, std::string* error)
    {
        const osg::Image* image = drawStep(viewer, renderer, steps, options.step - 1, options.path, error);
        return image && writeImageFile(*image, options.path, error);
    }

    // What stays of frames written before a failure: whole pictures.
    std::string describeFramesLeft(unsigned int written, const std::string& folder)
    {
        if (written == 0) return "nothing was written";
        return std::to_string(written) + (written == 1 ? " frame stays" : " frames stay") + " in " + folder;
    }

    bool writeFrames(osgViewer::Viewer& viewer, OffscreenRenderer& renderer, AnimationSteps& steps,
                     const ExportOptions& options, ExportProgress& progress, std::string* error)
    {
        if (!makeOutputFolder(options.path, error)) return false;
        for (unsigned int i = 0; i < steps.getNumSteps(); ++i)
        {
            bool written = false;
            if (InterruptGuard::check(error))
            {
                const std::string name = frameName(options.path, i, steps.getNumSteps());
                const osg::Image* image = drawStep(viewer, renderer, steps, i, name, error);
                written = image && writeImageFile(*image, name, error);
                if (!written && i > 0) *error += "; " + describeFramesLeft(i, options.path);
            }
            if (!written)
            {
                if (g_interrupted) *error = "interrupted; " + describeFramesLeft(i, options.path);
                return false;
            }
            progress.update(i + 1);
        }
        return true;
    }

    bool writeMovie(osgViewer::Viewer& viewer, OffscreenRenderer& renderer, AnimationSteps& steps,
                    const ExportOptions& options, ExportProgress& progress, std::string* error)
    {
        MovieWriter movie(options.path, &g_interrupted);
        if (!movie.open(options.encoder, options.width, options.height, options.fps, error)) return false;
        for (unsigned int i = 0; i < steps.getNumSteps(); ++i)
        {
            if (!InterruptGuard::check(error)) return false;
            const osg::Image* image = drawStep(viewer, renderer, steps, i, options.path, error);
            // The encoder, in our process group, may have taken the
            // interrupt first and gone.
            if (!image || !movie.writeFrame(*image, error))
            {
                InterruptGuard::check(error);
                return false;
            }
            progress.update(i + 1);
        }
        bool finished = InterruptGuard::check(error) && movie.finish(error);
        if (!finished) InterruptGuard::check(error);
        return finished;
    }
}

int runExport(osgViewer::Viewer& viewer, osg::Group* root, const osg::BoundingBox& modelBounds,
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
        std::cout << app << ": --snapshot " << options.stepText << ": no such step: the model has " << numSteps
                  << (numSteps == 1 ? " step, 1" : " steps, 1 to " + std::to_string(numSteps)) << std::endl;
        return 1;
    }

    std::string error;
    OffscreenRenderer renderer;
    if (!renderer.setUp(viewer, modelBounds, options.width, options.height, &error))
    {
        std::cout << app << ": " << error << std::endl;
        return 1;
    }

    InterruptGuard interrupts;
    ExportProgress progress(std::cout, isatty(STDOUT_FILENO) == 1, app + ": writing", numSteps);
    bool written = false;
    std::string what;
    switch (options.kind)
    {
        case ExportOptions::SNAPSHOT:
            written = writeSnapshot(viewer, renderer, steps, options, &error);
            what = "step " + std::to_string(options.step) + ", " + describeSize(options);
            break;
        case ExportOptions::FRAMES:
            written = writeFrames(viewer, renderer, steps, options, progress, &error);
            what = std::to_string(numSteps) + " frames, " + describeSize(options);
            break;
        case ExportOptions::MOVIE:
            written = writeMovie(viewer, renderer, steps, options, progress, &error);
            what = std::to_string(numSteps) + " steps, " + describeSize(options) + ", " +
                   std::to_string(options.fps) + " per second";
            break;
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
