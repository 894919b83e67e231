#ifndef KRM_FRAME_POOL_H
#define KRM_FRAME_POOL_H 1

#include "KRMReader.h"

#include <functional>
#include <string>

// Builds the frames of steps 0 to count - 1 on the given number of threads
// and hands each to consume on the calling thread, in step order, as soon as
// it and every step before it are built. The frames of different steps are
// independent, so the result is the one a single thread gives. False when
// memory ran out; the steps after it are then not handed over. visitRow, if
// given, gets each step's decoded stage row (null when it could not be read)
// and, where the water lies on faces, the faces' levels (else null) on the
// worker that read it, in no particular order, before its frame is handed
// over.
typedef std::function<void(unsigned int t, const float* stage, const float* faces)> FrameRowVisitor;
bool buildFramesInOrder(const KRMReader& reader, const osg::Vec3Array& bedNormals, unsigned int count,
                        unsigned int threads, const std::function<void(unsigned int, KRMStageFrame&)>& consume,
                        const FrameRowVisitor& visitRow = FrameRowVisitor());

// Reads the stage rows of steps 0 to count - 1 on the given number of
// threads, each with its own workspace, and hands each row as
// readStageUndecoded gives it (null when it could not be read, message then
// saying why; a visitor that finds every value missing sets it), with the
// faces' levels where the water lies on faces (else null), to visitRow on
// the worker that read it, in no particular order; no frame is built.
// False when memory ran out for a workspace on every thread.
typedef std::function<void(unsigned int t, const float* stored, float fill, const float* faces, std::string& message)>
    RowVisitor;
bool readRowsOnThreads(const KRMReader& reader, unsigned int count, unsigned int threads, const RowVisitor& visitRow);

// Threads for the frames when none are asked for: one per core, at most 8.
unsigned int getDefaultFrameThreads();

#endif
