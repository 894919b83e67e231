#include "KRMStepGeometry.h"
#include "KRMCompactGeometry.h"
#include "KRMSurfaceGeometry.h"

namespace
{
    const osg::Vec4ub WATER_COLOUR(0, 0, 255, 255);
}

osg::Geometry* createStepGeometry(KRMStageFrame& frame, osg::FloatArray* bedHeights)
{
    if (frame.compact.valid()) return createCompactStepGeometry(frame, bedHeights);
    // The count is asked before the index array moves into the geometry.
    unsigned int numIndices = frame.indices->size();
    return createSurfaceGeometry(frame.vertices.get(), frame.indices.get(), numIndices, frame.normals.get(),
                                 WATER_COLOUR, bedHeights);
}
