#include "NetcdfLock.h"

#include <H5Epublic.h>

namespace
{
    std::recursive_mutex& netcdfMutex()
    {
        static std::recursive_mutex mutex;
        return mutex;
    }

    // netCDF silences HDF5's error stack printing on the thread that opens
    // its first netCDF-4 file only: HDF5 keeps that setting per thread, and
    // on any other thread a failed probe prints pages of diagnostics. Set
    // at every lock, as it costs next to nothing (and a thread-local flag in
    // a plug-in trips the leak checker).
    void silenceHdf5OnThisThread()
    {
        H5Eset_auto2(H5E_DEFAULT, 0, 0);
    }
}

NetcdfLock::NetcdfLock():
    _lock(netcdfMutex())
{
    silenceHdf5OnThisThread();
}

NetcdfLock::~NetcdfLock()
{
}
