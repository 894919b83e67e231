#ifndef KRM_OWNING_READER_H
#define KRM_OWNING_READER_H 1

#include "KRMReader.h"

#include <osg/ref_ptr>

#include <vector>

// The reader leaves the arrays it builds to whoever attaches them. Tests that
// look at the arrays without building a scene keep them here, as a scene
// would, so that each is released once.
class OwningReader : public KRMReader
{
public:
    OwningReader(const std::string& filename): KRMReader(filename)
    {
        keep(getBedslopeVertexArray());
        keep(getBedslopeNormalArray());
        keep(getBedslopeIndexArray());
    }

    virtual osg::Vec3Array* getStageVertexArray(unsigned int timestep)
    {
        osg::Vec3Array* vertices = KRMReader::getStageVertexArray(timestep);
        keep(vertices);
        keep(getStageNormalArray());
        keep(getStageIndexArray());
        return vertices;
    }

private:
    void keep(osg::Referenced* array)
    {
        if (array) _kept.push_back(array);
    }

    std::vector<osg::ref_ptr<osg::Referenced> > _kept;
};

#endif
