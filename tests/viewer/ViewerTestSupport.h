// Models shared by the viewer's tests.
#ifndef KRM_VIEWER_TEST_SUPPORT_H
#define KRM_VIEWER_TEST_SUPPORT_H 1

#include "TestSupport.h"

// An nx by ny grid whose bed rises along y, flooded from its low edge to a
// level that rises with every step, so that each step shows a different
// shoreline.
KRMModel risingWaterModel(int nx, int ny, int steps);

#endif
