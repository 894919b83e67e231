#include "KRMStepGeometry.h"
#include "KRMSurfaceGeometry.h"
#include "NetcdfLock.h"

namespace
{
    const osg::Vec4ub WATER_COLOUR(0, 0, 255, 255);
}

osg::Geometry* createStepGeometry(KRMStageFrame& frame, osg::FloatArray* bedHeights)
{
    // The library's own messages while it makes the geometry share the
    // notification stream with the plug-in's workers, whose messages are
    // written under the lock.
    NetcdfLock lock;
    // The count is asked before the index array moves into the geometry.
    unsigned int numIndices = frame.indices->size();
    return createSurfaceGeometry(frame.vertices.get(), frame.indices.get(), numIndices, frame.normals.get(),
                                 WATER_COLOUR, bedHeights);
}
