// Models shared by the viewer's tests.
#ifndef KRM_VIEWER_TEST_SUPPORT_H
#define KRM_VIEWER_TEST_SUPPORT_H 1

#include "TestSupport.h"
#include "XvfbSession.h"

#include <osgGA/GUIEventAdapter>
#include <osgViewer/Viewer>

#include <set>
#include <string>

// An nx by ny grid whose bed rises along y, flooded from its low edge to a
// level that rises with every step, so that each step shows a different
// shoreline.
KRMModel risingWaterModel(int nx, int ny, int steps);

// A 20 by 20 grid whose bed rises along y by 0.5 a point, dry at every step
// (the stage on the bed) or flooded over it all to 12 m.
KRMModel dryOrFloodedModel(bool flooded, int steps = 2);

// The files read as the viewer reads its command line (the loader groups
// several files' roots) with the given load options (none: the registry's),
// the loader's progress kept off the test's output.
osg::ref_ptr<osg::Node> readFilesAsTheViewer(const std::vector<std::string>& files,
                                             const osgDB::Options* options = 0);

// Entries of a folder, without . and ..
std::set<std::string> listFolder(const std::string& path);

// The environment a viewer under test runs in: the build's plug-in and
// font, the display when there is one, then the variables as withVariables
// sets them.
std::vector<std::string> viewerEnvironment(const std::string& display,
                                           const std::vector<std::string>& variables = std::vector<std::string>());

// The viewer's dispatch without a window (its event traversal ends at once
// when there is none): the event to each handler in list order, then to
// the camera manipulator.
void dispatchThroughHandlers(osgViewer::Viewer& viewer, osgGA::GUIEventAdapter* event);

// Entries of a folder, without . and ..
std::set<std::string> listFolder(const std::string& path);

// Starts the session's display; false where the test is to be skipped (a
// sanitized build draws nothing), a failure to start failing the test.
bool startDisplayUnlessSanitized(XvfbSession& x);

// A picture file as a capture: top row first; false unless it is RGB bytes.
bool readPicture(const std::string& path, Capture* c);

// The last line of the text that is not empty.
std::string lastLine(const std::string& text);

// What the viewer said, without the loader's progress lines.
std::string withoutLoaderLines(const std::string& out);

// KRMViewer with the arguments (split at blanks) in the folder, with no
// display: the exports and tables need none.
CommandResult runViewerWithoutDisplay(const std::string& arguments, const std::string& folder);

// A refusal as the exports give one: status 1, one line said (the
// loader's aside) that starts with start and holds says, and the folder
// as it was before.
void expectOneLineRefusal(const CommandResult& result, const std::string& start, const std::string& says,
                          const std::string& folder, const std::set<std::string>& before);

#endif
