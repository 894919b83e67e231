// KRMViewer: loads the files named on its command line through the reader
// registry and shows them, the water surfaces animated, until the user ends
// the run.
#include "AnimationExport.h"
#include "CameraKeyHandler.h"
#include "CaptionOverlay.h"
#include "ExportLoading.h"
#include "GeoTiffExport.h"
#include "DifferenceView.h"
#include "HomeView.h"
#include "KeyHandlerHookup.h"
#include "MeshMatch.h"
#include "ModelFiles.h"
#include "PackageData.h"
#include "ProbePicker.h"
#include "ProbeTable.h"
#include "ReadingKeyHandler.h"
#include "KeyHandlerHookup.h"
#include "StartStep.h"
#include "TimeSlider.h"
#include "ScaleBar.h"
#include "SceneMaps.h"
#include "SideBySide.h"
#include "ViewerOptions.h"
#include "ViewerStartUp.h"

#include <osg/ApplicationUsage>
#include <osg/ArgumentParser>
#include <osg/Group>
#include <osgDB/Registry>
#include <osgViewer/Viewer>

#include <iostream>
#include <string>
#include <vector>

namespace
{
    // The viewer lives in here, so it goes before the parser on every path.
    int run(osg::ArgumentParser& arguments)
    {
        const std::string app = arguments.getApplicationName();
        osg::ApplicationUsage* usage = arguments.getApplicationUsage();
        usage->setDescription(app + " is the example which demonstrates use of osg::Sequence.");
        usage->setCommandLineUsage(app + " [options] filename ...");
        usage->addCommandLineOption("-h or --help", "Display this information");
        addViewerOptionUsage(usage);

        osgViewer::Viewer viewer(arguments);
        addStandardHandlers(viewer, usage);
        viewer.getCamera()->setClearColor(osg::Vec4(0.7f, 0.7f, 0.7f, 1.0f));
        viewer.getUsage(*usage);
        addReadingKeyUsage(*usage);
        addMapKeyUsage(*usage);
        addCameraKeyUsage(*usage);
        addTimeSliderUsage(*usage);
        addProbeUsage(*usage);
        addScaleBarKeyUsage(*usage);
        addSideBySideKeyUsage(*usage);
        addDifferenceKeyUsage(*usage);

        if (arguments.read("-h") || arguments.read("--help"))
        {
            usage->write(std::cout, osg::ApplicationUsage::HELP_ALL, 80);
            return 1;
        }

        // Before the load, which would take --movie for itself and a value
        // for a file name.
        ViewerOptions options;
        if (!readViewerOptions(arguments, viewer, &options))
        {
            writeOptionErrors(arguments, std::cout);
            return 1;
        }
        const ExportOptions& exportOptions = options.exporting;

        // Each command loads what it uses: a table no step and no row, a
        // GIS map the whole run's maps and no step; an export shows the
        // steps one at a time and reads every row only for what needs the
        // whole run (depth colours, maps, a difference).
        osg::ref_ptr<const osgDB::Options> loadOptions = osgDB::Registry::instance()->getOptions();
        if (options.geotiff.map != GeoTiffOptions::NONE) loadOptions = getMapLoadOptions(loadOptions.get());
        else if (!options.probeTable.empty()) loadOptions = getProbeTableLoadOptions(loadOptions.get());
        else if (exportOptions.kind != ExportOptions::NONE)
        {
            const bool rowPass = options.depthColours != ModelReading::DEPTH_FLAT ||
                                 options.map != MapView::ANIMATION || options.difference;
            loadOptions = getExportLoadOptions(loadOptions.get(), rowPass, exportOptions.kind == ExportOptions::SNAPSHOT);
        }
        if (options.follow) loadOptions = getLoadOptionsWith(loadOptions.get(), KRMScene::FOLLOW_OPTION);
        std::vector<std::string> unread, read;
        osg::ref_ptr<osg::Node> loaded = readModelFiles(arguments, loadOptions.get(), &unread, &read);

        // A geode is a group in this library, but not a scene root we can
        // hang the caption under beside the model.
        osg::Group* root = loaded.valid() && !loaded->asGeode() ? loaded->asGroup() : 0;
        if (!root)
        {
            std::cout << app << ": No data loaded" << std::endl;
            return 1;
        }

        arguments.reportRemainingOptionsAsUnrecognized(osg::ArgumentParser::BENIGN);
        if (writeOptionErrors(arguments, std::cout)) return 1;

        if (arguments.argc() <= 1)
        {
            usage->write(std::cout, osg::ApplicationUsage::COMMAND_LINE_OPTION, 80);
            return 1;
        }

        // The window shows what could be read; a picture or a video of
        // part of what was asked for would pass for the whole.
        const bool geotiff = options.geotiff.map != GeoTiffOptions::NONE;
        const bool writing = exportOptions.kind != ExportOptions::NONE || !options.probeTable.empty() || geotiff;
        const std::string& target = geotiff ? options.geotiff.path
                                  : options.probeTable.empty() ? exportOptions.path : options.probeTable;
        for (const std::string& name : unread)
        {
            if (writing)
            {
                std::cout << app << ": cannot write " << target << ": " << name
                          << " could not be read (an export needs every file named)" << std::endl;
                return 1;
            }
            std::cout << app << ": " << name << " could not be read; showing the other files" << std::endl;
        }

        // A map for the GIS needs no view of the model.
        if (geotiff) return runGeoTiffExport(loaded.get(), options.geotiff, app, std::cout);

        // A table needs neither the scene's set-up nor a display.
        if (!options.probeTable.empty()) return runProbeTable(root, options.probes, read, options.probeTable, app);

        // The scale first, so that the first view fits the scaled model.
        std::string timeNote;
        osg::ref_ptr<ModelReading> reading = prepareModelReading(root, options.verticalScale, &timeNote);
        if (!timeNote.empty()) std::cout << app << ": " << timeNote << std::endl;
        osg::Projection* overlay = 0;
        osg::BoundingBox modelBounds = setUpScene(viewer, root, options.caption, &overlay);
        // The step the window opens at, or the snapshot's: the probes'
        // lines are for it.
        unsigned int startStep = 0;
        if (!options.startText.empty())
        {
            std::string error = (options.startAtTime ? "--time " : "--step ") + options.startText +
                                ": the files hold no model with time steps";
            if (!reading.valid() || !findStartStep(*reading, options.startText, options.startAtTime, &startStep, &error))
            {
                std::cout << app << ": " << error << std::endl;
                return 1;
            }
        }
        const unsigned int shownStep = exportOptions.kind == ExportOptions::SNAPSHOT ? exportOptions.step - 1
                                                                                     : startStep;
        MapView* maps = 0;
        if (reading.valid())
        {
            // Before the legend, which is labelled from them.
            reading->setDepthColourSettings(options.depthSettings, root->getOrCreateStateSet());
            const std::string depthNote = describeMinDepth(*reading);
            if (!depthNote.empty()) std::cout << app << ": " << depthNote << std::endl;
            maps = addReadingControls(viewer, root, reading.get(), overlay);
            maps->setView(options.map);
            reading->setDepthMode(options.depthColours);
            std::string error;
            if (!addProbeControls(viewer, root, reading.get(), maps, overlay, options.probes, shownStep, &error))
            {
                std::cout << app << ": " << error << std::endl;
                return 1;
            }
        }
        else if (!options.probes.empty())
        {
            std::cout << app << ": --probe: the scene holds no model to probe" << std::endl;
            return 1;
        }
        else if (options.map != MapView::ANIMATION)
        {
            std::cout << app << ": --map: the scene holds no model with whole-run maps" << std::endl;
            return 1;
        }
        addPictureOverlay(viewer, overlay, modelBounds, options.title, read, options.scaleBar);
        bool differenced = false;
        if (options.difference)
        {
            // Two runs on meshes that differ are still compared, side by side.
            std::string refusal;
            const std::vector<osg::Group*> models = findModelRoots(root);
            if (!isOneMeshPair(models, read, &refusal))
            {
                std::cout << app << ": " << refusal << (models.size() == 2 ? "; showing them side by side" : "")
                          << std::endl;
                if (models.size() != 2) return 1;
                options.sideBySide = true;
            }
            else
            {
                // A scheme's changed bed is compared, and said once.
                const std::string beds = describeBedChanges(models[0], models[1]);
                if (!beds.empty()) std::cout << app << ": --difference: " << beds << std::endl;
                differenced = installDifferenceView(viewer, root, getCaptionOverlayFrame(overlay),
                                                    reading.valid() ? reading->getVerticalScale() : 0,
                                                    options.depthSettings.depthRange, maps) != 0;
            }
        }
        if (options.map == MapView::BED_DIFFERENCE && !differenced)
        {
            std::cout << app << ": --map bed-difference needs --difference of two runs on one mesh" << std::endl;
            return 1;
        }
        osg::ref_ptr<SideBySide> views =
            installSideBySide(viewer, root, getCaptionOverlayFrame(overlay), options.sideBySide, app);
        if (options.sideBySide && (!views.valid() || !views->isShown()))
        {
            std::cout << app << ": "
                      << (views.valid() ? views->describeRefusal("--side-by-side")
                                        : std::string("--side-by-side needs 2 to 4 model files; none is loaded"))
                      << std::endl;
            return 1;
        }
        if (exportOptions.kind != ExportOptions::NONE)
        {
            // A map is drawn once the scene has it: a streamed scene's when
            // its pass over the steps has ended.
            if (options.map != MapView::ANIMATION && options.map != MapView::BED_DIFFERENCE)
            {
                for (osg::Group* model : findModelRoots(root))
                {
                    if (waitForMaps(root, KRMScene::getSequence(model))) continue;
                    std::cout << app << ": cannot write " << exportOptions.path << ": the whole-run maps of "
                              << (model->getName().empty() ? std::string("the model") : model->getName())
                              << " could not be made" << std::endl;
                    return 1;
                }
            }
            if (reading.valid()) reading->setExporting(true);
            return runExport(viewer, root, reading.get(), modelBounds, exportOptions, app);
        }

        if (reading.valid()) addTimeSlider(viewer, reading.get(), overlay);
        viewer.addEventHandler(new CameraKeyHandler(modelBounds, app, std::cout));

        viewer.realize();
        // Without a window the viewer reports done at once: that is a
        // failure, not the end of a run.
        if (!viewer.isRealized())
        {
            std::cout << app << ": No window could be opened: a display with OpenGL is needed" << std::endl;
            return 1;
        }
        setWindowTitles(viewer, read, app);

        // The frustum is the window's now, so the home fits the model to it.
        setObliqueHome(viewer.getCameraManipulator(), modelBounds, viewer.getCamera());
        if (exportOptions.hasView)
        {
            setHome(viewer.getCameraManipulator(), exportOptions.view);
            applyViewProjection(viewer.getCamera(), exportOptions.view.projection);
        }
        viewer.home();
        if (!options.startText.empty()) reading->showStep(startStep);

        // The library's own loop, so that its frame-rate and on-demand
        // options and OSG_RUN_FRAME_COUNT apply.
        viewer.run();
        return 0;
    }
}

int main(int argc, char** argv)
{
    // The caption's font without OSG_FILE_PATH, installed or not.
    addPackageDataPath(getExecutablePath());
    osg::ArgumentParser arguments(&argc, argv);
    return run(arguments);
}
