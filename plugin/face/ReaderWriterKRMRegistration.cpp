// Adds one ReaderWriterKRM to the registry while the plug-in is loaded. The
// plug-in exports no function: this static object is its only link.
#include "ReaderWriterKRM.h"

#include <osgDB/Registry>

namespace
{
    class ReaderWriterKRMRegistration
    {
    public:
        ReaderWriterKRMRegistration()
        {
            if (osgDB::Registry::instance(false))
            {
                _readerWriter = new ReaderWriterKRM;
                osgDB::Registry::instance(false)->addReaderWriter(_readerWriter.get());
            }
        }

        ~ReaderWriterKRMRegistration()
        {
            if (osgDB::Registry::instance(false))
                osgDB::Registry::instance(false)->removeReaderWriter(_readerWriter.get());
        }

    private:
        osg::ref_ptr<ReaderWriterKRM> _readerWriter;
    };

    ReaderWriterKRMRegistration g_readerWriterKRMRegistration;
}
