// The step geometry of a compact scene: x and y shared by every step, the
// stage as a vertex attribute, normals from the shader.
#include "KRMCompactGeometry.h"
#include "KRMDepthColouring.h"
#include "KRMSceneLayout.h"
#include "KRMSurfaceGeometry.h"

#include <osg/BufferObject>

#include <algorithm>
#include <cstdint>

namespace
{
    const osg::Vec4ub WATER_COLOUR(0, 0, 255, 255);

    // A step whose box is that of its triangles' corners at their stage,
    // as the default step's is of its vertices: the vertex array alone
    // would put every step at height 0. Written by the library's formats
    // as the plain geometry it draws as (the box is then the vertices').
    class CompactStepGeometry : public osg::Geometry
    {
    public:
        CompactStepGeometry() {}
        CompactStepGeometry(const CompactStepGeometry& other, const osg::CopyOp& copyop = osg::CopyOp::SHALLOW_COPY):
            osg::Geometry(other, copyop) {}

        virtual osg::Object* cloneType() const { return new CompactStepGeometry(); }
        virtual osg::Object* clone(const osg::CopyOp& copyop) const { return new CompactStepGeometry(*this, copyop); }
        virtual bool isSameKindAs(const osg::Object* obj) const { return dynamic_cast<const osg::Geometry*>(obj) != 0; }
        virtual const char* libraryName() const { return "osg"; }
        virtual const char* className() const { return "Geometry"; }

        virtual osg::BoundingBox computeBoundingBox() const
        {
            osg::BoundingBox box;
            const osg::Vec2Array* points = dynamic_cast<const osg::Vec2Array*>(getVertexArray());
            const osg::FloatArray* stage =
                dynamic_cast<const osg::FloatArray*>(getVertexAttribArray(KRMScene::STAGE_ATTRIBUTE));
            if (!points || !stage || stage->size() != points->size()) return osg::Geometry::computeBoundingBox();
            const osg::Vec2* xy = points->asVector().data();
            const float* z = stage->asVector().data();
            const size_t n = points->size();
            for (unsigned int p = 0; p < getNumPrimitiveSets(); ++p)
            {
                const osg::DrawElementsUInt* triangles = dynamic_cast<const osg::DrawElementsUInt*>(getPrimitiveSet(p));
                if (!triangles) continue;
                for (GLuint i : *triangles)
                    if (i < n) box.expandBy(osg::Vec3(xy[i].x(), xy[i].y(), z[i]));
            }
            return box;
        }

    protected:
        virtual ~CompactStepGeometry() {}
    };
}

namespace
{
    // The bits of v spread to the even places of a 32-bit word.
    uint32_t spreadBits(uint32_t v)
    {
        v &= 0xffff;
        v = (v | (v << 8)) & 0x00ff00ff;
        v = (v | (v << 4)) & 0x0f0f0f0f;
        v = (v | (v << 2)) & 0x33333333;
        v = (v | (v << 1)) & 0x55555555;
        return v;
    }

    // The triangles along a Z curve over their centres: a few dozen drawn
    // together cover a small patch, and share most of their corners.
    std::vector<unsigned int> orderTriangles(const osg::Vec3Array& points, const osg::UIntArray& indices)
    {
        const size_t ntriangles = indices.size() / 3;
        osg::BoundingBox box;
        for (const osg::Vec3& p : points) box.expandBy(p);
        const double width = std::max(double(box.xMax() - box.xMin()), 1e-30);
        const double height = std::max(double(box.yMax() - box.yMin()), 1e-30);
        std::vector<uint64_t> keyed(ntriangles);
        for (size_t t = 0; t < ntriangles; ++t)
        {
            double x = 0.0, y = 0.0;
            for (int c = 0; c < 3; ++c)
            {
                const GLuint i = indices[3 * t + c];
                if (i >= points.size()) continue;
                x += points[i].x();
                y += points[i].y();
            }
            const uint32_t qx = static_cast<uint32_t>(std::min(std::max((x / 3.0 - box.xMin()) / width, 0.0), 1.0) * 65535.0);
            const uint32_t qy = static_cast<uint32_t>(std::min(std::max((y / 3.0 - box.yMin()) / height, 0.0), 1.0) * 65535.0);
            keyed[t] = (static_cast<uint64_t>(spreadBits(qx) | (spreadBits(qy) << 1)) << 32) | t;
        }
        std::sort(keyed.begin(), keyed.end());
        std::vector<unsigned int> order(ntriangles);
        for (size_t t = 0; t < ntriangles; ++t) order[t] = static_cast<unsigned int>(keyed[t] & 0xffffffffu);
        return order;
    }
}

void reorderBed(const KRMCompactMesh& compact, osg::UIntArray& bedIndices)
{
    const size_t ntriangles = compact.order.size();
    if (bedIndices.size() != 3 * ntriangles) return;
    const std::vector<GLuint> indices(bedIndices.begin(), bedIndices.end());
    for (size_t o = 0; o < ntriangles; ++o)
    {
        const size_t t = compact.order[o];
        for (int c = 0; c < 3; ++c) bedIndices[3 * o + c] = indices[3 * t + c];
    }
}

KRMCompactMesh* createCompactMesh(const osg::Vec3Array* bedVertices, const osg::UIntArray* bedIndices)
{
    osg::ref_ptr<KRMCompactMesh> compact = new KRMCompactMesh;
    compact->points = new osg::Vec2Array(bedVertices->size());
    for (size_t i = 0; i < bedVertices->size(); ++i)
        (*compact->points)[i].set((*bedVertices)[i].x(), (*bedVertices)[i].y());
    // A buffer of its own, uploaded once for every step: a geometry would
    // otherwise put the first step's stage in the same one.
    compact->points->setVertexBufferObject(new osg::VertexBufferObject);
    compact->order = orderTriangles(*bedVertices, *bedIndices);
    compact->waterState = new osg::StateSet;
    addCompactShading(compact->waterState.get(), WATER_SURFACE);
    return compact.release();
}

osg::Geometry* createCompactStepGeometry(KRMStageFrame& frame, osg::FloatArray* bedHeights)
{
    osg::ref_ptr<osg::Geometry> geometry = new CompactStepGeometry;
    geometry->setUseDisplayList(false);
    geometry->setUseVertexBufferObjects(true);

    // Each array that is the step's own gets its own buffer, before the
    // shared ones join: a step's buffers go with it.
    frame.stage->setBinding(osg::Array::BIND_PER_VERTEX);
    frame.stage->setVertexBufferObject(new osg::VertexBufferObject);
    geometry->setVertexAttribArray(KRMScene::STAGE_ATTRIBUTE, frame.stage.get());
    geometry->setVertexArray(frame.compact->points.get());
    geometry->setVertexAttribArray(BED_HEIGHT_ATTRIBUTE, bedHeights);

    osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
    const unsigned int numIndices = frame.indices->size();
    triangles->swap(*frame.indices);
    triangles->resize(numIndices);
    geometry->addPrimitiveSet(triangles.get());

    osg::ref_ptr<osg::Vec4ubArray> colours = new osg::Vec4ubArray;
    colours->push_back(WATER_COLOUR);
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    geometry->setStateSet(frame.compact->waterState.get());
    return geometry.release();
}
