// Read-only views of the arrays a scene holds, for a reader that only looks
// at them: a map's values as doubles and the mesh's triangle corners, read
// where the scene keeps them instead of copied (a million-point mesh's
// corners are 24 MB, a map of doubles 8 MB). Each keeps the array it views
// alive; one made from a vector of the caller's views it for the call.
#ifndef KRM_SCENE_ARRAYS_H
#define KRM_SCENE_ARRAYS_H 1

#include <osg/Array>
#include <osg/Referenced>
#include <osg/ref_ptr>

#include <cstddef>
#include <vector>

// A map's values, one per point or face, whether the scene stores them as
// floats or doubles: a float reads as the double it converts to, exactly
// what a copy into doubles would hold.
class MapValues
{
public:
    MapValues() {}
    // The caller's values, for as long as they stay as they are.
    MapValues(const std::vector<double>& values): _doubles(values.data()), _size(values.size()) {}
    MapValues(const MapValues&) = delete;
    MapValues& operator=(const MapValues&) = delete;

    // Views the array in place; false, viewing nothing, unless it is a
    // float or double array of count values.
    bool view(const osg::Array* array, size_t count);

    // Holds the values and views them.
    void take(std::vector<double>&& values);

    // The values as doubles of its own (a copy of what it viewed, once),
    // for a caller that changes them but not their number; the view then
    // reads those.
    std::vector<double>& own();

    size_t size() const { return _size; }
    double operator[](size_t i) const { return _floats ? static_cast<double>(_floats[i]) : _doubles[i]; }

private:
    const float* _floats = 0;
    const double* _doubles = 0;
    size_t _size = 0;
    osg::ref_ptr<const osg::Referenced> _held;
    std::vector<double> _owned;
};

// A mesh's triangles, three corners each.
class MeshIndices
{
public:
    MeshIndices() {}
    MeshIndices(const std::vector<unsigned int>& indices): _data(indices.data()), _size(indices.size()) {}
    MeshIndices(const MeshIndices&) = delete;
    MeshIndices& operator=(const MeshIndices&) = delete;

    // Views size corners at data, kept alive by holder.
    void view(const osg::Referenced* holder, const unsigned int* data, size_t size);

    // Holds the corners and views them.
    void take(std::vector<unsigned int>&& indices);

    size_t size() const { return _size; }
    unsigned int operator[](size_t i) const { return _data[i]; }
    const unsigned int* data() const { return _data; }

private:
    const unsigned int* _data = 0;
    size_t _size = 0;
    osg::ref_ptr<const osg::Referenced> _held;
    std::vector<unsigned int> _owned;
};

#endif
