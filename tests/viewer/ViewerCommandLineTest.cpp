// The viewer's command-line paths, run as a process: exact standard output
// and exit status of each.
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/WriteFile>

#include <fstream>
#include <string>

namespace
{
    // The path is also the program's argv[0] in run(), and the usage line and the viewer's own
    // messages are expected to start with exactly this text.
    const std::string APP = KRM_VIEWER;
    // What the loader prints for one model loaded in full: 3 stages, then their indices 0 1 2. It
    // depends on the step count SetUp() gives model.krm, and the space before the newline is part
    // of the compared text. With several files it is expected once per model loaded.
    const std::string PROGRESS = "[KRM Loader]  3 stages, loading 0 1 2 finished loading \n";

    // What the standard handlers and the viewer's own keys list, as the help
    // shows it.
    const char* const KEYS =
        "Keyboard and Mouse Bindings:\n"
        "  *                 Increase LODScale.\n"
        "  +                 Double the playback speed\n"
        "  -                 Halve the playback speed\n"
        "  /                 Decrease LODScale.\n"
        "  1                 Select 'Trackball' camera manipulator (default)\n"
        "  2                 Select 'Drive' camera manipulator\n"
        "  3                 Select 'Flight' camera manipulator\n"
        "  4                 Select 'Terrain' camera manipulator\n"
        "  5                 Select 'UFO' camera manipulator\n"
        "  <                 Decrease the screen resolution (in windowed mode).\n"
        "  >                 Increase the screen resolution (in windowed mode).\n"
        "  C                 Remove the last section\n"
        "  D                 Water flat blue, depth ramp, or depth bands (0-0.5-1-2-5 m)\n"
        "                    in turn\n"
        "  Drive: Down       Cursor down key to look downwards\n"
        "  Drive: Space      Reset the viewing position to home\n"
        "  Drive: Up         Cursor up key to look upwards\n"
        "  Drive: a          Use mouse middle,right mouse buttons for speed\n"
        "  Drive: q          Use mouse y for controlling speed\n"
        "  End               Show the last time step (pauses first)\n"
        "  Flight: Space     Reset the viewing position to home\n"
        "  Flight: a         No yaw when banked\n"
        "  Flight: q         Automatically yaw when banked (default)\n"
        "  Home              Show the first time step (pauses first)\n"
        "  Left              Show the previous time step (pauses first)\n"
        "  Left click        Probe the point: its values, a marker and its hydrograph (up\n"
        "                    to 8)\n"
        "  M                 Show the animation, or the maximum depth, arrival time, time\n"
        "                    wet or hazard map\n"
        "  O                 Toggle continuous screen capture.\n"
        "  P                 Show the step with the deepest water over the model (pauses\n"
        "                    first)\n"
        "  Right             Show the next time step (pauses first)\n"
        "  S                 Output stats to console.\n"
        "  Slider            Click or drag the time slider at the bottom to show a step\n"
        "                    (pauses first)\n"
        "  Space             Pause or resume the animation (restart it when stopped)\n"
        "  Terrain: Space    Reset the viewing position to home\n"
        "  Trackball: Space  Reset the viewing position to home\n"
        "  UFO:              Please see\n"
        "                    http://www.openscenegraph.org/html/UFOCameraManipulator.html\n"
        "  UFO: H            Reset the viewing position to home\n"
        "  V                 Save the viewpoint to saved_view_<n>.txt, for --view\n"
        "  X                 Remove every probed point\n"
        "  Z                 Toggle camera path playback.\n"
        "  [                 Less vertical exaggeration\n"
        "  ]                 More vertical exaggeration (1, 2, 5, 10, 20)\n"
        "  b                 Show or hide the --buildings (without them, b turns\n"
        "                    back-face culling on or off)\n"
        "  c                 Draw a section: click its points on the model, Enter to end\n"
        "                    it, Escape to drop it (up to 4)\n"
        "  d                 Water coloured by depth, or flat blue\n"
        "  e                 Toggle the placement of the end of frame barrier.\n"
        "  f                 Toggle full screen.\n"
        "  g                 Hydrograph of the depth, or of the stage with the bed\n"
        "  h                 Onscreen help.\n"
        "  i                 Show or hide the --drape picture on the bed\n"
        "  k                 Two runs on one mesh (--difference): run 2 minus run 1, or\n"
        "                    the runs\n"
        "  l                 Toggle lighting\n"
        "  m                 Toggle threading model.\n"
        "  n                 Scale bar and north arrow on and off\n"
        "  o                 Take screenshot.\n"
        "  p                 Plan view: straight down, north up, the whole model in the\n"
        "                    window; again to go back\n"
        "  s                 On screen stats.\n"
        "  t                 Toggle texturing\n"
        "  v                 Files side by side, one view each (2 to 4), or in one place\n"
        "  w                 Toggle polygon fill mode between fill, line (wire frame) and\n"
        "                    points\n"
        "  x                 Remove the last probed point\n"
        "  z                 Toggle camera path recording.\n"
        "\n";

    // Each test runs the viewer as a child process in a directory of small input files, so the
    // arguments can name files without a path and the messages repeat those short names.
    class ViewerCommandLineTest : public ::testing::Test
    {
    protected:
        // The ASSERTs here are fatal: if one fails, gtest skips the test body, so a missing input
        // is not mistaken for a viewer error.
        void SetUp()
        {
            // The last argument, 3, is the step count that PROGRESS and the side-by-side test's
            // STREAMED line spell out. Change them together.
            writeModelOrFail(_dir.path("model.krm"), risingWaterModel(5, 4, 3));
            // This file exists but holds no model, so it takes a different way to failure than
            // missing.krm, which no test creates.
            writeText("bad.krm", "not a model\n");
            // Two tiny images: the loader's --image option takes them out of
            // the argument list, leaving a group and nothing else.
            writeText("a.ppm", "P3\n2 2\n255\n255 0 0 0 255 0 0 0 255 255 255 255\n");
            // Plain-text PPM: 2 by 2 pixels, a maximum value of 255, then 12 numbers as four RGB
            // triples. Here all four are black; a.ppm holds red, green, blue and white.
            writeText("b.ppm", "P3\n2 2\n255\n0 0 0 0 0 0 0 0 0 0 0 0\n");

            // The two .osgt files are scenes that OpenSceneGraph reads without error but whose
            // root is not what the viewer accepts as data. writeNodeFile() takes an osg::Node, so
            // the second one needs a library in which Geometry is a Node itself.
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            geode->addDrawable(new osg::Geometry);
            ASSERT_TRUE(osgDB::writeNodeFile(*geode, _dir.path("geode.osgt")));
            osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
            ASSERT_TRUE(osgDB::writeNodeFile(*geometry, _dir.path("geometry.osgt")));
        }

        // The stream is closed when it goes out of scope, so the text is flushed before a later
        // run() starts the child that reads it.
        void writeText(const std::string& name, const std::string& text)
        {
            std::ofstream out(_dir.path(name).c_str());
            out << text;
        }

        // In the fixture directory, with the build's plug-in, the library's
        // default notices, and a display that does not exist.
        CommandResult run(const std::string& arguments)
        {
            // Single quotes in the arguments hold a value together: the cases rely on 'two\nlines'
            // arriving as one argument and on '' arriving as an empty one.
            std::vector<std::string> argv = words(arguments);
            argv.insert(argv.begin(), APP);
            // The display number comes back in the library's "Unable to open display" line, so
            // changing it here means changing the expected texts too. The last argument makes the
            // fixture directory the child's working directory, which is why relative names such as
            // model.krm resolve.
            return runProgram(argv, viewerEnvironment(":65000", {"OSG_FILE_PATH="}), -1.0, _dir.path());
        }

        // gtest builds a new fixture object for each test, so each test has its own TempDir and
        // SetUp() fills it again.
        TempDir _dir;
    };

    // One row of a table-driven test: the command line, the exact standard output expected, and a
    // label for failure messages.
    struct PathCase
    {
        // Split by run(), without the program name, which run() puts in front.
        const char* arguments;
        // A std::string rather than a literal, because the rows join it at run time from APP,
        // PROGRESS and shared endings.
        std::string out;
        const char* what;
    };
}

// The plain -h output is checked piece by piece first and then serves as the reference that the
// other command lines must match byte for byte.
TEST_F(ViewerCommandLineTest, HelpIsTheFullUsageWhateverElseIsGiven)
{
    CommandResult plain = run("-h");
    EXPECT_EQ(1, plain.status);
    const std::string& help = plain.out;
    // A find() result of 0 means the text starts the output; a match further down would give
    // another position and fail.
    EXPECT_EQ(0u, help.find("Usage: " + APP + " [options] filename ...\nOptions:\n")) << help;
    EXPECT_NE(std::string::npos, help.find("\n  -h or --help      Display this information\n"));
    EXPECT_NE(std::string::npos, help.find("\n  --zscale <factor> Scale heights by the factor"));
    EXPECT_NE(std::string::npos, help.find("\n  --depth-colours <mode>"));
    EXPECT_NE(std::string::npos, help.find("\n  --caption <text>"));
    EXPECT_NE(std::string::npos, help.find("\n  --title <text>"));
    EXPECT_NE(std::string::npos, help.find("\n  --scale-bar       Show the scale bar"));
    EXPECT_NE(std::string::npos, help.find("\n\nEnvironmental Variables:\n"));
    // Guards the subtraction below: sizes are unsigned, so a help text shorter than KEYS would
    // wrap to a huge offset and substr() would throw instead of failing the check.
    ASSERT_GE(help.size(), std::string(KEYS).size());
    // KEYS has to be the very end of the help, blank line included. Its entries stand in byte
    // order of the key name, so capitals come before small letters and "Drive: Down" falls between
    // D and End. A new or reworded binding needs its line in KEYS at that place.
    EXPECT_EQ(KEYS, help.substr(help.size() - std::string(KEYS).size()));
    // No progress line may appear. Through the equality check in the loop, this also covers the
    // command lines that name model.krm: help is given before a model is loaded.
    EXPECT_EQ(std::string::npos, help.find("[KRM Loader]"));
    EXPECT_EQ("", plain.err);

    // Help before and after a good file, given twice, beside a file that does not exist, and
    // beside an unknown option: it wins over each of them.
    const char* const others[] = {"--help", "-h model.krm", "model.krm --help", "-h --help", "--help -h",
                                  "missing.krm -h", "--bogus -h"};
    for (const char* arguments : others)
    {
        CommandResult result = run(arguments);
        EXPECT_EQ(1, result.status) << arguments;
        EXPECT_EQ(help, result.out) << arguments;   // nothing read, nothing else said
        EXPECT_EQ("", result.err) << arguments;
    }
}

// Standard output is compared as a whole, so each row also fixes the order of the messages and
// whether a model was loaded before the refusal.
TEST_F(ViewerCommandLineTest, EveryOtherPathHasItsOutputAndStatusOne)
{
    // There is no PROGRESS in front: in these cases no model got as far as loading its stages.
    const std::string noData = APP + ": No data loaded\n";
    // The good end of an option check in these tests: the options were accepted, the model was
    // loaded, and only opening the window failed. The first two lines after PROGRESS are the
    // library's notices, the last is the viewer's.
    const std::string noWindow = PROGRESS + "A Unable to open display \":65000.-1\"\n"
                                            "Viewer::realize() - failed to set up any windows\n" +
                                 APP + ": No window could be opened: a display with OpenGL is needed\n";
    // PROGRESS comes first because the complaint is printed after the model has loaded. The range
    // leaves out 0 and ends at 1000, so 0 and 5000 are refused and 2.5 passes.
    const std::string badScale = PROGRESS + APP + ": --zscale needs a factor above 0 and up to 1000\n";
    const std::string badColours = PROGRESS + APP + ": --depth-colours needs flat, ramp or bands\n";
    // Shared ending for --caption and --title; each row puts the option's name in front.
    const std::string oneLine = ": give one line of text, without line breaks or control characters\n";
    // Text is judged by character, not by byte: the dash \xE2\x80\x93 passes although it contains
    // 0x80 and 0x93, while \xC2\x85 (U+0085) and a lone \x85 are refused. When adding rows, note
    // that a \x escape swallows all hex digits after it: \x85line is fine because l is not one,
    // but a following a to f or digit needs the literal split in two.
    const PathCase cases[] = {
        {"", noData, "no file"},
        {"missing.krm", noData, "a missing file"},
        {"bad.krm", noData, "a file that is no model"},
        {"geode.osgt", noData, "a geode root"},
        {"geometry.osgt", noData, "a root that is no group"},
        {"--bogus model.krm", PROGRESS + APP + ": unrecognized option --bogus\n",
         "an unrecognised option beside a good model"},
        {"--zscale 0 model.krm", badScale, "a vertical scale of 0"},
        {"--zscale abc model.krm", badScale, "a vertical scale that is no number (and no file either)"},
        {"--zscale 5000 model.krm", badScale, "a vertical scale beyond 1000"},
        {"model.krm --zscale", badScale, "a vertical scale without its factor"},
        {"--depth-colours purple model.krm", badColours, "depth colours of no known mode"},
        {"model.krm --depth-colours", badColours, "depth colours without their mode"},
        {"--zscale 2 model.krm --zscale 3", PROGRESS + APP + ": --zscale is given more than once\n",
         "a vertical scale given twice: neither is read as anything else"},
        {"model.krm --caption", PROGRESS + APP + ": --caption needs a line of text\n", "a caption without its text"},
        {"model.krm --title", PROGRESS + APP + ": --title needs a line of text\n", "a title without its text"},
        {"--caption 'two\nlines' model.krm", PROGRESS + APP + ": --caption" + oneLine, "a caption of two lines"},
        {"--title 'a\ttab' model.krm", PROGRESS + APP + ": --title" + oneLine, "a title with a control character"},
        {"--caption 'next\xC2\x85line' model.krm", PROGRESS + APP + ": --caption" + oneLine, "a caption with NEL (U+0085)"},
        {"--title 'a\xE2\x80\xA8line' model.krm", PROGRESS + APP + ": --title" + oneLine,
         "a title with a line separator (U+2028)"},
        {"--caption 'a\xE2\x80\xA9paragraph' model.krm", PROGRESS + APP + ": --caption" + oneLine,
         "a caption with a paragraph separator (U+2029)"},
        {"--caption 'csi\xC2\x9B' model.krm", PROGRESS + APP + ": --caption" + oneLine,
         "a caption with another C1 control (U+009B)"},
        {"--title 'latin-1 \x85' model.krm", PROGRESS + APP + ": --title" + oneLine,
         "a title with a lone byte 0x85, drawn as the Latin-1 NEL"},
        {"--caption a --caption b model.krm", PROGRESS + APP + ": --caption is given more than once\n",
         "a caption given twice"},
        {"--scale-bar model.krm --scale-bar", PROGRESS + APP + ": --scale-bar is given more than once\n",
         "the scale bar asked for twice"},
        {"--caption '' --title '-t' --scale-bar model.krm", noWindow,
         "no caption, a title that looks like an option, the scale bar: read, and the model loads on"},
        {"--depth-colours bands model.krm", noWindow, "a good depth-colour mode: read, and the model loads on"},
        {"--caption 'Pegel M\xC3\xBCnchen \xE2\x80\x93 HQ100' model.krm", noWindow,
         "a caption with letters and a dash beyond ASCII: read, and the model loads on"},
        {"--zscale 2.5 model.krm", noWindow, "a good vertical scale: read, and the model loads on"},
        {"model.krm", noWindow, "a good model without a display"},
        {"model.krm missing.krm bad.krm",
         PROGRESS + APP + ": missing.krm could not be read; showing the other files\n" + APP +
             ": bad.krm could not be read; showing the other files\n" + noWindow.substr(PROGRESS.size()),
         "files that cannot be read beside a good model: said, and the model loads on"},
    };
    // The checks are EXPECTs, so one failing row does not hide the rest, and c.what tells which
    // row it was.
    for (const PathCase& c : cases)
    {
        CommandResult result = run(c.arguments);
        EXPECT_EQ(1, result.status) << c.what;
        EXPECT_EQ(c.out, result.out) << c.what;
        // Standard error is not compared exactly, only searched for a sanitizer's report. The
        // status alone could miss one, since AddressSanitizer also exits with 1 by default.
        EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << c.what << "\n" << result.err;
    }
}

TEST_F(ViewerCommandLineTest, LoaderMessagesGoToStandardError)
{
    // Standard output says only "No data loaded" for these two, so standard error is where the
    // user learns which file was at fault. Just the name is required, not the wording.
    EXPECT_NE(std::string::npos, run("missing.krm").err.find("missing.krm"));
    EXPECT_NE(std::string::npos, run("bad.krm").err.find("bad.krm"));
}

// With both images taken out, no file name remains, and the viewer prints its usage instead of "No
// data loaded".
TEST_F(ViewerCommandLineTest, NothingLeftButTheNameIsTheCommandLineUsage)
{
    CommandResult help = run("-h");
    CommandResult result = run("--image a.ppm --image b.ppm");
    EXPECT_EQ(1, result.status);
    // The usage is the help's first section, options only.
    ASSERT_GT(result.out.size(), 0u);
    // The same opening as in the help, so the two outputs can be compared from position 0.
    EXPECT_EQ(0u, result.out.find("Usage: " + APP + " [options] filename ...\nOptions:\n"));
    // Strictly shorter, so that text is left for the last check. Together with the size check
    // above, it keeps the prefix comparison from passing on an empty output.
    ASSERT_LT(result.out.size(), help.out.size());
    EXPECT_EQ(result.out, help.out.substr(0, result.out.size()));
    // The 26 characters are the newline, "Environmental Variables:" (24) and the closing newline.
    // Finding them right where the usage stops shows that it holds the whole options section and
    // was not cut off earlier.
    EXPECT_EQ("\nEnvironmental Variables:\n", help.out.substr(result.out.size(), 26));
}

// Side by side needs 2 to 4 files: fewer or more is said in a line, status
// 1, before a window or an export is tried.
TEST_F(ViewerCommandLineTest, SideBySideRefusesTooFewOrTooManyFiles)
{
    // An export builds its steps as it shows them.
    const std::string STREAMED = "[KRM Loader]  3 stages, each loaded when it is shown\n";
    // The files are counted after loading, so each one loaded adds its own PROGRESS or STREAMED
    // line before the refusal. Naming model.krm five times counts as five files. The row with the
    // option given twice uses two files, a valid number, so the repetition is all that can be
    // refused; with no file at all, "No data loaded" comes before any count.
    const PathCase cases[] = {
        {"--side-by-side model.krm", PROGRESS + APP + ": --side-by-side needs 2 to 4 files, one view each; 1 is loaded\n",
         "one file"},
        {"--side-by-side model.krm model.krm model.krm model.krm model.krm",
         PROGRESS + PROGRESS + PROGRESS + PROGRESS + PROGRESS + APP +
             ": --side-by-side needs 2 to 4 files, one view each; 5 are loaded\n",
         "five files"},
        {"--side-by-side --snapshot 1 out.png model.krm model.krm model.krm model.krm model.krm",
         STREAMED + STREAMED + STREAMED + STREAMED + STREAMED + APP +
             ": --side-by-side needs 2 to 4 files, one view each; 5 are loaded\n",
         "five files for a snapshot: nothing written"},
        {"--side-by-side model.krm model.krm --side-by-side",
         PROGRESS + PROGRESS + APP + ": --side-by-side is given more than once\n", "given twice"},
        {"--side-by-side", APP + ": No data loaded\n", "no file"},
    };
    // Standard error is not looked at here; the rows check status and standard output.
    for (const PathCase& c : cases)
    {
        CommandResult result = run(c.arguments);
        EXPECT_EQ(1, result.status) << c.what;
        EXPECT_EQ(c.out, result.out) << c.what;
    }
    // access() returns 0 when the file exists. The snapshot row names out.png relative to the
    // child's working directory, which is _dir, so this is where a wrongly written picture would
    // be.
    EXPECT_NE(0, access(_dir.path("out.png").c_str(), F_OK));
}

// Files whose time units cannot be put on one scale: one line says so at
// the start, and the run goes on.
TEST_F(ViewerCommandLineTest, TimeUnitsThatCannotBeComparedAreSaidOnce)
{
    // Same shape as the model SetUp() writes, so both files load with the same PROGRESS line and
    // differ only in their times. The three values set next give one time to each of the 3 steps.
    KRMModel odd = risingWaterModel(5, 4, 3);
    odd.time = {0, 5, 10};
    KRMLayout layout;
    // A unit the viewer is expected not to convert. model.krm was written without a layout, and
    // the message shows its unit as "".
    layout.attributes["time"]["units"] = "fortnights";
    writeModelOrFail(_dir.path("odd.krm"), odd, layout);
    CommandResult result = run("model.krm odd.krm");
    EXPECT_EQ(1, result.status);
    // Comparing the whole output proves that the line appears once, after both files have loaded,
    // and that the run still goes on to try a window. The ending is the same as noWindow in the
    // earlier test, without its PROGRESS.
    EXPECT_EQ(PROGRESS + PROGRESS + APP +
                  ": the time units of odd.krm (\"fortnights\") and of the first file (\"\") cannot be put on one "
                  "scale: their times are compared as raw numbers\n"
                  "A Unable to open display \":65000.-1\"\n"
                  "Viewer::realize() - failed to set up any windows\n" +
                  APP + ": No window could be opened: a display with OpenGL is needed\n",
              result.out);
}
