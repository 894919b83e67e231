#include "SceneReader.h"
#include "KRMSceneLayout.h"

#include <osg/FrameStamp>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/UserDataContainer>
#include <osg/ValueObject>
#include <osgUtil/UpdateVisitor>

#include <chrono>
#include <thread>

namespace
{
    // A streamed scene's pass that stops moving for this long has failed.
    const double MAPS_STALL_SECONDS = 60.0;

    template<class A>
    bool copyValues(osg::Array* array, size_t count, std::vector<double>* values)
    {
        A* typed = dynamic_cast<A*>(array);
        if (!typed || typed->size() != count) return false;
        values->assign(typed->begin(), typed->end());
        return true;
    }
}

osg::Array* findMapArray(osg::Sequence* sequence, const char* name)
{
    osg::UserDataContainer* container = sequence->getUserDataContainer();
    return container ? dynamic_cast<osg::Array*>(container->getUserObject(name)) : 0;
}

bool hasMaps(osg::Sequence* sequence, double* progress)
{
    const bool there = findMapArray(sequence, KRMScene::ARRIVAL_TIME) != 0;
    if (progress)
    {
        *progress = 0.0;
        if (there) *progress = 1.0;
        else sequence->getUserValue(KRMScene::MAPS_PROGRESS, *progress);
    }
    return there;
}

bool waitForMaps(osg::Node* root, osg::Sequence* sequence)
{
    osg::ref_ptr<osgUtil::UpdateVisitor> update = new osgUtil::UpdateVisitor;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    update->setFrameStamp(stamp.get());
    update->setTraversalMode(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);
    double progress = -1.0, time = 0.0;
    auto moved = std::chrono::steady_clock::now();
    for (unsigned int frame = 0; !findMapArray(sequence, KRMScene::ARRIVAL_TIME); ++frame)
    {
        double now = -1.0;
        if (!sequence->getUserValue(KRMScene::MAPS_PROGRESS, now)) return false;
        // Done, a traversal ago, without them: there are none to come.
        if (now >= 1.0 && frame > 0) return false;
        if (now != progress)
        {
            progress = now;
            moved = std::chrono::steady_clock::now();
        }
        else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - moved).count() > MAPS_STALL_SECONDS)
        {
            return false;
        }
        stamp->setFrameNumber(frame);
        stamp->setReferenceTime(time);
        stamp->setSimulationTime(time);
        time += 0.01;
        update->reset();
        root->accept(*update);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool readMesh(osg::Node* root, osg::ref_ptr<osg::Vec3Array>* vertices, std::vector<unsigned int>* indices)
{
    osg::Geode* bed = KRMScene::getBedGeode(root);
    osg::Geometry* geometry = bed && bed->getNumDrawables() ? bed->getDrawable(0)->asGeometry() : 0;
    *vertices = geometry ? dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray()) : 0;
    if (!vertices->valid()) return false;
    for (unsigned int p = 0; p < geometry->getNumPrimitiveSets(); ++p)
    {
        const osg::PrimitiveSet* set = geometry->getPrimitiveSet(p);
        if (set->getMode() != GL_TRIANGLES) continue;
        for (unsigned int i = 0; i < set->getNumIndices(); ++i)
        {
            unsigned int index = set->index(i);
            if (index >= (*vertices)->size()) return false;
            indices->push_back(index);
        }
    }
    return true;
}

bool readMapValues(osg::Sequence* sequence, const char* name, size_t count, std::vector<double>* values)
{
    osg::Array* array = findMapArray(sequence, name);
    return copyValues<osg::FloatArray>(array, count, values) || copyValues<osg::DoubleArray>(array, count, values);
}
