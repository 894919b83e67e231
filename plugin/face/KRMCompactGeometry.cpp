// The step geometry of a compact scene: x and y shared by every step, the
// stage as a vertex attribute, normals from the shader.
#include "KRMCompactGeometry.h"
#include "KRMDepthColouring.h"
#include "KRMSceneLayout.h"
#include "KRMSurfaceGeometry.h"
#include "KRMTriangleRuns.h"

#include <osg/BufferObject>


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
                const KRMTriangleRuns* runs = dynamic_cast<const KRMTriangleRuns*>(getPrimitiveSet(p));
                if (!runs) continue;
                runs->forEachRun([&](const GLuint* indices, unsigned int count) {
                    for (unsigned int c = 0; c < count; ++c)
                        if (indices[c] < n) box.expandBy(osg::Vec3(xy[indices[c]].x(), xy[indices[c]].y(), z[indices[c]]));
                });
            }
            return box;
        }

    protected:
        virtual ~CompactStepGeometry() {}
    };
}

KRMCompactMesh* createCompactMesh(const osg::Vec3Array* bedVertices)
{
    osg::ref_ptr<KRMCompactMesh> compact = new KRMCompactMesh;
    compact->points = new osg::Vec2Array(bedVertices->size());
    for (size_t i = 0; i < bedVertices->size(); ++i)
        (*compact->points)[i].set((*bedVertices)[i].x(), (*bedVertices)[i].y());
    // A buffer of its own, uploaded once for every step: a geometry would
    // otherwise put the first step's stage in the same one.
    compact->points->setVertexBufferObject(new osg::VertexBufferObject);
    compact->waterState = new osg::StateSet;
    addCompactShading(compact->waterState.get(), WATER_SURFACE);
    return compact.release();
}

void shareBedTriangles(KRMCompactMesh& compact, osg::Geometry& bed)
{
    compact.triangles =
        bed.getNumPrimitiveSets() == 1 ? dynamic_cast<osg::DrawElementsUInt*>(bed.getPrimitiveSet(0)) : 0;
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

    geometry->addPrimitiveSet(new KRMTriangleRuns(frame.compact->triangles.get(), frame.runs.get()));

    osg::ref_ptr<osg::Vec4ubArray> colours = new osg::Vec4ubArray;
    colours->push_back(WATER_COLOUR);
    geometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    geometry->setStateSet(frame.compact->waterState.get());
    return geometry.release();
}
