// Shared pieces of the tests: model fixtures on disk, and a capture of what
// the library's notification stream receives.
#ifndef KRM_TEST_SUPPORT_H
#define KRM_TEST_SUPPORT_H 1

#include "FileBytes.h"
#include "KRMFileWriter.h"
#include "Child.h"
#include "TempDir.h"

#include <osg/Group>
#include <osg/Node>
#include <osg/Sequence>
#include <osg/Notify>
#include <osg/Vec3>
#include <osg/Vec4ub>
#include <osg/ref_ptr>
#include <osg/GL>
#include <osgDB/Options>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Collects the notification stream's lines while it lives, at every level.
class NotifyCapture
{
public:
    NotifyCapture();
    ~NotifyCapture();

    struct Line { osg::NotifySeverity severity; std::string text; };
    std::vector<Line> lines() const;
    std::vector<std::string> at(osg::NotifySeverity severity) const;
    std::string all() const;

private:
    class Handler;
    osg::ref_ptr<Handler> _handler;
    osg::ref_ptr<osg::NotifyHandler> _previous;
    osg::NotifySeverity _previousLevel;
};

// A load through the real registry (osgDB::readRefNodeFile) with the
// loader's progress line kept off the test's output and the notification
// stream captured. No options: the registry's own.
struct QuietLoad
{
    osg::ref_ptr<osg::Node> node;
    std::string out;                     // what the loader printed
    std::vector<std::string> warnings;   // the notification stream's, at WARN
    std::vector<std::string> notices;    // at NOTICE

    // The warnings without the registry's own "Error reading file" line.
    std::vector<std::string> pluginWarnings() const;
};
QuietLoad loadQuietly(const std::string& path, const osgDB::Options* options = 0);

// Warnings without the registry's own "Error reading file" line.
std::vector<std::string> withoutRegistryErrors(const std::vector<std::string>& warnings);
QuietLoad loadQuietly(const std::string& path, const std::string& options);

// Three points at (0,0), (1,0), (0,1), bed 0, one volume 0,1,2 (counter-
// clockwise seen from above), and one time step per stage row given.
KRMModel singleTriangleModel(const std::vector<std::vector<float> >& stages);

// A grid of nx by ny points, two counter-clockwise triangles per cell, bed
// z = slope * y, and the given stage rows (each nx * ny values).
KRMModel gridModel(int nx, int ny, float slope, const std::vector<std::vector<float> >& stages);

// The same grid over steps steps, the stage at point (i, j) of step t
// given by the rule.
KRMModel gridModel(int nx, int ny, float slope, int steps, const std::function<float(int i, int j, int t)>& stage);

// Writes the model or fails the calling test.
void writeModelOrFail(const std::string& path, const KRMModel& model, const KRMLayout& layout = KRMLayout());

// What one geode of a scene draws: its triangles, their normals, its
// vertices and its colour.
struct Surface
{
    std::vector<GLuint> indices;
    std::vector<osg::Vec3> normals;
    std::vector<osg::Vec3> vertices;
    osg::Vec4ub colour;
    bool colourOverall = false;
    size_t numColours = 0;
};

// What a geode draws, failing the calling test where it is no surface as
// the plug-in makes them.
Surface drawnSurface(osg::Node* node);

// The same read without judging: empty where the node draws nothing (a
// streamed step not yet built).
Surface readSurface(osg::Node* node);

// A geometry's triangles as index triples, whatever primitive sets hold them.
std::vector<GLuint> triangleIndices(osg::Geometry& geometry);

// Every surface of a model scene: the bed, then each step in order.
std::vector<Surface> drawnScene(osg::Node* root);

bool operator==(const Surface& a, const Surface& b);

// A scene laid out as the plug-in lays one out around the given geodes: the
// bed named "bedslope", then a sequence of the steps, looping and running
// as a loaded one does.
osg::ref_ptr<osg::Group> modelLayout(osg::Geode* bed, const std::vector<osg::ref_ptr<osg::Geode> >& steps,
                                     const std::string& sequenceName = "sequence");

// Checks that the sequence plays as a loaded one does: looping over every
// step, 0.1 s each, for ever, and running.
void expectPlaysAsLoaded(osg::Sequence* sequence);

// Writes a netCDF file from CDL text with ncgen (kind: nc3, nc4, nc6...).
void writeCdlOrFail(const std::string& path, const std::string& cdl, const std::string& kind = "nc3");

// Number of open file descriptors of this process.
int countOpenFiles();

// A table's argument line as words: split at blanks, '...' one word
// (which may be empty). No other quoting.
std::vector<std::string> words(const std::string& line);

// Whether this build runs under the sanitizers.
bool isSanitized();

// For a test that cannot run under the sanitizers (too slow, or its leaks
// are a driver's): skipped there, with the reason.
#define KRM_SKIP_WHEN_SANITIZED(reason) \
    if (isSanitized()) GTEST_SKIP() << (reason)

#endif
