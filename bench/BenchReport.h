// The figures of one benchmark model and the tables made of them.
#ifndef KRM_BENCH_REPORT_H
#define KRM_BENCH_REPORT_H 1

#include <cstddef>
#include <string>
#include <vector>

struct ModelFigures
{
    std::string name;
    size_t points = 0;
    size_t triangles = 0;
    size_t steps = 0;
    size_t keptTriangles = 0;      // over all steps

    double floorSeconds = 0;       // best of the runs
    double fillSeconds = 0;        // fresh memory of the scene's size
    double loadSeconds = 0;
    double loadUserSeconds = 0;    // processor time of the best runs
    double loadSystemSeconds = 0;
    double osgbWriteSeconds = 0;
    double osgbLoadSeconds = 0;

    size_t loadBefore = 0;         // resident before the load
    size_t loadPeak = 0;           // high-water mark after it (worst run)
    size_t loadAfter = 0;          // resident once it has returned
    size_t sceneBytes = 0;
    size_t bedBytes = 0;
    size_t wettestTriangles = 0;
    size_t wettestBytes = 0;
    size_t wettestPoints = 0;

    bool haveOsgb = false;
    size_t osgbFileBytes = 0;
    size_t osgbBefore = 0;
    size_t osgbPeak = 0;
    size_t osgbSceneBytes = 0;

    size_t loadGrowth() const { return loadPeak > loadBefore ? loadPeak - loadBefore : 0; }
    size_t osgbGrowth() const { return osgbPeak > osgbBefore ? osgbPeak - osgbBefore : 0; }
    double pointSteps() const { return static_cast<double>(points) * steps; }
    bool fullyWet() const { return wettestTriangles == triangles && triangles > 0; }
};

// Markdown: the time table, the memory table and the targets, the last on
// the model nearest to the reference size.
std::string markdownReport(const std::vector<ModelFigures>& models, size_t referencePoints);

// Columns for the plot, one line per model, in growing points x steps.
std::string plotData(const std::vector<ModelFigures>& models);

#endif
