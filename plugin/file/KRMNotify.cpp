/*
 * The text and its line end leave under one hold of the lock.
 */
#include "KRMNotify.h"
#include "NetcdfLock.h"

void krmNotify(osg::NotifySeverity level, const std::string& text)
{
    NetcdfLock lock;
    osg::notify(level) << text << std::endl;
}
