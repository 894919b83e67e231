#include "TestSupport.h"
#include "KRMSceneLayout.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/TextureBuffer>
#include <osg/TriangleIndexFunctor>

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <mutex>

class NotifyCapture::Handler : public osg::NotifyHandler
{
public:
    virtual void notify(osg::NotifySeverity severity, const char* message)
    {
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

NotifyCapture::NotifyCapture():
    _handler(new Handler),
    _previous(osg::getNotifyHandler()),
    _previousLevel(osg::getNotifyLevel())
{
    osg::setNotifyLevel(osg::DEBUG_FP);
    osg::setNotifyHandler(_handler.get());
}

NotifyCapture::~NotifyCapture()
{
    osg::setNotifyHandler(_previous.get());
    osg::setNotifyLevel(_previousLevel);
}

std::vector<NotifyCapture::Line> NotifyCapture::lines() const
{
    return _handler->lines();
}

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

Surface drawnSurface(osg::Node* node)
{
    Surface surface;
    osg::Geode* geode = node ? node->asGeode() : 0;
    EXPECT_NE(geode, nullptr);
    if (!geode) return surface;
    EXPECT_EQ(geode->getNumDrawables(), 1u);
    osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
    EXPECT_NE(geometry, nullptr);
    if (!geometry) return surface;

    EXPECT_FALSE(geometry->getUseDisplayList());
    EXPECT_FALSE(geometry->containsDeprecatedData());
    osg::TriangleIndexFunctor<TriangleCollector> triangles;
    triangles.indices = &surface.indices;
    geometry->accept(triangles);

    const osg::Vec3Array* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    EXPECT_NE(vertices, nullptr);
    if (vertices) surface.vertices.assign(vertices->begin(), vertices->end());

    const osg::TextureBuffer* normalTexture = geometry->getStateSet()
        ? dynamic_cast<const osg::TextureBuffer*>(
              geometry->getStateSet()->getTextureAttribute(0, osg::StateAttribute::TEXTURE))
        : 0;
    EXPECT_NE(normalTexture, nullptr);
    const osg::Vec3Array* normals =
        normalTexture ? dynamic_cast<const osg::Vec3Array*>(normalTexture->getBufferData()) : 0;
    EXPECT_NE(normals, nullptr);
    if (normals) surface.normals.assign(normals->begin(), normals->end());

    const osg::Vec4ubArray* colours = dynamic_cast<const osg::Vec4ubArray*>(geometry->getColorArray());
    EXPECT_NE(colours, nullptr);
    if (colours && !colours->empty())
    {
        surface.numColours = colours->size();
        surface.colour = (*colours)[0];
        surface.colourOverall = colours->getBinding() == osg::Array::BIND_OVERALL;
    }
    return surface;
}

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

bool operator==(const Surface& a, const Surface& b)
{
    return a.indices == b.indices && a.normals == b.normals && a.vertices == b.vertices && a.colour == b.colour &&
           a.colourOverall == b.colourOverall && a.numColours == b.numColours;
}

void writeCdlOrFail(const std::string& path, const std::string& cdl, const std::string& kind)
{
    const std::string source = path + ".cdl";
    std::ofstream(source.c_str()) << cdl;
    CommandResult made = runCommand("ncgen -k " + kind + " -o '" + path + "' '" + source + "'");
    ASSERT_EQ(made.status, 0) << made.err << cdl;
}

int countOpenFiles()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}
