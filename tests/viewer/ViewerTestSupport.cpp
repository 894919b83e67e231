#include "ViewerTestSupport.h"

#include <osgGA/EventVisitor>

#include <algorithm>

KRMModel risingWaterModel(int nx, int ny, int steps)
{
    const float slope = 0.5f;
    std::vector<std::vector<float> > stages;
    for (int t = 0; t < steps; ++t)
    {
        float level = slope * static_cast<float>(ny - 1) * static_cast<float>(t + 1) / static_cast<float>(steps + 1);
        std::vector<float> row;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) row.push_back(std::max(level, slope * static_cast<float>(j)));
        stages.push_back(row);
    }
    return gridModel(nx, ny, slope, stages);
}

void dispatchThroughHandlers(osgViewer::Viewer& viewer, osgGA::GUIEventAdapter* event)
{
    osg::ref_ptr<osgGA::EventVisitor> visitor = new osgGA::EventVisitor;
    visitor->setActionAdapter(&viewer);
    visitor->addEvent(event);
    for (osgViewer::View::EventHandlers::iterator i = viewer.getEventHandlers().begin();
         i != viewer.getEventHandlers().end(); ++i)
        (*i)->handle(event, 0, visitor.get());
    viewer.getCameraManipulator()->handle(event, 0, visitor.get());
}
