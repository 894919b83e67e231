#ifndef KRM_MEMORY_H
#define KRM_MEMORY_H 1

#include <cstddef>
#include <string>

// What a step of the scene costs besides its arrays: its geode, geometry,
// primitive set, state set, normal buffer texture and colour array, with the
// allocator's overhead (measured: about 5 KB a step).
const size_t SCENE_BYTES_PER_STEP = 5 * 1024;

// The least the full scene of a model takes: the reader's buffers and the
// bed, and every step's vertices and nodes, and for a file whose water lies
// on faces (waterFaces of them) the faces' maps. Kept triangles come on top
// (24 bytes each). A compact scene's step holds its stage in place of its
// vertices, and x and y are held once; its runs of triangles come on top
// (8 bytes each). SIZE_MAX when the sum does not fit.
size_t estimateSceneBytes(size_t npoints, size_t nvolumes, size_t nsteps, size_t waterFaces = 0,
                          bool compact = false);

// The faces' maps of a file whose water lies on faces, at their most: the
// five arrays gathered (a float, three 32-bit steps or counts and a byte a
// face), the five published (two floats and three doubles) and the faces'
// bed (a float).
const size_t FACE_MAP_BYTES_PER_FACE = 4 + 3 * 4 + 1 + 2 * 4 + 3 * 8 + 4;
size_t estimateFaceMapBytes(size_t waterFaces);

// The steps a streamed scene holds at most at once: the shown one, those
// being built ahead of it, and the one before it.
const size_t STREAM_CACHED_STEPS = 12;

// The least a streamed scene takes: the reader's buffers and the bed, the
// cached steps, and for every step its time and empty geode.
size_t estimateStreamedSceneBytes(size_t npoints, size_t nvolumes, size_t nsteps, size_t waterFaces = 0,
                                  bool compact = false);

// What a step of a streamed scene costs while it is not built.
const size_t STREAMED_BYTES_PER_STEP = 1024;

// Why a model of these sizes cannot load, in full or streamed, with
// available bytes to take: what it needs against what there is; empty when
// it fits.
std::string checkSceneMemory(size_t npoints, size_t nvolumes, size_t nsteps, bool streamed, size_t available,
                             size_t waterFaces = 0, bool compact = false);

// What this process can still allocate: the least of the machine's available
// memory (MemAvailable), what its cgroups' limits leave, and what its
// address-space limit (RLIMIT_AS) leaves. SIZE_MAX when nothing says.
size_t getAvailableMemory();

// The same, with the files read below other roots than /proc and /sys (a
// copy of their tree, for instance): procRoot/meminfo, procRoot/self/cgroup
// and procRoot/self/status; sysRoot/fs/cgroup for the cgroups, v2 at its top
// and v1's memory controller in its memory folder. Along the cgroup that
// /proc/self/cgroup names, and each of its ancestors, the tightest limit
// less usage counts.
size_t getAvailableMemory(const std::string& procRoot, const std::string& sysRoot);

const size_t MiB = 1024 * 1024;

// A size for a message: whole MiB, or KiB (bytes) when it is below one,
// rounded down, as "at least" figures are.
std::string formatBytes(size_t bytes);

#endif
