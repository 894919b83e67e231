// The example writer started on a run of 8 steps, one written every EVERY
// seconds, and waited for until the file holds two whole steps (or the
// writer has ended): a run to follow while it is written.
#ifndef KRM_SLOW_WRITER_H
#define KRM_SLOW_WRITER_H 1

#include "Child.h"
#include "KRMClassicLayout.h"
#include "TempDir.h"

#include <string>

#include <unistd.h>

inline bool startSlowWriter(Child* writer, const TempDir& dir, const std::string& path, const char* every)
{
    if (!writer->start({WRITE_MODEL_STEP_BY_STEP, path, "8", "--every", every}, {}, dir.path("writer.out"),
                       dir.path("writer.err")))
        return false;
    for (int wait = 0; wait < 12000 && writer->isRunning(); ++wait)
    {
        KRMClassicLayout layout;
        if (layout.read(path) && layout.hasVariable("stage") && layout.getCompleteRows("stage") >= 2) break;
        usleep(5000);
    }
    return true;
}

#endif
