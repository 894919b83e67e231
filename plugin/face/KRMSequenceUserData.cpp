#include "KRMSequenceUserData.h"

// The list is handled here rather than by the library's container, whose
// own methods call one another (each would take the lock again).

KRMSequenceUserData::KRMSequenceUserData(const KRMSequenceUserData& other, const osg::CopyOp& copyop):
    osg::DefaultUserDataContainer(other, copyop)
{
}

unsigned int KRMSequenceUserData::addUserObject(osg::Object* obj)
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (unsigned int i = 0; i < _objectList.size(); ++i)
        if (_objectList[i] == obj) return i;
    _objectList.push_back(obj);
    return static_cast<unsigned int>(_objectList.size() - 1);
}

void KRMSequenceUserData::setUserObject(unsigned int i, osg::Object* obj)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (i >= _objectList.size() || _objectList[i] == obj) return;
    // The object this slot kept from its last replacement goes now; the one
    // replaced now is kept in its stead, under its successor.
    osg::ref_ptr<osg::Object> old = _objectList[i];
    if (old.valid()) _replaced.erase(old.get());
    _objectList[i] = obj;
    if (obj && old.valid()) _replaced[obj] = old;
}

void KRMSequenceUserData::removeUserObject(unsigned int i)
{
    // The plug-in never removes one: the indexes after it would move under
    // a lookup.
    std::lock_guard<std::mutex> lock(_mutex);
    if (i < _objectList.size()) _objectList.erase(_objectList.begin() + i);
}

osg::Object* KRMSequenceUserData::getUserObject(unsigned int i)
{
    std::lock_guard<std::mutex> lock(_mutex);
    return i < _objectList.size() ? _objectList[i].get() : 0;
}

const osg::Object* KRMSequenceUserData::getUserObject(unsigned int i) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return i < _objectList.size() ? _objectList[i].get() : 0;
}

unsigned int KRMSequenceUserData::getNumUserObjects() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return static_cast<unsigned int>(_objectList.size());
}

unsigned int KRMSequenceUserData::getUserObjectIndex(const osg::Object* obj, unsigned int startPos) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (unsigned int i = startPos; i < _objectList.size(); ++i)
        if (_objectList[i] == obj) return i;
    return static_cast<unsigned int>(_objectList.size());
}

unsigned int KRMSequenceUserData::getUserObjectIndex(const std::string& name, unsigned int startPos) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (unsigned int i = startPos; i < _objectList.size(); ++i)
        if (_objectList[i].valid() && _objectList[i]->getName() == name) return i;
    return static_cast<unsigned int>(_objectList.size());
}
