#ifndef KRM_COARSE_BED_H
#define KRM_COARSE_BED_H 1

#include <osg/Geode>
#include <osg/Geometry>

#include <cstddef>
#include <thread>

// A far view of a big bed: a copy with about a sixteenth of its triangles
// (its own points, picked from the bed's), drawn in the bed's place while
// the bed would be smaller on screen than it has triangles: at that size
// the copy's triangles are still about a pixel across, and the full bed
// costs its every point. The bed geode keeps the one drawable, the full bed,
// for every program that reads it (and the pick); the copy lives in its cull
// callback and is never a child. Saved scenes (osgconv) keep a plain
// callback and draw the full bed.

// The copy of a bed surface (createSurfaceGeometry's), or null for a bed of
// fewer triangles than a copy is worth, or when memory runs out.
osg::Geometry* createCoarseBed(const osg::Geometry& bed, const osg::Vec4ub& colour);

// The copy made on a thread of its own while the load goes on (one more
// than the frames take), or on the caller's when no thread can be had;
// none for a scene that draws nothing (wanted false).
// The bed must not change meanwhile; the thread is joined by take() or at
// the latest when the build is destroyed.
class KRMCoarseBedBuild
{
public:
    KRMCoarseBedBuild(const osg::Geometry& bed, const osg::Vec4ub& colour, bool wanted);
    ~KRMCoarseBedBuild();

    // The copy, or null (createCoarseBed).
    osg::Geometry* take();

private:
    KRMCoarseBedBuild(const KRMCoarseBedBuild&) = delete;
    KRMCoarseBedBuild& operator=(const KRMCoarseBedBuild&) = delete;

    osg::ref_ptr<osg::Geometry> _coarse;
    std::thread _thread;
};

// Draws the copy in place of the geode's drawables while they are small on
// screen (the library's LOD scale counts, as for its LOD nodes).
void addCoarseBed(osg::Geode* bedGeode, osg::Geometry* coarse);

#endif
