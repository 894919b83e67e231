/*
 * Gives tests their shared tools: capturing notifications and standard output during a load,
 * building small models, reading back what a scene draws, and running small checks on the process.
 * Models go from the builders to writeModelOrFail and so to a file; loadQuietly brings a file back
 * as a node with its messages. drawnScene then turns the node into Surface values, which
 * operator== can compare. NotifyCapture changes the process-wide notify handler and level for as
 * long as it lives.
 */
#include "TestSupport.h"
#include "KRMSceneLayout.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/Sequence>
#include <osg/TextureBuffer>
#include <osg/TriangleIndexFunctor>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <mutex>

// Keeps the messages in the order they arrive. The mutex guards _lines because notifications can
// come from several threads, and lines() returns a copy so that callers can loop over it without
// holding the lock.
class NotifyCapture::Handler : public osg::NotifyHandler
{
public:
    virtual void notify(osg::NotifySeverity severity, const char* message)
    {
        // Trailing line ends are cut, so a message compares equal with or without them.
        std::string text(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty()) return;   // a flush with nothing written
        std::lock_guard<std::mutex> lock(_mutex);
        _lines.push_back({severity, text});
    }
    std::vector<NotifyCapture::Line> lines()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }
private:
    std::mutex _mutex;
    std::vector<NotifyCapture::Line> _lines;
};

// The initialisers save the old handler and level before the body replaces them. The level is
// opened fully so that messages of each severity arrive; at() does the filtering later.
NotifyCapture::NotifyCapture():
    _handler(new Handler),
    _previous(osg::getNotifyHandler()),
    _previousLevel(osg::getNotifyLevel())
{
    osg::setNotifyLevel(osg::DEBUG_FP);
    osg::setNotifyHandler(_handler.get());
}

// Puts back what the constructor found, so nested captures must end in the reverse order of their
// start; otherwise an older handler would replace the one still wanted.
NotifyCapture::~NotifyCapture()
{
    osg::setNotifyHandler(_previous.get());
    osg::setNotifyLevel(_previousLevel);
}

// Messages are copied out while the capture is still alive. GoogleTest allows one standard output
// capture at a time, so a caller must not have its own running.
QuietLoad loadQuietly(const std::string& path, const osgDB::Options* options)
{
    QuietLoad load;
    NotifyCapture capture;
    testing::internal::CaptureStdout();
    load.node = options ? osgDB::readRefNodeFile(path, options) : osgDB::readRefNodeFile(path);
    load.out = testing::internal::GetCapturedStdout();
    load.warnings = capture.at(osg::WARN);
    load.notices = capture.at(osg::NOTICE);
    return load;
}

// Drops a line only when the text stands at its very start; a line that has it further in is kept.
std::vector<std::string> withoutRegistryErrors(const std::vector<std::string>& warnings)
{
    std::vector<std::string> own;
    for (const std::string& line : warnings)
        if (line.find("Error reading file") != 0) own.push_back(line);
    return own;
}

std::vector<std::string> QuietLoad::pluginWarnings() const { return withoutRegistryErrors(warnings); }

// The ref_ptr holds the options for the whole load and releases them afterwards.
QuietLoad loadQuietly(const std::string& path, const std::string& options)
{
    osg::ref_ptr<osgDB::Options> given = new osgDB::Options(options);
    return loadQuietly(path, given.get());
}

std::vector<NotifyCapture::Line> NotifyCapture::lines() const
{
    return _handler->lines();
}

// Matches the severity exactly: asking for WARN leaves out FATAL lines.
std::vector<std::string> NotifyCapture::at(osg::NotifySeverity severity) const
{
    std::vector<std::string> result;
    for (const Line& line : lines())
        if (line.severity == severity) result.push_back(line.text);
    return result;
}

std::string NotifyCapture::all() const
{
    std::string result;
    for (const Line& line : lines()) result += std::to_string(line.severity) + ": " + line.text + "\n";
    return result;
}

// Each entry of stages is one time step with three values, in the order of the points. Times are
// 0, 1, 2 and so on, and the bed is flat at height 0.
KRMModel singleTriangleModel(const std::vector<std::vector<float> >& stages)
{
    KRMModel model;
    model.x = {0.0f, 1.0f, 0.0f};
    model.y = {0.0f, 0.0f, 1.0f};
    model.z = {0.0f, 0.0f, 0.0f};
    model.volumes = {0, 1, 2};
    for (size_t t = 0; t < stages.size(); ++t) model.time.push_back(static_cast<float>(t));
    model.stage = stages;
    return model;
}

// Points are stored row by row, so point (i, j) has index j * nx + i, and each row of stages needs
// its nx * ny values in that order. With nx = 20, point (3, 2) is number 43. Time steps are 10
// apart.
KRMModel gridModel(int nx, int ny, float slope, const std::vector<std::vector<float> >& stages)
{
    KRMModel model;
    for (int j = 0; j < ny; ++j)
    {
        for (int i = 0; i < nx; ++i)
        {
            model.x.push_back(static_cast<float>(i));
            model.y.push_back(static_cast<float>(j));
            model.z.push_back(slope * static_cast<float>(j));
        }
    }
    model.volumes = gridVolumes(nx, ny);
    for (size_t t = 0; t < stages.size(); ++t) model.time.push_back(10.0f * static_cast<float>(t));
    model.stage = stages;
    return model;
}

KRMModel gridModel(int nx, int ny, float slope, int steps, const std::function<float(int i, int j, int t)>& stage)
{
    std::vector<std::vector<float> > stages;
    for (int t = 0; t < steps; ++t)
    {
        std::vector<float> row;
        // j must stay the outer loop to match the point order of the overload called below.
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) row.push_back(stage(i, j, t));
        stages.push_back(row);
    }
    return gridModel(nx, ny, slope, stages);
}

// ASSERT_TRUE leaves only this function. The calling test goes on after a failure unless it checks
// for one.
void writeModelOrFail(const std::string& path, const KRMModel& model, const KRMLayout& layout)
{
    std::string error;
    ASSERT_TRUE(writeKRMModel(path, model, layout, &error)) << path << ": " << error;
}

namespace
{
    struct TriangleCollector
    {
        std::vector<GLuint>* indices;
        void operator()(unsigned int a, unsigned int b, unsigned int c)
        {
            indices->insert(indices->end(), {a, b, c});
        }
    };
}

// Unrolls the primitive sets into three indices per triangle, so surfaces drawn with different
// primitives can be compared; a strip of four vertices gives six indices.
std::vector<GLuint> triangleIndices(osg::Geometry& geometry)
{
    std::vector<GLuint> indices;
    osg::TriangleIndexFunctor<TriangleCollector> triangles;
    triangles.indices = &indices;
    geometry.accept(triangles);
    return indices;
}

namespace
{
    osg::Geometry* onlyGeometry(osg::Node* node)
    {
        osg::Geode* geode = node ? node->asGeode() : 0;
        return geode && geode->getNumDrawables() > 0 ? geode->getDrawable(0)->asGeometry() : 0;
    }

    // The normals are looked up in the buffer of the texture on unit 0, not in the geometry's own
    // normal array. A missing state set, another texture type or another array type gives null.
    const osg::Vec3Array* normalArray(osg::Geometry& geometry)
    {
        const osg::TextureBuffer* texture = geometry.getStateSet()
            ? dynamic_cast<const osg::TextureBuffer*>(
                  geometry.getStateSet()->getTextureAttribute(0, osg::StateAttribute::TEXTURE))
            : 0;
        return texture ? dynamic_cast<const osg::Vec3Array*>(texture->getBufferData()) : 0;
    }
}

// Reports no test failures itself: a part that is absent or of another type leaves its field at
// the default. Of the colours only the first is kept, with their number beside it.
Surface readSurface(osg::Node* node)
{
    Surface surface;
    osg::Geometry* geometry = onlyGeometry(node);
    if (!geometry || !geometry->getVertexArray()) return surface;
    surface.indices = triangleIndices(*geometry);
    const osg::Vec3Array* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    if (vertices) surface.vertices.assign(vertices->begin(), vertices->end());
    const osg::Vec3Array* normals = normalArray(*geometry);
    if (normals) surface.normals.assign(normals->begin(), normals->end());
    const osg::Vec4ubArray* colours = dynamic_cast<const osg::Vec4ubArray*>(geometry->getColorArray());
    if (colours && !colours->empty())
    {
        surface.numColours = colours->size();
        surface.colour = (*colours)[0];
        surface.colourOverall = colours->getBinding() == osg::Array::BIND_OVERALL;
    }
    return surface;
}

// Uses EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
// value. The plain checks after them return an empty Surface before a null pointer is used.
Surface drawnSurface(osg::Node* node)
{
    osg::Geode* geode = node ? node->asGeode() : 0;
    EXPECT_NE(geode, nullptr);
    if (!geode) return Surface();
    EXPECT_EQ(geode->getNumDrawables(), 1u);
    osg::Geometry* geometry = onlyGeometry(node);
    EXPECT_NE(geometry, nullptr);
    if (!geometry) return Surface();

    EXPECT_FALSE(geometry->getUseDisplayList());
    EXPECT_FALSE(geometry->containsDeprecatedData());
    EXPECT_NE(dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()), nullptr);
    EXPECT_NE(normalArray(*geometry), nullptr);
    EXPECT_NE(dynamic_cast<const osg::Vec4ubArray*>(geometry->getColorArray()), nullptr);
    return readSurface(node);
}

// Element 0 is the bed and element 1 + i is step i, so four steps give five surfaces. A root with
// fewer than two children gives an empty vector.
std::vector<Surface> drawnScene(osg::Node* root)
{
    std::vector<Surface> surfaces;
    osg::Group* group = root ? root->asGroup() : 0;
    EXPECT_NE(group, nullptr);
    if (!group || group->getNumChildren() < 2) return surfaces;
    surfaces.push_back(drawnSurface(group->getChild(KRMScene::BED_CHILD)));
    osg::Group* sequence = group->getChild(KRMScene::SEQUENCE_CHILD)->asGroup();
    for (unsigned int i = 0; sequence && i < sequence->getNumChildren(); ++i)
        surfaces.push_back(drawnSurface(sequence->getChild(i)));
    return surfaces;
}

// Floats are compared exactly, without tolerance, and the order of vertices and triangles counts
// too.
bool operator==(const Surface& a, const Surface& b)
{
    return a.indices == b.indices && a.normals == b.normals && a.vertices == b.vertices && a.colour == b.colour &&
           a.colourOverall == b.colourOverall && a.numColours == b.numColours;
}

osg::ref_ptr<osg::Group> modelLayout(osg::Geode* bed, const std::vector<osg::ref_ptr<osg::Geode> >& steps,
                                     const std::string& sequenceName)
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    bed->setName("bedslope");
    root->addChild(bed);
    osg::ref_ptr<osg::Sequence> sequence = new osg::Sequence;
    sequence->setName(sequenceName);
    for (const osg::ref_ptr<osg::Geode>& step : steps) sequence->addChild(step.get());
    // An end of -1 stands for the last child, so the interval fits any number of steps.
    sequence->setInterval(osg::Sequence::LOOP, 0, -1);
    sequence->setDuration(0.1f, -1);
    sequence->setMode(osg::Sequence::START);
    root->addChild(sequence.get());
    return root;
}

// The numbers start at values other than the expected ones, so a getter that left them untouched
// would fail the test. The expected settings are those modelLayout makes.
void expectPlaysAsLoaded(osg::Sequence* sequence)
{
    osg::Sequence::LoopMode loopMode;
    int begin = 1, end = 1, repeats = 0;
    float speed = 0.0f;
    sequence->getInterval(loopMode, begin, end);
    sequence->getDuration(speed, repeats);
    EXPECT_EQ(osg::Sequence::LOOP, loopMode);
    EXPECT_EQ(0, begin);
    EXPECT_EQ(-1, end);
    EXPECT_EQ(0.1f, speed);
    EXPECT_EQ(-1, repeats);
    EXPECT_EQ(osg::Sequence::START, sequence->getMode());
}

void writeCdlOrFail(const std::string& path, const std::string& cdl, const std::string& kind)
{
    const std::string source = path + ".cdl";
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and closed before ncgen reads it.
    std::ofstream(source.c_str()) << cdl;
    CommandResult made = runProgram({"ncgen", "-k", kind, "-o", path, source});
    ASSERT_EQ(made.status, 0) << made.err << cdl;
}

// The count includes the entries "." and ".." and the descriptor opendir itself uses, so compare
// two counts rather than reading one as a total. Without /proc it is -1.
int countOpenFiles()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

// Splits at spaces outside single quotes and drops the quotes. inWord is kept apart from word so
// that '' yields an empty word: a 'b c' '' d gives four words, the third empty. An unclosed quote
// runs to the end of the line.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> all;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line)
    {
        if (c == '\'') { quoted = !quoted; inWord = true; }
        else if (c == ' ' && !quoted)
        {
            if (inWord) all.push_back(word);
            word.clear();
            inWord = false;
        }
        else { word += c; inWord = true; }
    }
    if (inWord) all.push_back(word);
    return all;
}

bool isSanitized()
{
#ifdef KRM_SANITIZE
    return true;
#else
    return false;
#endif
}
