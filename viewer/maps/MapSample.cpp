#include "MapSample.h"

#include <algorithm>
#include <cmath>

namespace
{
    // A centre this close to an edge, relative to the triangle's size, is on
    // it: centres of a grid aligned with the mesh fall on its diagonals.
    const double EDGE_TOLERANCE = 1e-9;
}

bool getTriangleWeights(const double x[3], const double y[3], double px, double py, double weights[3])
{
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0.0 || !std::isfinite(area)) return false;
    // Each corner's share of the area.
    weights[0] = ((x[1] - px) * (y[2] - py) - (x[2] - px) * (y[1] - py)) / area;
    weights[1] = ((x[2] - px) * (y[0] - py) - (x[0] - px) * (y[2] - py)) / area;
    weights[2] = 1.0 - weights[0] - weights[1];
    return weights[0] >= -EDGE_TOLERANCE && weights[1] >= -EDGE_TOLERANCE && weights[2] >= -EDGE_TOLERANCE;
}

double interpolateMapValue(const unsigned int k[3], const double weights[3], const MapValues& values,
                           const std::vector<bool>& wet, MapValueKind kind)
{
    if (!wet[k[0]] && !wet[k[1]] && !wet[k[2]]) return std::nan("");
    double sum = 0.0, weight = 0.0;
    for (int corner = 0; corner < 3; ++corner)
    {
        // A wet-corner map gives a dry corner no weight.
        const double share = std::max(0.0, weights[corner]) * (kind == MAP_WET_CORNERS && !wet[k[corner]] ? 0.0 : 1.0);
        if (share == 0.0) continue;
        sum += share * values[k[corner]];
        weight += share;
    }
    // A point on the edge between two dry corners of a wet triangle has no
    // wet weight: no value.
    return weight > 0.0 ? sum / weight : std::nan("");
}

bool sampleMap(const osg::Vec3Array& vertices, const MeshIndices& indices,
               const MapValues& values, const std::vector<bool>& wet, MapValueKind kind, double x, double y,
               double* value)
{
    for (size_t q = 0; q + 2 < indices.size(); q += 3)
    {
        const unsigned int k[3] = {indices[q], indices[q + 1], indices[q + 2]};
        if (k[0] >= vertices.size() || k[1] >= vertices.size() || k[2] >= vertices.size() ||
            std::max({k[0], k[1], k[2]}) >= std::min(values.size(), wet.size()))
            continue;
        double cx[3], cy[3], weights[3];
        for (int c = 0; c < 3; ++c)
        {
            cx[c] = vertices[k[c]].x();
            cy[c] = vertices[k[c]].y();
        }
        if (!getTriangleWeights(cx, cy, x, y, weights)) continue;
        *value = interpolateMapValue(k, weights, values, wet, kind);
        return true;
    }
    return false;
}
