// A raster GDAL reads, draped on a model's bed: opened and checked at once
// (a coordinate system, a footprint on the mesh, bands a picture is made
// of), read later at the size asked for, warped to the model's coordinate
// system over the part of the mesh it covers, as RGBA rows north first.
#ifndef KRM_DRAPE_H
#define KRM_DRAPE_H 1

#include "ModelPlace.h"

#include <osg/Image>
#include <osg/Referenced>
#include <osg/Vec4>

#include <string>

class GDALDataset;

class Drape : public osg::Referenced
{
public:
    // Null with one line of reason (the path first) when it cannot be
    // draped: GDAL cannot read it, it has no coordinate system, it lies
    // outside the mesh, its bands make no picture. A drape that covers part
    // of the mesh only says how much in note; else note stays empty.
    static Drape* open(const std::string& path, const ModelPlace& place, std::string* error, std::string* note);

    // The texels along each side of what it covers of the mesh (or of a
    // part of that, in the model's coordinates) when read at most maxSide
    // on its longer one, and never finer than the raster's own cells.
    void getReadSize(unsigned int maxSide, unsigned int* width, unsigned int* height) const;
    void getReadSize(const PlaceBox& part, unsigned int maxSide, unsigned int* width, unsigned int* height) const;
    // The picture at that size, RGBA, alpha 0 where the raster has no
    // value or does not reach; null with the reason.
    osg::Image* read(unsigned int maxSide, std::string* error) const;
    osg::Image* read(const PlaceBox& part, unsigned int maxSide, std::string* error) const;

    // The texture coordinates of the scene's x and y: ((x, y) + xy) * zw.
    osg::Vec4 getTextureFrame() const;
    osg::Vec4 getTextureFrame(const PlaceBox& part) const;

    const PlaceBox& getBox() const { return _box; }
    const std::string& getPath() const { return _path; }
    // What the model's coordinates take off to be the scene's.
    const osg::Vec3d& getOrigin() const { return _place.origin; }

protected:
    virtual ~Drape();

private:
    Drape() {}

    std::string _path;
    GDALDataset* _dataset = 0;
    ModelPlace _place;
    std::string _modelWkt;
    // What it covers of the mesh, in the model's coordinates, and its
    // cells' side there.
    PlaceBox _box;
    double _cell = 0.0;
};

#endif
