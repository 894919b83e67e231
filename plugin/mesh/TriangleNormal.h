#ifndef KRM_TRIANGLE_NORMAL_H
#define KRM_TRIANGLE_NORMAL_H 1

#include <osg/Vec3>

// Unit normal of the triangle p0, p1, p2: (p1 - p0) ^ (p2 - p1), in single
// precision. It points to the side from which the corners run
// counter-clockwise; a triangle without area keeps the zero vector.
inline osg::Vec3 triangleNormal(const osg::Vec3& p0, const osg::Vec3& p1, const osg::Vec3& p2)
{
    osg::Vec3 n = (p1 - p0) ^ (p2 - p1);
    n.normalize();
    return n;
}

#endif
