/*
 * Points the two views either at an array held elsewhere, kept alive by a reference, or at a
 * vector of their own.
 */
#include "SceneArrays.h"

bool MapValues::view(const osg::Array* array, size_t count)
{
    // Cleared first, so that a refused array leaves a view of size 0.
    _floats = 0;
    _doubles = 0;
    _size = 0;
    _held = 0;
    _owned.clear();
    if (!array || array->getNumElements() != count) return false;
    if (const osg::FloatArray* floats = dynamic_cast<const osg::FloatArray*>(array)) _floats = floats->asVector().data();
    else if (const osg::DoubleArray* doubles = dynamic_cast<const osg::DoubleArray*>(array))
        _doubles = doubles->asVector().data();
    else return false;
    _size = count;
    _held = array;
    return true;
}

void MapValues::take(std::vector<double>&& values)
{
    _owned.swap(values);
    _floats = 0;
    // Taken after the swap, which changes where the vector's data lies.
    _doubles = _owned.data();
    _size = _owned.size();
    _held = 0;
}

std::vector<double>& MapValues::own()
{
    // Once the view reads its own vector, further calls copy nothing. The copy is complete before
    // take lets go of the viewed array.
    if (_doubles != _owned.data() || _owned.size() != _size)
    {
        std::vector<double> copy(_size);
        for (size_t i = 0; i < _size; ++i) copy[i] = (*this)[i];
        take(std::move(copy));
    }
    return _owned;
}

void MeshIndices::view(const osg::Referenced* holder, const unsigned int* data, size_t size)
{
    _owned.clear();
    // clear alone would keep the old memory.
    _owned.shrink_to_fit();
    _data = data;
    _size = size;
    _held = holder;
}

void MeshIndices::take(std::vector<unsigned int>&& indices)
{
    _owned.swap(indices);
    _data = _owned.data();
    _size = _owned.size();
    _held = 0;
}
