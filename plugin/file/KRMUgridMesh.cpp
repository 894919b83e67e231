// A mesh file's faces made triangles and its values node values, once; then
// the steps' water read through them.
#include "KRMUgridLayout.h"
#include "NetcdfLock.h"

#include <netcdf.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

namespace
{
    // Items a thread takes at the least: below it a thread costs more
    // than it saves.
    const size_t THREAD_CHUNK = 1u << 16;
    const unsigned int MAX_THREADS = 8;

    // Work under way on any thread: rows read on several threads share
    // the cores between them rather than each taking them all.
    std::atomic<unsigned int> activeWork(0);

    // work(part, first, last) over [0, count) cut in parts, on a few
    // threads when there are many items and the cores are free; the parts
    // a thread could not be had for are done on this one. work must not
    // throw. Gives the number of parts.
    template<class Work>
    size_t runInParts(size_t count, const Work& work)
    {
        const unsigned int others = activeWork++;
        const unsigned int cores = std::min(std::max(1u, std::thread::hardware_concurrency()), MAX_THREADS);
        const size_t parts = std::max<size_t>(1, std::min<size_t>(cores / (others + 1), count / THREAD_CHUNK));
        const size_t share = (count + parts - 1) / parts;
        auto run = [&](size_t part) { work(part, std::min(count, part * share), std::min(count, (part + 1) * share)); };
        std::vector<std::thread> workers;
        size_t started = 0;
        try
        {
            workers.reserve(parts - 1);
            for (size_t part = 1; part < parts; ++part)
            {
                workers.emplace_back(run, part);
                ++started;
            }
        }
        catch (const std::system_error&)
        {
            // Fewer threads than asked for: this one does the rest.
        }
        catch (const std::bad_alloc&)
        {
        }
        run(0);
        for (size_t part = started + 1; part < parts; ++part) run(part);
        for (std::thread& worker : workers) worker.join();
        --activeWork;
        return parts;
    }
}

namespace
{
    const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    const size_t PAGE_BYTES = 4096;

    // The pages of a fresh buffer taken on a few threads, before it is
    // read into on one: a page's first touch is most of what filling a
    // large buffer costs, and it is cut over threads as the work is.
    template<class T>
    void touchInParts(T* values, size_t count)
    {
        const size_t stride = std::max<size_t>(1, PAGE_BYTES / sizeof(T));
        runInParts(count, [&](size_t, size_t first, size_t last) {
            for (size_t i = first; i < last; i += stride) values[i] = T();
        });
    }

    // A copy into a fresh buffer, cut over a few threads: its pages are
    // taken as the copy goes, and that is most of what it costs.
    template<class From, class To>
    void copyInParts(const From* from, size_t count, To* to)
    {
        runInParts(count, [&](size_t, size_t first, size_t last) { std::copy(from + first, from + last, to + first); });
    }

    // Decoded in place: missing values NaN, the rest unpacked.
    void decode(const KRMValueCoding& coding, double* values, size_t count)
    {
        runInParts(count, [&](size_t, size_t first, size_t last) {
            for (size_t i = first; i < last; ++i)
                values[i] = coding.isMissing(values[i]) ? NOT_A_NUMBER : coding.unpack(values[i]);
        });
    }

    double squared(double x, double y) { return x * x + y * y; }
}

std::string KRMUgridLayout::prepareMesh(int ncid, size_t& points, size_t& triangles, size_t& steps,
                                        std::vector<std::string>& notes) const
{
    waitNodeFaces();
    notes = _notes;
    if (!_problem.empty()) return _problem;
    int faceid = -1;
    {
        NetcdfLock lock;
        int* const ids[] = {&_xid, &_yid, &_bedid, &_waterid, &faceid};
        const Part parts[] = {POINT_X, POINT_Y, BED, WATER, TRIANGLES};
        for (size_t i = 0; i < 5; ++i)
        {
            int status = nc_inq_varid(ncid, _names[parts[i]].c_str(), ids[i]);
            if (status != NC_NOERR) return "variable " + _names[parts[i]] + ": " + nc_strerror(status);
        }
    }
    {
        // The velocity is optional: a name the file lost leaves it out.
        NetcdfLock lock;
        for (int i = 0; i < 2; ++i)
            if (!_velocityNames[i].empty() && nc_inq_varid(ncid, _velocityNames[i].c_str(), &_velocityIds[i]) != NC_NOERR)
                _velocityIds[0] = _velocityIds[1] = -1;
        if (!_speedName.empty() && nc_inq_varid(ncid, _speedName.c_str(), &_speedid) != NC_NOERR) _speedid = -1;
    }
    for (int i = 0; i < 2; ++i)
        if (_velocityIds[i] >= 0 && _velocityCodings[i].read(ncid, _velocityIds[i]) != NC_NOERR) _velocityIds[0] = _velocityIds[1] = -1;
    if (_speedid >= 0 && _speedCoding.read(ncid, _speedid) != NC_NOERR) _speedid = -1;
    KRMValueCoding* const codings[] = {&_xCoding, &_yCoding, &_bedCoding, &_waterCoding};
    const int varids[] = {_xid, _yid, _bedid, _waterid};
    for (size_t i = 0; i < 4; ++i)
    {
        int status = codings[i]->read(ncid, varids[i]);
        if (status != NC_NOERR) return std::string("cannot read the attributes: ") + nc_strerror(status);
    }
    if (_nodes > static_cast<size_t>(INT_MAX))
    {
        std::ostringstream line;
        line << "the mesh has " << _nodes << " nodes, more than the " << INT_MAX << " it can index";
        return line.str();
    }
    size_t cornerCount = 0;
    if (_faces > static_cast<size_t>(INT_MAX / 3) || __builtin_mul_overflow(_faces, _maxCorners, &cornerCount) ||
        cornerCount > static_cast<size_t>(INT_MAX))
    {
        std::ostringstream line;
        line << "the mesh has " << _faces << " faces of up to " << _maxCorners << " nodes, more than can be drawn";
        return line.str();
    }

    // The corners first: a mesh of triangles alone with its values on the
    // nodes is taken as it is, and its points and bed are then read once,
    // when the reader asks for them (readPointValues), as a .krm file's.
    KRMFreshVector<int> corners;
    KRMFreshVector<double> bed;
    try
    {
        corners.resize(cornerCount);
    }
    catch (const std::bad_alloc&)
    {
        return "not enough memory to read the mesh";
    }
    touchInParts(corners.data(), corners.size());
    {
        NetcdfLock lock;
        int status = cornerCount > 0 ? nc_get_var_int(ncid, faceid, corners.data()) : NC_NOERR;
        if (status != NC_NOERR) return std::string("cannot read the mesh: ") + nc_strerror(status);
    }
    _triangleFaces.clear();
    _pointsInFile = false;
    _bedInFile = false;
    _facesAreTriangles = false;
    std::string problem;
    try
    {
        if (copyTriangles(corners))
        {
            _pointsInFile = true;
            // A depth needs the bed at every row.
            _bedInFile = !_waterIsDepth;
        }
        else
        {
            _facesAreTriangles = takeFaceTriangles(corners);
        }
    }
    catch (const std::bad_alloc&)
    {
        return "not enough memory for the mesh's faces";
    }
    try
    {
        if (!_pointsInFile)
        {
            _x.resize(_nodes);
            _y.resize(_nodes);
        }
        if (!_bedInFile) bed.resize(_bedOnFaces ? _faces : _nodes);
    }
    catch (const std::bad_alloc&)
    {
        return "not enough memory to read the mesh";
    }
    touchInParts(_x.data(), _x.size());
    touchInParts(_y.data(), _y.size());
    touchInParts(bed.data(), bed.size());
    {
        NetcdfLock lock;
        int status = NC_NOERR;
        if (!_pointsInFile && _nodes > 0) status = nc_get_var_double(ncid, _xid, _x.data());
        if (status == NC_NOERR && !_pointsInFile && _nodes > 0) status = nc_get_var_double(ncid, _yid, _y.data());
        if (status == NC_NOERR && !bed.empty()) status = nc_get_var_double(ncid, _bedid, bed.data());
        if (status != NC_NOERR) return std::string("cannot read the mesh: ") + nc_strerror(status);
    }
    decode(_xCoding, _x.data(), _x.size());
    decode(_yCoding, _y.data(), _y.size());
    decode(_bedCoding, bed.data(), bed.size());
    for (double& z : bed) z *= _bedSign;

    try
    {
        if (_facesAreTriangles) weighFaceTriangles();
        else if (!_pointsInFile) problem = splitFaces(corners);
    }
    catch (const std::bad_alloc&)
    {
        problem = "not enough memory for the mesh's faces";
    }
    if (!problem.empty()) return problem;
    notes = _notes;

    try
    {
        if (!_bedInFile) spreadBed(bed);
    }
    catch (const std::bad_alloc&)
    {
        return "not enough memory for the mesh's bed";
    }
    points = _nodes;
    triangles = _triangles.size() / 3;
    steps = _steps;
    return std::string();
}

void KRMUgridLayout::spreadBed(KRMFreshVector<double>& bed) const
{
    if (_bedOnFaces)
    {
        _bedFaces.swap(bed);
        // Every face's bed counts, wet or not; a node of no face lies at 0.
        _bedNodes.assign(_nodes, 0.0);
        facesToNodes(_bedFaces.data(), _bedNodes.data());
        for (double& z : _bedNodes)
            if (std::isnan(z)) z = 0.0;
    }
    else
    {
        _bedNodes.swap(bed);
        // A face's bed, for water given on faces: the mean of its nodes'.
        if (!_waterOnFaces) return;
        _bedFaces.resize(_faces);
        const int* faceNodes = getFaceNodes();
        runInParts(_faces, [&](size_t, size_t first, size_t last) {
            for (size_t f = first; f < last; ++f)
            {
                double sum = 0.0;
                size_t count = 0;
                for (size_t k = 0; k < _maxCorners; ++k)
                {
                    const int node = faceNodes[f * _maxCorners + k];
                    if (node < 0) continue;
                    sum += _bedNodes[node];
                    ++count;
                }
                _bedFaces[f] = count > 0 ? sum / count : NOT_A_NUMBER;
            }
        });
    }
}

bool KRMUgridLayout::copyTriangles(KRMFreshVector<int>& corners) const
{
    // A mesh of triangles alone, node values, every corner used and inside
    // the nodes: the corners are the triangles, counted from 0. Anything
    // else, or a corner that is not so, takes the general way.
    if (_waterOnFaces || _bedOnFaces || _velocityOnFaces) return false;
    return takeTriangles(corners);
}

bool KRMUgridLayout::takeFaceTriangles(KRMFreshVector<int>& corners) const
{
    // The same with values on faces: each face is then its one triangle,
    // its nodes those of the triangle, as the general way would split it.
    if (!_waterOnFaces && !_bedOnFaces && !_velocityOnFaces) return false;
    return takeTriangles(corners);
}

bool KRMUgridLayout::takeTriangles(KRMFreshVector<int>& corners) const
{
    if (_maxCorners != 3 || !_facesFirst) return false;
    const size_t count = corners.size();
    const unsigned int nodes = static_cast<unsigned int>(_nodes);
    const int start = _startIndex;
    // Looked at first, then counted from 0 in place: the corners are the
    // triangles, without a copy.
    bool inside = true;
    // In unsigned arithmetic: a negative corner wraps past the nodes.
    const unsigned int first = static_cast<unsigned int>(start);
    for (size_t i = 0; i < count; ++i) inside &= static_cast<unsigned int>(corners[i]) - first < nodes;
    if (!inside || (_hasCornerFill && std::find(corners.begin(), corners.end(), _cornerFill) != corners.end()))
        return false;
    _triangles.swap(corners);
    for (size_t i = 0; i < count; ++i) _triangles[i] -= start;
    return true;
}

void KRMUgridLayout::weighFaceTriangles() const
{
    // Each face's area, as splitFaceRange works it out, on a few threads.
    if (!_waterOnFaces && !_bedOnFaces) return;
    _faceWeights.resize(_faces);
    const int* corners = _triangles.data();
    runInParts(_faces, [&](size_t, size_t first, size_t last) {
        for (size_t f = first; f < last; ++f)
        {
            const int* nodes = corners + 3 * f;
            double twice = 0.0;
            for (size_t i = 0; i < 3; ++i)
            {
                const int a = nodes[i], b = nodes[i + 1 < 3 ? i + 1 : 0];
                twice += _x[a] * _y[b] - _x[b] * _y[a];
            }
            const double area = std::fabs(0.5 * twice);
            _faceWeights[f] = area > 0.0 ? area : 1e-30;
        }
    });
    listNodeFacesBeside();
}

// The triangles of one part of the faces, in order, and for values on
// faces their nodes and weights.
struct KRMUgridLayout::FaceSplit
{
    KRMFreshVector<int> triangles;
    std::vector<size_t> triangleFaces;
    size_t skipped = 0;
    bool outOfMemory = false;
    size_t badFace = SIZE_MAX;
    int badIndex = 0;
};

void KRMUgridLayout::splitFaceRange(const KRMFreshVector<int>& corners, size_t first, size_t last,
                                    FaceSplit& split) const
{
    const bool faceValues = _waterOnFaces || _bedOnFaces;
    const bool faceOfTriangle = _waterOnFaces || _velocityOnFaces;
    KRMFreshVector<int>& triangles = split.triangles;
    int nodes[64];
    for (size_t f = first; f < last; ++f)
    {
        size_t used = 0;
        for (size_t k = 0; k < _maxCorners; ++k)
        {
            const int stored = corners[_facesFirst ? f * _maxCorners + k : k * _faces + f];
            if ((_hasCornerFill && stored == _cornerFill) || stored < 0) continue;
            const long long node = static_cast<long long>(stored) - _startIndex;
            if (node < 0 || node >= static_cast<long long>(_nodes))
            {
                split.badFace = f;
                split.badIndex = stored;
                return;
            }
            if (faceValues) _faceNodes[f * _maxCorners + used] = static_cast<int>(node);
            if (used < 64) nodes[used] = static_cast<int>(node);
            ++used;
        }
        if (used < 3 || used > 64)
        {
            if (faceValues)
                for (size_t k = 0; k < _maxCorners; ++k) _faceNodes[f * _maxCorners + k] = -1;
            ++split.skipped;
            continue;
        }
        if (faceValues)
        {
            double twice = 0.0;
            for (size_t i = 0; i < used; ++i)
            {
                const int a = nodes[i], b = nodes[i + 1 < used ? i + 1 : 0];
                twice += _x[a] * _y[b] - _x[b] * _y[a];
            }
            // A face of no area still counts, a little.
            const double area = std::fabs(0.5 * twice);
            _faceWeights[f] = area > 0.0 ? area : 1e-30;
        }

        if (used == 4)
        {
            // Along the shorter diagonal: the two triangles closer to the face.
            const double d02 = squared(_x[nodes[2]] - _x[nodes[0]], _y[nodes[2]] - _y[nodes[0]]);
            const double d13 = squared(_x[nodes[3]] - _x[nodes[1]], _y[nodes[3]] - _y[nodes[1]]);
            const int cut[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 1, 3, 1, 2, 3}};
            for (int corner : cut[d13 < d02 ? 1 : 0]) triangles.push_back(nodes[corner]);
        }
        else
        {
            // A fan from the first node: a triangle is one face, a convex
            // polygon is covered exactly.
            for (size_t i = 1; i + 1 < used; ++i)
            {
                triangles.push_back(nodes[0]);
                triangles.push_back(nodes[i]);
                triangles.push_back(nodes[i + 1]);
            }
        }
        if (faceOfTriangle)
            while (split.triangleFaces.size() < triangles.size() / 3) split.triangleFaces.push_back(f);
    }
}

std::string KRMUgridLayout::splitFaces(const KRMFreshVector<int>& corners) const
{
    // The faces' nodes from 0, -1 for an unused corner, their weights and
    // the faces around each node: only where values lie on faces.
    const bool faceValues = _waterOnFaces || _bedOnFaces;
    if (faceValues)
    {
        _faceNodes.assign(_faces * _maxCorners, -1);
        _faceWeights.assign(_faces, 0.0);
    }
    _triangles.clear();
    _triangleFaces.clear();
    // Each part of the faces on its own thread, its triangles then joined
    // in order: the same triangles as in one pass.
    std::vector<FaceSplit> splits(std::min<size_t>(MAX_THREADS, std::max<size_t>(1, _faces / THREAD_CHUNK)));
    const size_t perFace = 3 * std::min<size_t>(_maxCorners - 2, 2);
    const size_t parts = runInParts(_faces, [&](size_t part, size_t first, size_t last) {
        if (part >= splits.size()) return;
        FaceSplit& split = splits[part];
        try
        {
            // The first part's straight into the mesh's own.
            if (part == 0) split.triangles.swap(_triangles);
            split.triangles.reserve((last - first) * perFace);
            if (_waterOnFaces || _velocityOnFaces) split.triangleFaces.reserve(split.triangles.capacity() / 3);
            splitFaceRange(corners, first, last, split);
        }
        catch (const std::bad_alloc&)
        {
            split.outOfMemory = true;
        }
    });
    if (parts > splits.size()) return "the mesh's faces could not be split";
    size_t skipped = 0, count = 0, faceCount = 0;
    for (size_t part = 0; part < parts; ++part)
    {
        const FaceSplit& split = splits[part];
        if (split.badFace != SIZE_MAX)
        {
            std::ostringstream line;
            line << "variable " << _names[TRIANGLES] << ": face " << split.badFace << " has the node index "
                 << split.badIndex << ", outside the " << _nodes << " nodes (start_index " << _startIndex << ")";
            return line.str();
        }
        if (split.outOfMemory) return "not enough memory for the mesh's faces";
        skipped += split.skipped;
        count += split.triangles.size();
        faceCount += split.triangleFaces.size();
    }
    _triangles.swap(splits[0].triangles);
    _triangleFaces.swap(splits[0].triangleFaces);
    _triangles.reserve(count);
    _triangleFaces.reserve(faceCount);
    for (size_t part = 1; part < parts; ++part)
    {
        _triangles.insert(_triangles.end(), splits[part].triangles.begin(), splits[part].triangles.end());
        _triangleFaces.insert(_triangleFaces.end(), splits[part].triangleFaces.begin(),
                              splits[part].triangleFaces.end());
        KRMFreshVector<int>().swap(splits[part].triangles);
        std::vector<size_t>().swap(splits[part].triangleFaces);
    }
    if (skipped > 0)
    {
        std::ostringstream line;
        line << "variable " << _names[TRIANGLES] << ": " << skipped << " of " << _faces
             << " faces have fewer than 3 nodes (or more than 64): skipped";
        _notes.push_back(line.str());
    }
    if (_triangles.size() / 3 > static_cast<size_t>(INT_MAX / 3)) return "the mesh's faces make more triangles than can be drawn";

    if (faceValues) listNodeFaces();
    return std::string();
}

namespace
{
    // The count of faces around each node, as places from 0 (start of
    // nodes + 1), then each node's faces in face order into around, next
    // the nodes' next places. Each thread takes a range of nodes and goes
    // over every face for them: a node's list is written by one thread
    // alone, in the same order as in one pass. Allocates nothing.
    void countNodeFaces(const int* faceNodes, size_t corners, size_t nodes, uint32_t* start)
    {
        start[0] = 0;
        runInParts(nodes, [&](size_t, size_t first, size_t last) {
            const unsigned int low = static_cast<unsigned int>(first), span = static_cast<unsigned int>(last - first);
            std::fill(start + first + 1, start + last + 1, 0u);
            // An unused corner (-1) wraps past every range.
            for (size_t i = 0; i < corners; ++i)
                if (static_cast<unsigned int>(faceNodes[i]) - low < span) ++start[faceNodes[i] + 1];
        });
        for (size_t n = 0; n < nodes; ++n) start[n + 1] += start[n];
    }

    void placeNodeFaces(const int* faceNodes, size_t faces, size_t perFace, size_t nodes, const uint32_t* start,
                        uint32_t* next, uint32_t* around)
    {
        runInParts(nodes, [&](size_t, size_t first, size_t last) {
            const unsigned int low = static_cast<unsigned int>(first), span = static_cast<unsigned int>(last - first);
            std::copy(start + first, start + last, next + first);
            const int* node = faceNodes;
            for (size_t f = 0; f < faces; ++f)
                for (size_t k = 0; k < perFace; ++k, ++node)
                {
                    const unsigned int at = static_cast<unsigned int>(*node) - low;
                    if (at < span) around[next[first + at]++] = static_cast<uint32_t>(f);
                }
        });
    }
}

KRMUgridLayout::~KRMUgridLayout()
{
    waitNodeFaces();
}

void KRMUgridLayout::listNodeFaces() const
{
    // The faces around each node, in the order of the faces, for what a
    // face's value gives the node.
    waitNodeFaces();
    const int* faceNodes = getFaceNodes();
    _nodeFaceStart.resize(_nodes + 1);
    countNodeFaces(faceNodes, _faces * _maxCorners, _nodes, _nodeFaceStart.data());
    // Every place is written once, on the thread of its node.
    _nodeFaces.resize(_nodeFaceStart[_nodes]);
    // Each node's next place, allocated here: a worker must not throw.
    KRMFreshVector<uint32_t> nextPlaces(_nodes);
    placeNodeFaces(faceNodes, _faces, _maxCorners, _nodes, _nodeFaceStart.data(), nextPlaces.data(),
                   _nodeFaces.data());
}

void KRMUgridLayout::listNodeFacesBeside() const
{
    // Faces of three nodes, every corner inside the nodes: the lists hold
    // every corner, so all is allocated here, on the loader's thread, and
    // the thread only fills it in.
    waitNodeFaces();
    const size_t corners = _faces * 3;
    _nodeFaceStart.resize(_nodes + 1);
    _nodeFaces.resize(corners);
    _nodeFaceNext.resize(_nodes);
    uint32_t* next = _nodeFaceNext.data();
    const int* faceNodes = _triangles.data();
    uint32_t* start = _nodeFaceStart.data();
    uint32_t* around = _nodeFaces.data();
    const size_t nodes = _nodes, faces = _faces;
    std::lock_guard<std::mutex> hold(_nodeFaceListerMutex);
    try
    {
        _nodeFaceLister = std::thread([=]() {
            countNodeFaces(faceNodes, corners, nodes, start);
            placeNodeFaces(faceNodes, faces, 3, nodes, start, next, around);
        });
        _nodeFacesListing = true;
        return;
    }
    catch (const std::system_error&)
    {
    }
    // No thread to be had: made here.
    countNodeFaces(faceNodes, corners, nodes, start);
    placeNodeFaces(faceNodes, faces, 3, nodes, start, next, around);
    KRMFreshVector<uint32_t>().swap(_nodeFaceNext);
}

void KRMUgridLayout::waitNodeFaces() const
{
    if (!_nodeFacesListing.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(_nodeFaceListerMutex);
    if (_nodeFaceLister.joinable()) _nodeFaceLister.join();
    KRMFreshVector<uint32_t>().swap(_nodeFaceNext);
    _nodeFacesListing.store(false, std::memory_order_release);
}

namespace
{
    // x where keep is all ones, +0 where it is none.
    inline double kept(double x, uint64_t keep)
    {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        bits &= keep;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }

    // Each node's value, the area-weighted mean of the faces around it
    // that have one (not NaN); NaN where none has. Without a branch: a
    // NaN face adds a weight and a value of +0, which leave the sums as
    // they were, so the result is that of skipping it. The +0s are masked
    // in as bits: a select on the NaN test is made a jump by the compiler,
    // and a jump that wet and dry faces take in turn costs more than the
    // whole sum.
    template<class In, class Out>
    void spreadNodes(const uint32_t* start, const uint32_t* around, const double* weights, size_t first,
                     size_t last, const In* faces, Out* values)
    {
        for (size_t n = first; n < last; ++n)
        {
            double sum = 0.0, weight = 0.0;
            for (uint32_t i = start[n], end = start[n + 1]; i < end; ++i)
            {
                const uint32_t f = around[i];
                const double value = faces[f];
                const uint64_t keep = 0 - static_cast<uint64_t>(value == value);
                const double w = kept(weights[f], keep);
                sum += w * kept(value, keep);
                weight += w;
            }
            values[n] = static_cast<Out>(weight > 0.0 ? sum / weight : NOT_A_NUMBER);
        }
    }

    // The same, the nodes split over a few threads when there are many;
    // each node is summed as on one thread, so the values are the same
    // however many there are.
    template<class In, class Out>
    void spreadFaces(const KRMFreshVector<uint32_t>& start, const KRMFreshVector<uint32_t>& around,
                     const KRMFreshVector<double>& weights, size_t nodes, const In* faces, Out* values)
    {
        runInParts(nodes, [&](size_t, size_t first, size_t last) {
            spreadNodes(start.data(), around.data(), weights.data(), first, last, faces, values);
        });
    }
}

void KRMUgridLayout::facesToNodes(const double* faces, double* nodes) const
{
    waitNodeFaces();
    spreadFaces(_nodeFaceStart, _nodeFaces, _faceWeights, _nodes, faces, nodes);
}

int KRMUgridLayout::readFaceRow(int ncid, size_t step, float* levels) const
{
    size_t start[2] = {step, 0};
    size_t length[2] = {1, _faces};
    int status = NC_NOERR;
    {
        NetcdfLock lock;
        status = nc_get_vara_float(ncid, _waterid, start, length, levels);
    }
    if (status != NC_NOERR) return status;
    // Out of the lock, the faces cut over a few threads.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const bool fillOnly = _waterCoding.marksFillOnly();
    const float fill = _waterCoding.hasFill() ? _waterCoding.getFillFloat() : nan;
    runInParts(_faces, [&](size_t, size_t first, size_t last) {
        float* __restrict faces = levels;
        if (fillOnly)
        {
            // The usual file: a fill value at most, selected rather than
            // branched on, a vector at a time (a NaN fill matches nothing).
            for (size_t f = first; f < last; ++f)
            {
                const float value = faces[f];
                const bool missing = (value == fill) | !(std::fabs(value) <= FLT_MAX);
                faces[f] = missing ? nan : value;
            }
        }
        else for (size_t f = first; f < last; ++f)
        {
            const float value = faces[f];
            faces[f] = _waterCoding.isMissing(value) || !std::isfinite(value) ? nan : value;
        }
        if (_waterIsDepth)
            for (size_t f = first; f < last; ++f)
                faces[f] = faces[f] > 0.0f ? static_cast<float>(_bedFaces[f] + faces[f]) : nan;
    });
    return NC_NOERR;
}

bool KRMUgridLayout::handsOutStored(Part part) const
{
    switch (part)
    {
    case POINT_X:
    case POINT_Y: return _pointsInFile;
    case BED: return _bedInFile && _bedSign > 0.0;
    case WATER: return isPlainNodeWater();
    default: return false;
    }
}

int KRMUgridLayout::readCoding(int, int, Part part, KRMValueCoding& coding) const
{
    if (!handsOutStored(part)) return NC_NOERR;
    coding = part == POINT_X ? _xCoding : part == POINT_Y ? _yCoding : part == BED ? _bedCoding : _waterCoding;
    return NC_NOERR;
}

int KRMUgridLayout::readPointValues(int ncid, int varid, double* values) const
{
    const bool bed = varid != _xid && varid != _yid;
    if (bed ? _bedInFile : _pointsInFile)
    {
        const int id = varid == _xid ? _xid : varid == _yid ? _yid : _bedid;
        int status = NC_NOERR;
        {
            NetcdfLock lock;
            status = _nodes > 0 ? nc_get_var_double(ncid, id, values) : NC_NOERR;
        }
        if (status != NC_NOERR || handsOutStored(varid == _xid ? POINT_X : varid == _yid ? POINT_Y : BED)) return status;
        decode(varid == _xid ? _xCoding : varid == _yid ? _yCoding : _bedCoding, values, _nodes);
        if (bed)
            for (size_t i = 0; i < _nodes; ++i) values[i] *= _bedSign;
        return NC_NOERR;
    }
    const KRMFreshVector<double>& from = varid == _xid ? _x : varid == _yid ? _y : _bedNodes;
    copyInParts(from.data(), from.size(), values);
    return NC_NOERR;
}

int KRMUgridLayout::readTriangles(int, int, int* corners) const
{
    copyInParts(_triangles.data(), _triangles.size(), corners);
    return NC_NOERR;
}

int KRMUgridLayout::readRow(int ncid, int varid, size_t step, size_t count, double* values,
                            const KRMValueCoding& coding) const
{
    size_t start[2] = {step, 0};
    size_t length[2] = {1, count};
    int status = NC_NOERR;
    {
        NetcdfLock lock;
        status = nc_get_vara_double(ncid, varid, start, length, values);
    }
    if (status == NC_NOERR) decode(coding, values, count);
    return status;
}

int KRMUgridLayout::readFaceLevels(int ncid, size_t step, std::vector<double>& levels) const
{
    levels.resize(_faces);
    int status = readRow(ncid, _waterid, step, _faces, levels.data(), _waterCoding);
    if (status != NC_NOERR || !_waterIsDepth) return status;
    for (size_t f = 0; f < _faces; ++f)
        levels[f] = levels[f] > 0.0 ? _bedFaces[f] + levels[f] : NOT_A_NUMBER;
    return status;
}

int KRMUgridLayout::readWaterRow(int ncid, int varid, size_t step, size_t points, float* row, double* stored) const
{
    return readWaterRowAndFaces(ncid, varid, step, points, row, stored, 0);
}

int KRMUgridLayout::readWaterRowAndFaces(int ncid, int varid, size_t step, size_t points, float* row, double* stored,
                                         float* faces) const
{
    // On the workers' threads: memory running out fails the row, not the program.
    try
    {
        return readWaterRowValues(ncid, varid, step, points, row, stored, _waterOnFaces ? faces : 0);
    }
    catch (const std::bad_alloc&)
    {
        return NC_ENOMEM;
    }
}

void KRMUgridLayout::getFaceBed(float* bed) const
{
    if (!_waterOnFaces) return;
    for (size_t f = 0; f < _faces; ++f)
        bed[f] = f < _bedFaces.size() ? static_cast<float>(_bedFaces[f]) : std::numeric_limits<float>::quiet_NaN();
}

int KRMUgridLayout::readWaterRowValues(int ncid, int, size_t step, size_t points, float* row, double* stored,
                                       float* faceRow) const
{
    if (points != _nodes) return NC_EINVALCOORDS;
    if (isPlainNodeWater() && row)
    {
        // The common file: node levels as floats, read straight into the
        // row as stored; the reader marks what is missing by the coding
        // readCoding gave it.
        size_t start[2] = {step, 0};
        size_t length[2] = {1, _nodes};
        NetcdfLock lock;
        return nc_get_vara_float(ncid, _waterid, start, length, row);
    }

    int status = NC_NOERR;
    if (_waterOnFaces) waitNodeFaces();
    if (_waterOnFaces && _waterCoding.isPlainFloat())
    {
        // Floats as stored, into the caller's face row when it has one:
        // a row of faces is read and spread without a buffer of its own.
        std::vector<float> own;
        float* faces = faceRow;
        if (!faces)
        {
            own.resize(_faces);
            faces = own.data();
        }
        status = readFaceRow(ncid, step, faces);
        if (status != NC_NOERR) return status;
        if (row) spreadFaces(_nodeFaceStart, _nodeFaces, _faceWeights, _nodes, faces, row);
        else spreadFaces(_nodeFaceStart, _nodeFaces, _faceWeights, _nodes, faces, stored);
        return NC_NOERR;
    }
    std::vector<double> levels;
    if (_waterOnFaces)
    {
        std::vector<double> faces;
        status = readFaceLevels(ncid, step, faces);
        if (status != NC_NOERR) return status;
        if (faceRow)
        {
            // An infinite level is no water, as a node's is.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            for (size_t f = 0; f < _faces; ++f)
            {
                const float level = static_cast<float>(faces[f]);
                faceRow[f] = std::isfinite(level) ? level : nan;
            }
        }
        levels.resize(_nodes);
        facesToNodes(faces.data(), levels.data());
    }
    else
    {
        levels.resize(_nodes);
        status = readRow(ncid, _waterid, step, _nodes, levels.data(), _waterCoding);
        if (status != NC_NOERR) return status;
        if (_waterIsDepth)
            for (size_t n = 0; n < _nodes; ++n)
                levels[n] = levels[n] > 0.0 ? _bedNodes[n] + levels[n] : NOT_A_NUMBER;
    }
    for (size_t n = 0; n < _nodes; ++n)
    {
        if (row) row[n] = static_cast<float>(levels[n]);
        else stored[n] = levels[n];
    }
    return NC_NOERR;
}

long KRMUgridLayout::getTriangleFace(size_t triangle) const
{
    if (!_waterOnFaces || triangle >= getTriangleFaceCount()) return -1;
    return static_cast<long>(_facesAreTriangles ? triangle : _triangleFaces[triangle]);
}

int KRMUgridLayout::readFaceSeries(int ncid, size_t face, size_t steps, double* levels) const
{
    if (!_waterOnFaces || face >= _faces) return NC_EINVALCOORDS;
    size_t start[2] = {0, face};
    size_t length[2] = {steps, 1};
    int status = NC_NOERR;
    {
        NetcdfLock lock;
        status = steps > 0 ? nc_get_vara_double(ncid, _waterid, start, length, levels) : NC_NOERR;
    }
    if (status != NC_NOERR) return status;
    decode(_waterCoding, levels, steps);
    if (_waterIsDepth)
        for (size_t t = 0; t < steps; ++t)
            levels[t] = levels[t] > 0.0 ? _bedFaces[face] + levels[t] : NOT_A_NUMBER;
    return status;
}

int KRMUgridLayout::readColumn(int ncid, int varid, const KRMValueCoding& coding, size_t index, size_t steps,
                               std::vector<double>& values) const
{
    size_t start[2] = {0, index};
    size_t length[2] = {steps, 1};
    values.resize(steps);
    int status = NC_NOERR;
    {
        NetcdfLock lock;
        status = steps > 0 ? nc_get_vara_double(ncid, varid, start, length, values.data()) : NC_NOERR;
    }
    if (status == NC_NOERR) decode(coding, values.data(), steps);
    return status;
}

int KRMUgridLayout::readSpeedSeries(int ncid, size_t triangle, const int* corners, const double* weights, size_t steps,
                                    double* speed) const
{
    for (size_t t = 0; t < steps; ++t) speed[t] = NOT_A_NUMBER;
    const bool components = _velocityIds[0] >= 0 && _velocityIds[1] >= 0;
    if (!components && _speedid < 0) return NC_NOERR;
    try
    {
        // Where the values lie: the triangle's face, or its three corners.
        std::vector<size_t> at;
        std::vector<double> weight;
        if (_velocityOnFaces)
        {
            if (triangle >= getTriangleFaceCount()) return NC_NOERR;
            at.assign(1, _facesAreTriangles ? triangle : _triangleFaces[triangle]);
            weight.assign(1, 1.0);
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                if (!(weights[i] > 0.0) || corners[i] < 0 || static_cast<size_t>(corners[i]) >= _nodes) continue;
                at.push_back(static_cast<size_t>(corners[i]));
                weight.push_back(weights[i]);
            }
        }
        std::vector<double> sum[2] = {std::vector<double>(steps, 0.0), std::vector<double>(steps, 0.0)};
        std::vector<double> column;
        std::vector<bool> known(steps, true);
        const int parts = components ? 2 : 1;
        for (size_t k = 0; k < at.size(); ++k)
            for (int i = 0; i < parts; ++i)
            {
                const int varid = components ? _velocityIds[i] : _speedid;
                int status = readColumn(ncid, varid, components ? _velocityCodings[i] : _speedCoding, at[k], steps, column);
                if (status != NC_NOERR) return status;
                for (size_t t = 0; t < steps; ++t)
                {
                    if (std::isnan(column[t])) known[t] = false;
                    else sum[i][t] += weight[k] * column[t];
                }
            }
        for (size_t t = 0; t < steps && !at.empty(); ++t)
            if (known[t]) speed[t] = components ? std::hypot(sum[0][t], sum[1][t]) : sum[0][t];
    }
    catch (const std::bad_alloc&)
    {
        return NC_ENOMEM;
    }
    return NC_NOERR;
}

int KRMUgridLayout::readWaterSeries(int ncid, int varid, size_t point, size_t steps, float* plain, double* stored) const
{
    try
    {
        return readWaterSeriesValues(ncid, varid, point, steps, plain, stored);
    }
    catch (const std::bad_alloc&)
    {
        return NC_ENOMEM;
    }
}

int KRMUgridLayout::readWaterSeriesValues(int ncid, int, size_t point, size_t steps, float* plain,
                                          double* stored) const
{
    if (point >= _nodes) return NC_EINVALCOORDS;
    std::vector<double> series(steps, NOT_A_NUMBER);
    auto column = [&](size_t index, std::vector<double>& values) {
        size_t start[2] = {0, index};
        size_t length[2] = {steps, 1};
        values.resize(steps);
        int status = NC_NOERR;
        {
            NetcdfLock lock;
            status = steps > 0 ? nc_get_vara_double(ncid, _waterid, start, length, values.data()) : NC_NOERR;
        }
        if (status == NC_NOERR) decode(_waterCoding, values.data(), steps);
        return status;
    };
    if (_waterOnFaces)
    {
        waitNodeFaces();
        // As the drawn surface: the mean of the wet faces around the node.
        std::vector<double> sum(steps, 0.0), weight(steps, 0.0), values;
        for (size_t i = _nodeFaceStart[point]; i < _nodeFaceStart[point + 1]; ++i)
        {
            const size_t f = _nodeFaces[i];
            int status = column(f, values);
            if (status != NC_NOERR) return status;
            const double w = _faceWeights[f];
            for (size_t t = 0; t < steps; ++t)
            {
                double level = values[t];
                if (_waterIsDepth) level = level > 0.0 ? _bedFaces[f] + level : NOT_A_NUMBER;
                if (std::isnan(level)) continue;
                sum[t] += w * level;
                weight[t] += w;
            }
        }
        for (size_t t = 0; t < steps; ++t)
            if (weight[t] > 0.0) series[t] = sum[t] / weight[t];
    }
    else
    {
        int status = column(point, series);
        if (status != NC_NOERR) return status;
        if (_waterIsDepth)
            for (double& value : series) value = value > 0.0 ? _bedNodes[point] + value : NOT_A_NUMBER;
    }
    for (size_t t = 0; t < steps; ++t)
    {
        if (plain) plain[t] = static_cast<float>(series[t]);
        else stored[t] = series[t];
    }
    return NC_NOERR;
}

int KRMUgridLayout::readTimes(int ncid, int varid, size_t first, size_t count, double* values) const
{
    size_t start[1] = {first};
    size_t length[1] = {count};
    NetcdfLock lock;
    return nc_get_vara_double(ncid, varid, start, length, values);
}
