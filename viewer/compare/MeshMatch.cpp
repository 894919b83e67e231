/*
 * Compares two bed meshes index by index and puts the outcome into words. isOneMeshPair reads both
 * meshes and hands them to describeMeshDifference, whose empty text means a match;
 * describeBedChanges reads them again and turns the count and extremes from findBedChanges into
 * one line. Since point i of one run is held against point i of the other, the same mesh numbered
 * in another order counts as different. Nothing is kept between calls.
 */
#include "MeshMatch.h"

#include <algorithm>
#include <sstream>

namespace
{
    osg::Vec3d getFilePoint(const BedMesh& mesh, size_t i)
    {
        // Widened to double before the origin is added, so that a large origin does not round away
        // the vertex's small digits; the bed height takes no origin.
        const osg::Vec3& v = (*mesh.vertices)[i];
        return osg::Vec3d(double(v.x()) + mesh.origin.x(), double(v.y()) + mesh.origin.y(), double(v.z()));
    }

    // The bed may differ: a scheme raises or lowers it on the same mesh.
    bool isSamePlace(const osg::Vec3d& a, const osg::Vec3d& b)
    {
        return a.x() == b.x() && a.y() == b.y();
    }

    std::string describePoint(const osg::Vec3d& point)
    {
        std::ostringstream text;
        // The default six digits would print 652345.25 as 652345 and hide a small shift.
        text.precision(12);
        text << point.x() << "," << point.y() << " bed " << point.z();
        return text.str();
    }
}

std::string describeMeshDifference(const BedMesh& first, const BedMesh& second)
{
    std::vector<std::string> parts;
    const size_t n1 = first.vertices->size(), n2 = second.vertices->size();
    if (n1 != n2)
    {
        parts.push_back("the point count (" + std::to_string(n1) + " and " + std::to_string(n2) + ")");
    }
    else
    {
        // Compared only at equal counts, where each i exists in both meshes; the index is from 0,
        // the text counts from 1.
        size_t moved = 0, firstMoved = 0;
        for (size_t i = 0; i < n1; ++i)
        {
            if (isSamePlace(getFilePoint(first, i), getFilePoint(second, i))) continue;
            if (moved++ == 0) firstMoved = i;
        }
        if (moved)
            parts.push_back("the coordinates of " + std::to_string(moved) + " of " + std::to_string(n1) +
                            " points, first point " + std::to_string(firstMoved + 1) + " (" +
                            describePoint(getFilePoint(first, firstMoved)) + " and " +
                            describePoint(getFilePoint(second, firstMoved)) + ")");
    }
    const size_t t1 = first.indices.size() / 3, t2 = second.indices.size() / 3;
    if (t1 != t2)
    {
        parts.push_back("the triangle count (" + std::to_string(t1) + " and " + std::to_string(t2) + ")");
    }
    else
    {
        size_t changed = 0, firstChanged = 0;
        for (size_t t = 0; t < t1; ++t)
        {
            bool same = true;
            // The order of corners counts: 0,1,2 against 1,2,0 is reported as a changed triangle.
            for (size_t c = 0; c < 3; ++c) same = same && first.indices[3 * t + c] == second.indices[3 * t + c];
            if (same) continue;
            if (changed++ == 0) firstChanged = t;
        }
        if (changed)
            parts.push_back("the corners of " + std::to_string(changed) + " of " + std::to_string(t1) +
                            " triangles, first triangle " + std::to_string(firstChanged + 1));
    }
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

// The refusal is written only when the result is false, and must not be null then; the names serve
// its wording alone.
bool isOneMeshPair(const std::vector<osg::Group*>& roots, const std::vector<std::string>& names,
                   std::string* refusal)
{
    if (roots.size() != 2)
    {
        *refusal = "--difference needs exactly two model files; " + std::to_string(roots.size()) +
                   (roots.size() == 1 ? " is" : " are") + " loaded";
        return false;
    }
    const std::string pair = (names.size() == 2 ? names[0] + " and " + names[1] : std::string("the two files"));
    BedMesh first, second;
    if (!readBedMesh(roots[0], &first) || !readBedMesh(roots[1], &second))
    {
        *refusal = "--difference: " + pair + " are not both flood-model scenes";
        return false;
    }
    const std::string difference = describeMeshDifference(first, second);
    if (difference.empty()) return true;
    *refusal = "--difference: " + pair + " do not share a mesh: they differ in " + difference;
    return false;
}

size_t findBedChanges(const BedMesh& first, const BedMesh& second, std::vector<bool>* changed, double* lowest,
                      double* highest)
{
    // The smaller count bounds the loop, so that neither array is read past its end; changed gets
    // this size, which describeBedChanges prints as the total.
    const size_t npoints = std::min(first.vertices->size(), second.vertices->size());
    changed->assign(npoints, false);
    size_t count = 0;
    for (size_t i = 0; i < npoints; ++i)
    {
        const double change = double((*second.vertices)[i].z()) - double((*first.vertices)[i].z());
        if (change == 0.0) continue;
        (*changed)[i] = true;
        // The first change seeds both ends: from a starting 0, changes of +1 and +2 would give a
        // lowest of 0 instead of +1.
        if (count++ == 0) *lowest = *highest = change;
        *lowest = std::min(*lowest, change);
        *highest = std::max(*highest, change);
    }
    return count;
}

std::string describeBedChanges(osg::Group* first, osg::Group* second)
{
    BedMesh one, two;
    // A scene that cannot be read gives the same empty text as an unchanged bed.
    if (!readBedMesh(first, &one) || !readBedMesh(second, &two)) return std::string();
    std::vector<bool> changed;
    double lowest = 0.0, highest = 0.0;
    const size_t count = findBedChanges(one, two, &changed, &lowest, &highest);
    if (count == 0) return std::string();
    std::ostringstream text;
    text.precision(4);
    text << "the bed differs at " << count << " of " << changed.size() << " points (run 2 minus run 1 from "
         << (lowest > 0.0 ? "+" : "") << lowest << " to " << (highest > 0.0 ? "+" : "") << highest
         << "); they are marked";
    return text.str();
}
