#include "KRMTriangleOrder.h"
#include "KRMRunTogether.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <functional>
#include <new>

namespace
{
    // Smaller pieces lose more at their seams than their threads win.
    const size_t MIN_PIECE_TRIANGLES = 64 * 1024;
    const unsigned int CACHE_SIZE = 16;
    // A smaller surface draws in no time that its order could change.
    const size_t MIN_ORDERED_TRIANGLES = 4096;

    // The order of the triangles [first, first + count), in their own
    // numbering from first. The optimiser works in the piece's own vertex
    // numbers, so that its per-vertex arrays are the piece's size.
    void orderPiece(const unsigned int* corners, size_t first, size_t count, uint32_t* order)
    {
        const unsigned int* piece = corners + 3 * first;
        const size_t ncorners = 3 * count;

        // The piece's vertices, as a range when it is compact (a mesh in
        // rows), or sorted and numbered when its corners are scattered.
        unsigned int lowest = *std::min_element(piece, piece + ncorners);
        unsigned int highest = *std::max_element(piece, piece + ncorners);
        std::vector<unsigned int> local(ncorners);
        std::vector<unsigned int> vertices;
        size_t nlocal = static_cast<size_t>(highest - lowest) + 1;
        if (nlocal <= 2 * ncorners)
        {
            for (size_t i = 0; i < ncorners; ++i) local[i] = piece[i] - lowest;
        }
        else
        {
            vertices.assign(piece, piece + ncorners);
            std::sort(vertices.begin(), vertices.end());
            vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
            for (size_t i = 0; i < ncorners; ++i)
                local[i] = static_cast<unsigned int>(
                    std::lower_bound(vertices.begin(), vertices.end(), piece[i]) - vertices.begin());
            nlocal = vertices.size();
        }

        std::vector<unsigned int> drawn(ncorners);
        meshopt_optimizeVertexCacheFifo(drawn.data(), local.data(), ncorners, nlocal, CACHE_SIZE);

        // The optimiser hands back corners, not triangles: each drawn one is
        // found again among those of its first corner (it keeps a triangle's
        // corners in their order), each taken once, so that twins are too.
        std::vector<uint32_t> start(nlocal + 1, 0);
        for (size_t t = 0; t < count; ++t) ++start[local[3 * t] + 1];
        for (size_t v = 0; v < nlocal; ++v) start[v + 1] += start[v];
        std::vector<uint32_t> end(start.begin(), start.end() - 1);
        std::vector<uint32_t> byCorner(count);
        for (size_t t = 0; t < count; ++t) byCorner[end[local[3 * t]]++] = static_cast<uint32_t>(t);
        for (size_t p = 0; p < count; ++p)
        {
            const unsigned int* k = &drawn[3 * p];
            uint32_t found = UINT32_MAX;
            for (uint32_t j = start[k[0]]; j < end[k[0]]; ++j)
            {
                const uint32_t t = byCorner[j];
                if (local[3 * t + 1] != k[1] || local[3 * t + 2] != k[2]) continue;
                found = t;
                byCorner[j] = byCorner[--end[k[0]]];
                break;
            }
            // Never for the optimiser of this version; the piece keeps its
            // own order should another ever turn a triangle's corners.
            if (found == UINT32_MAX)
            {
                for (size_t t = 0; t < count; ++t) order[t] = static_cast<uint32_t>(first + t);
                return;
            }
            order[p] = static_cast<uint32_t>(first + found);
        }
    }
}

void computeTriangleOrder(const unsigned int* corners, size_t ntriangles, size_t npoints, unsigned int threads,
                          std::vector<uint32_t>& order)
{
    order.clear();
    if (ntriangles < MIN_ORDERED_TRIANGLES || npoints == 0 || ntriangles > UINT32_MAX) return;
    std::vector<uint32_t> result;
    try
    {
        result.resize(ntriangles);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }

    const size_t most = std::max<size_t>(1, ntriangles / MIN_PIECE_TRIANGLES);
    const size_t pieces = std::max<size_t>(1, std::min<size_t>(threads, most));
    std::vector<std::function<void()> > jobs;
    for (size_t i = 0; i < pieces; ++i)
    {
        const size_t first = ntriangles * i / pieces;
        const size_t count = ntriangles * (i + 1) / pieces - first;
        jobs.push_back([corners, first, count, &result]() { orderPiece(corners, first, count, result.data() + first); });
    }
    if (runTogether(jobs)) order.swap(result);
}

double getVerticesPerTriangle(const unsigned int* corners, size_t ntriangles, size_t npoints,
                              const std::vector<uint32_t>& order, unsigned int cacheSize)
{
    if (ntriangles == 0) return 0.0;
    // Each vertex's time of entry into the cache, counted in misses.
    std::vector<size_t> entered(npoints, 0);
    size_t misses = 0;
    for (size_t p = 0; p < ntriangles; ++p)
    {
        const size_t t = order.empty() ? p : order[p];
        for (int c = 0; c < 3; ++c)
        {
            const unsigned int v = corners[3 * t + c];
            if (entered[v] == 0 || misses - entered[v] >= cacheSize) entered[v] = ++misses;
        }
    }
    return static_cast<double>(misses) / ntriangles;
}
