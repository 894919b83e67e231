#ifndef KRM_DRAW_COUNT_H
#define KRM_DRAW_COUNT_H 1

#include <osg/PrimitiveSet>

#include <cstddef>

// The draws a primitive set makes, as the library's functors see them: one
// for a plain set, one per run for runs of a shared index array.
inline size_t countDraws(const osg::PrimitiveSet& primitives)
{
    struct DrawCounter : public osg::PrimitiveIndexFunctor
    {
        size_t count = 0;
        virtual void setVertexArray(unsigned int, const osg::Vec2*) {}
        virtual void setVertexArray(unsigned int, const osg::Vec3*) {}
        virtual void setVertexArray(unsigned int, const osg::Vec4*) {}
        virtual void setVertexArray(unsigned int, const osg::Vec2d*) {}
        virtual void setVertexArray(unsigned int, const osg::Vec3d*) {}
        virtual void setVertexArray(unsigned int, const osg::Vec4d*) {}
        virtual void drawArrays(GLenum, GLint, GLsizei) { ++count; }
        virtual void drawElements(GLenum, GLsizei, const GLubyte*) { ++count; }
        virtual void drawElements(GLenum, GLsizei, const GLushort*) { ++count; }
        virtual void drawElements(GLenum, GLsizei, const GLuint*) { ++count; }
    } counter;
    primitives.accept(counter);
    return counter.count;
}

#endif
