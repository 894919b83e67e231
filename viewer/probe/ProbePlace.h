// A point to probe as the engineer names it: from --probe, known by its
// number, or from a receptor file (--probes), with the name it has there.
#ifndef KRM_PROBE_PLACE_H
#define KRM_PROBE_PLACE_H 1

#include <osg/Vec2d>

#include <string>
#include <utility>
#include <vector>

struct ProbePlace
{
    // In the file's coordinates.
    osg::Vec2d point;
    // Empty: the point is known by its number alone.
    std::string name;
    // The receptor file it came from; empty for --probe. A file's point
    // outside every mesh is left out with a line, a --probe point refuses
    // the run.
    std::string source;
    // Its place in that file, from 1.
    unsigned int index = 0;
    // The file's other columns or fields, their names and this point's
    // values as text, in the file's order: the summary keeps them.
    std::vector<std::pair<std::string, std::string> > attributes;
};

// "FILE: point N (NAME) at X Y lies outside the mesh; left out": how a
// receptor file's point off every mesh is said.
std::string describeLeftOut(const ProbePlace& place);

// The places' points, in order.
std::vector<osg::Vec2d> getPlacePoints(const std::vector<ProbePlace>& places);

#endif
