// Shared pieces of the tests: model fixtures on disk, and a capture of what
// the library's notification stream receives.
#ifndef KRM_TEST_SUPPORT_H
#define KRM_TEST_SUPPORT_H 1

#include "FileBytes.h"
#include "KRMFileWriter.h"
#include "Child.h"
#include "TempDir.h"

#include <osg/Node>
#include <osg/Notify>
#include <osg/Vec3>
#include <osg/Vec4ub>
#include <osg/ref_ptr>
#include <osg/GL>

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

Surface drawnSurface(osg::Node* node);

// Every surface of a model scene: the bed, then each step in order.
std::vector<Surface> drawnScene(osg::Node* root);

bool operator==(const Surface& a, const Surface& b);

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
