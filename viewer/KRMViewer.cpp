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
#include "MeshMatch.h"
#include "ModelFiles.h"
#include "PackageData.h"
#include "PlaceScene.h"
#include "ProbeTable.h"
#include "KeyHandlerHookup.h"
#include "KeyUsage.h"
#include "StartStep.h"
#include "SceneReader.h"
#include "SectionControls.h"
#include "SectionTable.h"
#include "SideBySide.h"
#include "VectorLayerExport.h"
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
    // What a run ends in: the one output its options name (they refuse two).
    enum Output { WINDOW, PICTURES, PROBE_TABLE, SECTION_TABLE, GEOTIFF };

    Output chooseOutput(const ViewerOptions& options)
    {
        if (options.geotiff.map != NO_MAP || hasVectorLayers(options.geotiff)) return GEOTIFF;
        if (!options.probeTable.empty() || !options.wideProbeTable.empty() || !options.probeSummary.empty())
            return PROBE_TABLE;
        if (!options.sectionTable.empty()) return SECTION_TABLE;
        if (options.exporting.kind != ExportOptions::NONE) return PICTURES;
        return WINDOW;
    }

    ProbeTablePaths getProbeTablePaths(const ViewerOptions& options)
    {
        ProbeTablePaths paths;
        paths.longTable = options.probeTable;
        paths.wideTable = options.wideProbeTable;
        paths.summary = options.probeSummary;
        return paths;
    }

    std::string getOutputPath(Output output, const ViewerOptions& options)
    {
        const GeoTiffOptions& gis = options.geotiff;
        return output == GEOTIFF ? (gis.map != NO_MAP ? gis.path : !gis.outlinePath.empty() ? gis.outlinePath
                                                                                           : gis.contoursPath)
             : output == PROBE_TABLE   ? getProbeTablePaths(options).getFirst()
             : output == SECTION_TABLE ? options.sectionTable
                                       : options.exporting.path;
    }

    // Each output loads what it uses: a table or a summary no step and no
    // row (the summary's wet threshold from the wet= word), a GIS map the
    // whole run's maps and no step; pictures show the steps one at a
    // time and read every row only for what needs the whole run (depth
    // colours, maps, a difference).
    osg::ref_ptr<const osgDB::Options> getLoadOptions(Output output, const ViewerOptions& options)
    {
        osg::ref_ptr<const osgDB::Options> loadOptions = osgDB::Registry::instance()->getOptions();
        if (output == GEOTIFF || (output == PROBE_TABLE && !options.probeSummary.empty()))
            returnFreedBlocks();
        if (output == GEOTIFF) loadOptions = getMapLoadOptions(loadOptions.get());
        else if (output == PROBE_TABLE && !options.probeSummary.empty())
            loadOptions = getSummaryLoadOptions(loadOptions.get());
        else if (output == PROBE_TABLE || output == SECTION_TABLE)
            loadOptions = getProbeTableLoadOptions(loadOptions.get());
        else if (output == PICTURES)
        {
            // The sections' highest water comes from the whole-run maps.
            const bool rowPass = options.depthColours != ModelReading::DEPTH_FLAT || options.map != NO_MAP ||
                                 options.difference || !options.sections.empty();
            loadOptions = getExportLoadOptions(loadOptions.get(), rowPass,
                                               options.exporting.kind == ExportOptions::SNAPSHOT);
        }
        if (options.follow) loadOptions = getLoadOptionsWith(loadOptions.get(), KRMScene::FOLLOW_OPTION);
        return loadOptions;
    }

    // The GIS outputs: the GeoTIFF, then the vector layers, of the step
    // --step or --time names when one does; no display is needed.
    int writeGisOutputs(osg::Node* loaded, osg::Group* root, ViewerOptions& options,
                        const std::vector<std::string>& read, const std::string& app)
    {
        GeoTiffOptions& gis = options.geotiff;
        gis.modelFiles = read;
        if (!options.startText.empty())
        {
            std::string error = (options.startAtTime ? "--time " : "--step ") + options.startText +
                                ": the files hold no model with time steps";
            osg::ref_ptr<ModelReading> reading = prepareModelReading(root, 1.0);
            if (!reading.valid() || !findStartStep(*reading, options.startText, options.startAtTime, &gis.step, &error))
            {
                std::cout << app << ": " << error << std::endl;
                return 1;
            }
            gis.atStep = true;
        }
        if (gis.map != NO_MAP && runGeoTiffExport(loaded, gis, app, std::cout) != 0) return 1;
        if (!hasVectorLayers(gis)) return 0;
        return runVectorLayerExport(loaded, gis, gis.map == NO_MAP, app, std::cout);
    }

    // The scene as the window and the pictures show it.
    struct ShownScene
    {
        osg::ref_ptr<ModelReading> reading;
        osg::Projection* overlay = 0;
        osg::BoundingBox modelBounds;
        MapView* maps = 0;
        unsigned int startStep = 0;
        osg::ref_ptr<SideBySide> views;
        osg::ref_ptr<PlaceScene> place;
    };

    // --difference and --side-by-side; false when what they ask cannot be
    // shown, said.
    bool addComparison(osgViewer::Viewer& viewer, osg::Group* root, ViewerOptions& options,
                       const std::vector<std::string>& read, const std::string& app, ShownScene* shown)
    {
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
                if (models.size() != 2) return false;
                options.sideBySide = true;
            }
            else
            {
                // A scheme's changed bed is compared, and said once.
                const std::string beds = describeBedChanges(models[0], models[1]);
                if (!beds.empty()) std::cout << app << ": --difference: " << beds << std::endl;
                differenced = installDifferenceView(viewer, root, getCaptionOverlayFrame(shown->overlay),
                                                    shown->reading.valid() ? shown->reading->getVerticalScale() : 0,
                                                    options.depthSettings.depthRange, shown->maps) != 0;
            }
        }
        if (getMapKindRow(options.map).difference == MAP_OF_TWO_RUNS && !differenced)
        {
            std::cout << app << ": --map " << getMapKindRow(options.map).word
                      << " needs --difference of two runs on one mesh" << std::endl;
            return false;
        }
        shown->views = installSideBySide(viewer, root, getCaptionOverlayFrame(shown->overlay), options.sideBySide, app);
        if (options.sideBySide && (!shown->views.valid() || !shown->views->isShown()))
        {
            std::cout << app << ": "
                      << (shown->views.valid() ? shown->views->describeRefusal("--side-by-side")
                                               : std::string("--side-by-side needs 2 to 4 model files; none is loaded"))
                      << std::endl;
            return false;
        }
        return true;
    }

    // Above this many points a mesh draws markedly faster compact.
    const size_t COMPACT_HINT_POINTS = 1000000;

    // One line for each drawn model of a big mesh loaded in the default
    // layout: the option that draws it faster.
    void adviseCompact(osg::Group* root, const std::vector<std::string>& read, const std::string& app)
    {
        const std::vector<osg::Group*> models = findModelRoots(root);
        for (size_t i = 0; i < models.size(); ++i)
        {
            const size_t points = getMeshPointCount(models[i]);
            if (points <= COMPACT_HINT_POINTS || isCompactScene(KRMScene::getSequence(models[i]))) continue;
            std::cout << app << ": " << (models.size() == read.size() ? read[i] : std::string("a model")) << " has "
                      << points << " points: -O " << KRMScene::COMPACT_OPTION << " draws it faster" << std::endl;
        }
    }

    // The scene's set-up for the window and the pictures: the scale, the
    // overlay, the reading controls and the probes, the comparison. False
    // when the options ask what the scene cannot give, said.
    bool setUpShownScene(osgViewer::Viewer& viewer, osg::Group* root, ViewerOptions& options,
                         const std::vector<std::string>& read, const std::string& app, ShownScene* shown)
    {
        const ExportOptions& exportOptions = options.exporting;
        // The scale first, so that the first view fits the scaled model.
        std::string timeNote;
        shown->reading = prepareModelReading(root, options.verticalScale, &timeNote);
        ModelReading* reading = shown->reading.get();
        if (!timeNote.empty()) std::cout << app << ": " << timeNote << std::endl;
        shown->modelBounds = setUpScene(viewer, root, options.caption, &shown->overlay);
        // The relief, the drape and the buildings, before the keys in front
        // of theirs.
        std::string placeError;
        shown->place = setUpPlace(viewer, root, options.place, options.geotiff.crsWkt, app, std::cout, &placeError);
        if (!shown->place.valid())
        {
            std::cout << app << ": " << placeError << std::endl;
            return false;
        }
        // The step the window opens at, or the snapshot's: the probes'
        // lines are for it.
        if (!options.startText.empty())
        {
            std::string error = (options.startAtTime ? "--time " : "--step ") + options.startText +
                                ": the files hold no model with time steps";
            if (!reading || !findStartStep(*reading, options.startText, options.startAtTime, &shown->startStep, &error))
            {
                std::cout << app << ": " << error << std::endl;
                return false;
            }
        }
        const unsigned int shownStep = exportOptions.kind == ExportOptions::SNAPSHOT ? exportOptions.step - 1
                                                                                     : shown->startStep;
        if (reading)
        {
            // Before the legend, which is labelled from them.
            reading->setDepthColourSettings(options.depthSettings, root->getOrCreateStateSet());
            const std::string depthNote = describeMinDepth(*reading);
            if (!depthNote.empty()) std::cout << app << ": " << depthNote << std::endl;
            shown->maps = addReadingControls(viewer, root, reading, shown->overlay);
            shown->maps->setView(options.map);
            shown->maps->setHazardSettings(options.geotiff.hazard);
            reading->setDepthMode(options.depthColours);
            std::string error;
            osg::ref_ptr<ProbeSet> probes;
            if (!addProbeControls(viewer, root, reading, shown->maps, shown->overlay, options.probes, shownStep,
                                  &error, &probes) ||
                !addSectionControls(viewer, root, reading, probes.get(), shown->overlay, options.sections, &error))
            {
                std::cout << app << ": " << error << std::endl;
                return false;
            }
        }
        else if (!options.sections.empty())
        {
            std::cout << app << ": --section: the scene holds no model to cut" << std::endl;
            return false;
        }
        else if (!options.probes.empty())
        {
            std::cout << app << ": --probe: the scene holds no model to probe" << std::endl;
            return false;
        }
        else if (options.map != NO_MAP)
        {
            std::cout << app << ": --map: the scene holds no model with whole-run maps" << std::endl;
            return false;
        }
        addPictureOverlay(viewer, shown->overlay, shown->modelBounds, options.title, read, options.scaleBar);
        return addComparison(viewer, root, options, read, app, shown);
    }

    // --snapshot, --movie, --frames: the steps drawn off screen.
    int writePictures(osgViewer::Viewer& viewer, osg::Group* root, const ViewerOptions& options,
                      const ShownScene& shown, const std::string& app)
    {
        const ExportOptions& exportOptions = options.exporting;
        // A map is drawn once the scene has it: a streamed scene's when
        // its pass over the steps has ended; the bed's needs none.
        if (getMapKindRow(options.map).array || !options.sections.empty())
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
        if (shown.reading.valid()) shown.reading->setExporting(true);
        return runExport(viewer, root, shown.reading.get(), shown.modelBounds, exportOptions, app);
    }

    // The window, until Escape.
    int showWindow(osgViewer::Viewer& viewer, const ViewerOptions& options, const std::vector<std::string>& read,
                   const ShownScene& shown, const std::string& app)
    {
        const ExportOptions& exportOptions = options.exporting;
        if (shown.reading.valid()) addTimeSlider(viewer, shown.reading.get(), shown.overlay);
        viewer.addEventHandler(new CameraKeyHandler(shown.modelBounds, app, std::cout));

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
        setFirstView(viewer, shown.modelBounds, viewer.getCamera());
        if (exportOptions.hasView)
        {
            setHome(viewer.getCameraManipulator(), exportOptions.view);
            applyViewProjection(viewer.getCamera(), exportOptions.view.projection);
        }
        viewer.home();
        if (!options.startText.empty()) shown.reading->showStep(shown.startStep);

        // The library's own loop, so that its frame-rate and on-demand
        // options and OSG_RUN_FRAME_COUNT apply.
        viewer.run();
        return 0;
    }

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
        // Every handler's keys, those installed later too.
        KeyUsage::addEveryHandlersKeys(*usage);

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
        const Output output = chooseOutput(options);
        // The hazard map's debris factor, a word of the plug-in's options
        // that the plug-in leaves to the viewer.
        {
            const osgDB::Options* given = osgDB::Registry::instance()->getOptions();
            std::string error;
            if (given && !readDebrisOption(given->getOptionString(), &options.geotiff.hazard.debris, &error))
            {
                std::cout << app << ": " << error << std::endl;
                return 1;
            }
        }

        osg::ref_ptr<const osgDB::Options> loadOptions = getLoadOptions(output, options);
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
        for (const std::string& name : unread)
        {
            if (output != WINDOW)
            {
                std::cout << app << ": cannot write " << getOutputPath(output, options) << ": " << name
                          << " could not be read (an export needs every file named)" << std::endl;
                return 1;
            }
            std::cout << app << ": " << name << " could not be read; showing the other files" << std::endl;
        }

        // A map for the GIS needs no view of the model; a table needs
        // neither the scene's set-up nor a display.
        if (output == GEOTIFF) return writeGisOutputs(loaded.get(), root, options, read, app);
        if (output == PROBE_TABLE)
            return runProbeTables(root, options.probes, read, getProbeTablePaths(options), options.geotiff.hazard,
                                  loadOptions.valid() ? loadOptions->getOptionString() : std::string(), app);
        if (output == SECTION_TABLE) return runSectionTable(root, options.sections, read, options.sectionTable, app);

        adviseCompact(root, read, app);
        ShownScene shown;
        if (!setUpShownScene(viewer, root, options, read, app, &shown)) return 1;
        if (output == PICTURES) return writePictures(viewer, root, options, shown, app);
        return showWindow(viewer, options, read, shown, app);
    }
}

int main(int argc, char** argv)
{
    // The caption's font without OSG_FILE_PATH, installed or not.
    addPackageDataPath(getExecutablePath());
    osg::ArgumentParser arguments(&argc, argv);
    return run(arguments);
}
