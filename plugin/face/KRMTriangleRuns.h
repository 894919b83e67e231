#ifndef KRM_TRIANGLE_RUNS_H
#define KRM_TRIANGLE_RUNS_H 1

#include <osg/Array>
#include <osg/PrimitiveSet>

// Triangles drawn as runs of one index array that several geometries share
// (a compact scene's steps draw runs of the bed's triangles, KRMSceneLayout.h):
// each run a pair in runs, the first index and the count of indices, drawn
// with one glMultiDrawElements over the shared array's element buffer. The
// functors (intersections, bounds, the library's writers' readers) see one
// drawElements call per run. A run that reaches past the shared array is
// left out everywhere. Written by the library's formats as
// krm::KRMTriangleRuns, the shared array once however many sets use it;
// reading such a file back loads this plug-in for the class.
class KRMTriangleRuns : public osg::PrimitiveSet
{
public:
    KRMTriangleRuns();
    KRMTriangleRuns(osg::DrawElementsUInt* triangles, osg::UIntArray* runs);
    KRMTriangleRuns(const KRMTriangleRuns& other, const osg::CopyOp& copyop = osg::CopyOp::SHALLOW_COPY);

    META_Object(krm, KRMTriangleRuns)

    // The shared array; given an element buffer of its own when it has none,
    // so that the runs are drawn from it.
    void setTriangles(osg::DrawElementsUInt* triangles);
    const osg::DrawElementsUInt* getTriangles() const { return _triangles.get(); }

    void setRuns(osg::UIntArray* runs);
    const osg::UIntArray* getRuns() const { return _runs.get(); }
    size_t getNumRuns() const { return _runs.valid() ? _runs->size() / 2 : 0; }

    // f(const GLuint* indices, unsigned int count) for every run inside
    // the shared array.
    template<class F>
    void forEachRun(F f) const
    {
        if (!_triangles || !_runs) return;
        const size_t size = _triangles->size();
        const GLuint* indices = _triangles->empty() ? 0 : &_triangles->front();
        for (size_t r = 0; r + 1 < _runs->size(); r += 2)
        {
            const size_t first = (*_runs)[r], count = (*_runs)[r + 1];
            if (count > 0 && first <= size && count <= size - first) f(indices + first, static_cast<unsigned int>(count));
        }
    }

    virtual void draw(osg::State& state, bool useVertexBufferObjects) const;
    virtual void accept(osg::PrimitiveFunctor& functor) const;
    virtual void accept(osg::PrimitiveIndexFunctor& functor) const;
    // Walks the runs: for the odd look-up, not a loop over every index.
    virtual unsigned int index(unsigned int pos) const;
    virtual unsigned int getNumIndices() const { return _numIndices; }
    // The indices are another geometry's too: they stay as they are.
    virtual void offsetIndices(int) {}
    // The runs' own bytes; the shared array is its owner's.
    virtual unsigned int getTotalDataSize() const;

protected:
    virtual ~KRMTriangleRuns() {}

private:
    void countIndices();

    osg::ref_ptr<osg::DrawElementsUInt> _triangles;
    osg::ref_ptr<osg::UIntArray> _runs;
    unsigned int _numIndices;
};

#endif
