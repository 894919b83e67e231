#ifndef KRM_NETCDF_LOCK_H
#define KRM_NETCDF_LOCK_H 1

#include <mutex>

// netCDF and HDF5 keep global state without locks of their own, and the
// registry may call readNode from several threads at once (the database
// pager does). Every netCDF call of the plug-in is made while one of these
// is alive. The plug-in's messages are written under it too (krmNotify), since
// the library's notification stream is one stream shared by all threads.
// Recursive, so that a helper that takes it may be called with it held.
class NetcdfLock
{
public:
    NetcdfLock();
    ~NetcdfLock();

    NetcdfLock(const NetcdfLock&) = delete;
    NetcdfLock& operator=(const NetcdfLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> _lock;
};

#endif
