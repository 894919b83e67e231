/*
 * Makes the geode that marks are drawn in, and merges the bounds of the models' beds and waters
 * into one sphere.
 */
#include "TerrainMarks.h"
#include "KRMSceneLayout.h"

#include <osg/LineWidth>
#include <osg/Point>

osg::Geode* createTerrainMarksGeode(const std::string& name, float pointSize)
{
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(name);
    geode->setDataVariance(osg::Object::DYNAMIC);
    osg::StateSet* state = geode->getOrCreateStateSet();
    // PROTECTED keeps an OVERRIDE set higher in the graph from turning the lighting back on.
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED);
    state->setAttributeAndModes(new osg::LineWidth(3.0f));
    state->setAttributeAndModes(new osg::Point(pointSize));
    return geode.release();
}

osg::BoundingSphere getBedsAndWatersBound(const std::vector<osg::Group*>& modelRoots)
{
    osg::BoundingSphere bounds;
    for (osg::Group* root : modelRoots)
    {
        // Each root must already have both children, as no check is made here.
        bounds.expandBy(root->getChild(KRMScene::BED_CHILD)->getBound());
        bounds.expandBy(root->getChild(KRMScene::SEQUENCE_CHILD)->getBound());
    }
    return bounds;
}
