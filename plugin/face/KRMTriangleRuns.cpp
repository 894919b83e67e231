// Runs of a shared index array, drawn in one call, and their wrapper for
// the library's file formats.
#include "KRMTriangleRuns.h"

#include <osg/BufferObject>
#include <osg/GLExtensions>
#include <osg/State>
#include <osgDB/ObjectWrapper>
#include <osgDB/Serializer>

#include <vector>

// Draws selected stretches of an index array that several geometries can share, and registers the
// class for reading and writing. Both setters end in a recount, so the index total follows
// whichever array came last. Drawing, the functors, the look-up and the count all go through
// forEachRun, so they agree on which runs exist. Drawing turns each run into a count and a start
// address and submits them in one call.
KRMTriangleRuns::KRMTriangleRuns():
    osg::PrimitiveSet(osg::PrimitiveSet::PrimitiveType, GL_TRIANGLES),
    _numIndices(0)
{
}

KRMTriangleRuns::KRMTriangleRuns(osg::DrawElementsUInt* triangles, osg::UIntArray* runs):
    osg::PrimitiveSet(osg::PrimitiveSet::PrimitiveType, GL_TRIANGLES),
    _numIndices(0)
{
    setTriangles(triangles);
    setRuns(runs);
}

// Both arrays stay shared with the original whatever copyop asks, so the count can be copied too.
KRMTriangleRuns::KRMTriangleRuns(const KRMTriangleRuns& other, const osg::CopyOp& copyop):
    osg::PrimitiveSet(other, copyop),
    _triangles(other._triangles),
    _runs(other._runs),
    _numIndices(other._numIndices)
{
}

void KRMTriangleRuns::setTriangles(osg::DrawElementsUInt* triangles)
{
    _triangles = triangles;
    // An array that already has an element buffer keeps it, so sets sharing the array also share
    // the buffer.
    if (_triangles.valid() && !_triangles->getElementBufferObject())
        _triangles->setElementBufferObject(new osg::ElementBufferObject);
    countIndices();
}

void KRMTriangleRuns::setRuns(osg::UIntArray* runs)
{
    _runs = runs;
    countIndices();
}

// With 12 shared indices, runs (0,3) and (6,6) count 9, while (9,6) adds nothing because only 3
// indices remain. Editing either array in place leaves this total stale until a setter runs again.
void KRMTriangleRuns::countIndices()
{
    size_t total = 0;
    forEachRun([&total](const GLuint*, unsigned int count) { total += count; });
    _numIndices = static_cast<unsigned int>(total);
}

unsigned int KRMTriangleRuns::getTotalDataSize() const
{
    return _runs.valid() ? _runs->getTotalDataSize() : 0;
}

void KRMTriangleRuns::draw(osg::State& state, bool useVertexBufferObjects) const
{
    // A zero count also covers missing or empty arrays, which front() below could not take.
    if (_numIndices == 0) return;
    const osg::GLExtensions* extensions = state.get<osg::GLExtensions>();
    if (!extensions || !extensions->glMultiDrawElements) return;

    // The offsets are the element buffer's, or, without buffers, the
    // array's own memory. Made anew each frame: a few bytes a run.
    const char* base = reinterpret_cast<const char*>(&_triangles->front());
    osg::GLBufferObject* ebo = useVertexBufferObjects ? _triangles->getOrCreateGLBufferObject(state.getContextID()) : 0;
    if (ebo)
    {
        state.getCurrentVertexArrayState()->bindElementBufferObject(ebo);
        // The array need not start at byte 0 of its buffer object.
        base = reinterpret_cast<const char*>(ebo->getOffset(_triangles->getBufferIndex()));
    }
    const char* front = reinterpret_cast<const char*>(&_triangles->front());
    thread_local std::vector<GLsizei> counts;
    thread_local std::vector<const GLvoid*> starts;
    counts.clear();
    starts.clear();
    forEachRun([&](const GLuint* indices, unsigned int count) {
        counts.push_back(static_cast<GLsizei>(count));
        // The run's byte distance from the array's front is moved onto base: a run starting at
        // index 6 lies 24 bytes in.
        starts.push_back(base + (reinterpret_cast<const char*>(indices) - front));
    });
    extensions->glMultiDrawElements(_mode, counts.data(), GL_UNSIGNED_INT, starts.data(),
                                    static_cast<GLsizei>(counts.size()));
}

void KRMTriangleRuns::accept(osg::PrimitiveFunctor& functor) const
{
    const GLenum mode = _mode;
    forEachRun([&functor, mode](const GLuint* indices, unsigned int count) { functor.drawElements(mode, count, indices); });
}

void KRMTriangleRuns::accept(osg::PrimitiveIndexFunctor& functor) const
{
    const GLenum mode = _mode;
    forEachRun([&functor, mode](const GLuint* indices, unsigned int count) { functor.drawElements(mode, count, indices); });
}

// With runs (0,3) and (6,6), position 4 passes the first run, becomes 1 and yields shared index 7.
// A position past the last run yields 0.
unsigned int KRMTriangleRuns::index(unsigned int pos) const
{
    unsigned int found = 0;
    bool done = false;
    forEachRun([&](const GLuint* indices, unsigned int count) {
        // forEachRun cannot be stopped early, so later runs are passed over.
        if (done) return;
        if (pos < count)
        {
            found = indices[pos];
            done = true;
        }
        else pos -= count;
    });
    return found;
}

// Written after the primitive set's own fields: the shared array, as an
// object the formats write once, then the runs.
REGISTER_OBJECT_WRAPPER2(KRMTriangleRuns, new KRMTriangleRuns, KRMTriangleRuns, "krm::KRMTriangleRuns",
                         "osg::Object osg::BufferData osg::PrimitiveSet krm::KRMTriangleRuns")
{
    // Reading goes through the setters, which rebuild the count; it is not stored.
    ADD_OBJECT_SERIALIZER(Triangles, osg::DrawElementsUInt, NULL);
    ADD_OBJECT_SERIALIZER(Runs, osg::UIntArray, NULL);
}
