#ifndef KRM_SEQUENCE_USER_DATA_H
#define KRM_SEQUENCE_USER_DATA_H 1

#include <osg/UserDataContainer>

#include <map>
#include <mutex>

// The sequence's user data container. A streamed scene's update traversal
// adds the whole run's maps to it (and a followed one replaces them) while
// the named methods may be looked up in it from any thread
// (osg::runNamedCallbackObjects walks the list by index), so its list of
// objects is read and changed under a lock of its own. An object replaced
// stays alive until its slot is replaced again: a lookup that took it
// just before may still ask its name. Written out as the library's own
// container (the class and library names are its own).
class KRMSequenceUserData : public osg::DefaultUserDataContainer
{
public:
    KRMSequenceUserData() {}
    KRMSequenceUserData(const KRMSequenceUserData& other, const osg::CopyOp& copyop = osg::CopyOp::SHALLOW_COPY);

    virtual osg::Object* cloneType() const { return new KRMSequenceUserData; }
    virtual osg::Object* clone(const osg::CopyOp& copyop) const { return new KRMSequenceUserData(*this, copyop); }

    using osg::DefaultUserDataContainer::addUserObject;
    using osg::DefaultUserDataContainer::getUserObject;
    virtual unsigned int addUserObject(osg::Object* obj);
    virtual void setUserObject(unsigned int i, osg::Object* obj);
    virtual void removeUserObject(unsigned int i);
    virtual osg::Object* getUserObject(unsigned int i);
    virtual const osg::Object* getUserObject(unsigned int i) const;
    virtual unsigned int getNumUserObjects() const;
    virtual unsigned int getUserObjectIndex(const osg::Object* obj, unsigned int startPos = 0) const;
    virtual unsigned int getUserObjectIndex(const std::string& name, unsigned int startPos = 0) const;

protected:
    virtual ~KRMSequenceUserData() {}

    mutable std::mutex _mutex;
    // Each replaced object, under the one that replaced it.
    std::map<const osg::Object*, osg::ref_ptr<osg::Object> > _replaced;
};

#endif
