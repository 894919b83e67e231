#include "KRMCoarseBed.h"
#include "KRMSurfaceGeometry.h"
#include "KRMTriangleOrder.h"
#include "TriangleNormal.h"

#include <osg/NodeCallback>
#include <osgUtil/CullVisitor>

#include <meshoptimizer.h>

#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
    // Smaller beds draw fast enough whole.
    const size_t MIN_TRIANGLES = 32768;
    const size_t COARSE_SHARE = 16;
    // The bounding sphere's size on screen, squared, against the pixels the
    // bed covers: about four times as many in an oblique view.
    const double SPHERE_PIXELS_PER_PIXEL = 4.0;
    // A copy that keeps more than this share of the bed is not worth it.
    const size_t MOST_KEPT = 4;
    // Relative to the bed's size, the simplifier may move the surface by
    // as much as it needs to reach the count: the copy is seen small.
    const float ANY_ERROR = 1.0f;

    // Draws the copy in the bed's place while the bed is smaller on screen
    // than it has triangles. It says it is the library's plain callback, so
    // that a saved scene keeps that (drawing the full bed), not an unknown
    // class.
    class CoarseBedSwitch : public osg::NodeCallback
    {
    public:
        CoarseBedSwitch(osg::Geometry* coarse, double fullTriangles):
            _coarse(coarse),
            _fullTriangles(fullTriangles)
        {
        }

        virtual const char* libraryName() const { return "osg"; }
        virtual const char* className() const { return "NodeCallback"; }

        virtual void operator()(osg::Node* node, osg::NodeVisitor* nv)
        {
            osgUtil::CullVisitor* cv = dynamic_cast<osgUtil::CullVisitor*>(nv);
            if (cv && isSmall(*cv, node->getBound()))
            {
                _coarse->accept(*nv);
                return;
            }
            traverse(node, nv);
        }

        virtual void resizeGLObjectBuffers(unsigned int maxSize)
        {
            _coarse->resizeGLObjectBuffers(maxSize);
            osg::NodeCallback::resizeGLObjectBuffers(maxSize);
        }

        virtual void releaseGLObjects(osg::State* state) const
        {
            _coarse->releaseGLObjects(state);
            osg::NodeCallback::releaseGLObjects(state);
        }

    protected:
        // Fewer pixels covered than the bed has triangles; an eye inside the
        // bounding sphere (the bed around it) sees it close.
        bool isSmall(osgUtil::CullVisitor& cv, const osg::BoundingSphere& bound) const
        {
            if (!bound.valid() || (cv.getEyeLocal() - bound.center()).length() <= bound.radius()) return false;
            const float pixels = cv.pixelSize(bound) / cv.getLODScale();
            return pixels > 0.0f && static_cast<double>(pixels) * pixels < SPHERE_PIXELS_PER_PIXEL * _fullTriangles;
        }

        osg::ref_ptr<osg::Geometry> _coarse;
        const double _fullTriangles;
    };
}

namespace
{
    // Twice the triangle's area seen from above, positive counter-clockwise.
    inline double planArea(const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c)
    {
        return (static_cast<double>(b.x()) - a.x()) * (static_cast<double>(c.y()) - a.y()) -
               (static_cast<double>(b.y()) - a.y()) * (static_cast<double>(c.x()) - a.x());
    }

    // The simplifier folds a few triangles over their neighbours (their
    // normals point down: dark specks); the others still cover the ground
    // there, so the folded ones, and those without area, go. Folded is the
    // other way round from most of the area, for a bed drawn clockwise.
    void keepUnfolded(const osg::Vec3Array& points, std::vector<unsigned int>& corners)
    {
        double total = 0.0;
        for (size_t t = 0; t + 2 < corners.size(); t += 3)
            total += planArea(points[corners[t]], points[corners[t + 1]], points[corners[t + 2]]);
        const double up = total < 0.0 ? -1.0 : 1.0;
        size_t kept = 0;
        for (size_t t = 0; t + 2 < corners.size(); t += 3)
        {
            if (up * planArea(points[corners[t]], points[corners[t + 1]], points[corners[t + 2]]) <= 0.0) continue;
            for (int c = 0; c < 3; ++c) corners[kept + c] = corners[t + c];
            kept += 3;
        }
        corners.resize(kept);
    }
}

osg::Geometry* createCoarseBed(const osg::Geometry& bed, const osg::Vec4ub& colour)
{
    const osg::Vec3Array* vertices = dynamic_cast<const osg::Vec3Array*>(bed.getVertexArray());
    const osg::DrawElementsUInt* triangles =
        bed.getNumPrimitiveSets() == 1 ? dynamic_cast<const osg::DrawElementsUInt*>(bed.getPrimitiveSet(0)) : 0;
    if (!vertices || vertices->empty() || !triangles || triangles->size() / 3 < MIN_TRIANGLES) return 0;
    const size_t ncorners = triangles->size() - triangles->size() % 3;

    // The simplifier allocates through new, which throws.
    try
    {
        std::vector<unsigned int> kept(ncorners);
        const size_t target = ncorners / COARSE_SHARE / 3 * 3;
        float error = 0.0f;
        kept.resize(meshopt_simplifySloppy(kept.data(), &triangles->front(), ncorners, vertices->front().ptr(),
                                           vertices->size(), sizeof(osg::Vec3), target, ANY_ERROR, &error));
        if (kept.empty() || kept.size() > ncorners / MOST_KEPT) return 0;
        keepUnfolded(*vertices, kept);
        if (kept.empty()) return 0;

        // The copy's own points: the bed's that its corners name.
        std::vector<uint32_t> renumbered(vertices->size(), UINT32_MAX);
        osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
        for (unsigned int& corner : kept)
        {
            if (renumbered[corner] == UINT32_MAX)
            {
                renumbered[corner] = static_cast<uint32_t>(points->size());
                points->push_back((*vertices)[corner]);
            }
            corner = renumbered[corner];
        }
        std::vector<uint32_t>().swap(renumbered);

        const size_t ntriangles = kept.size() / 3;
        std::vector<uint32_t> order;
        computeTriangleOrder(kept.data(), ntriangles, points->size(), std::thread::hardware_concurrency(), order);
        osg::ref_ptr<osg::UIntArray> indices = new osg::UIntArray;
        osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
        indices->reserve(kept.size());
        normals->reserve(ntriangles);
        for (size_t p = 0; p < ntriangles; ++p)
        {
            const unsigned int* k = &kept[3 * (order.empty() ? p : order[p])];
            indices->insert(indices->end(), k, k + 3);
            normals->push_back(triangleNormal((*points)[k[0]], (*points)[k[1]], (*points)[k[2]]));
        }
        const unsigned int numIndices = indices->size();
        return createSurfaceGeometry(points.get(), indices.get(), numIndices, normals.get(), colour);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}

KRMCoarseBedBuild::KRMCoarseBedBuild(const osg::Geometry& bed, const osg::Vec4ub& colour, bool wanted)
{
    if (!wanted) return;
    const osg::Geometry* from = &bed;
    try
    {
        _thread = std::thread([this, from, colour]() { _coarse = createCoarseBed(*from, colour); });
    }
    catch (const std::system_error&)
    {
        _coarse = createCoarseBed(bed, colour);
    }
}

KRMCoarseBedBuild::~KRMCoarseBedBuild()
{
    if (_thread.joinable()) _thread.join();
}

osg::Geometry* KRMCoarseBedBuild::take()
{
    if (_thread.joinable()) _thread.join();
    return _coarse.release();
}

void addCoarseBed(osg::Geode* bedGeode, osg::Geometry* coarse)
{
    double fullTriangles = 0.0;
    for (unsigned int i = 0; i < bedGeode->getNumDrawables(); ++i)
    {
        const osg::Geometry* geometry = bedGeode->getDrawable(i)->asGeometry();
        for (unsigned int p = 0; geometry && p < geometry->getNumPrimitiveSets(); ++p)
            fullTriangles += geometry->getPrimitiveSet(p)->getNumIndices() / 3;
    }
    bedGeode->addCullCallback(new CoarseBedSwitch(coarse, fullTriangles));
}
