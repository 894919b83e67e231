// Measures sections: the cut of a 10 km line over a mesh of a million
// points (built here, 10 m apart), the section method of a loaded long run
// for a line of about 100 crossings (every step's values at once, as the
// window and the table ask for them), and what the section's panel adds to
// a streamed step's time: the update of the panel against the step shown.
// Times are the best of the runs.
#include "BenchArguments.h"
#include "KRMSceneLayout.h"
#include "KRMSectionCut.h"
#include "KRMTriangleLocator.h"
#include "PageCache.h"
#include "SceneReader.h"
#include "SectionPanel.h"
#include "SectionSet.h"
#include "UpdateClock.h"
#include "ViewerStartUp.h"

#include <osg/Group>
#include <osg/Sequence>
#include <osgDB/ReadFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // A side x side grid, spacing apart, two triangles a cell.
    void makeGrid(size_t side, double spacing, std::vector<double>& x, std::vector<double>& y,
                  std::vector<int>& corners)
    {
        for (size_t j = 0; j < side; ++j)
            for (size_t i = 0; i < side; ++i)
            {
                x.push_back(spacing * i);
                y.push_back(spacing * j);
            }
        for (size_t j = 0; j + 1 < side; ++j)
            for (size_t i = 0; i + 1 < side; ++i)
            {
                const int p00 = static_cast<int>(j * side + i), p10 = p00 + 1;
                const int p01 = static_cast<int>(p00 + side), p11 = p01 + 1;
                corners.insert(corners.end(), {p00, p10, p11, p00, p11, p01});
            }
    }
}

int main(int argc, char** argv)
{
    int runs = 5;
    std::string path;
    if (!readRunsAndModel(argc, argv, &runs, &path)) return 1;
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("processors %ld\nruns %d\n", cores, runs);

    // The cut of a 10 km line over a million points.
    {
        std::vector<double> x, y;
        std::vector<int> corners;
        makeGrid(1000, 10.0, x, y, corners);
        const size_t triangles = corners.size() / 3;
        double start = now();
        KRMTriangleLocator locator;
        locator.build(x.data(), y.data(), corners.data(), triangles);
        const double indexSeconds = now() - start;
        const double lineX[] = {250.0, 9850.0}, lineY[] = {700.0, 3500.0};
        double best = 1e30;
        std::vector<KRMSectionPoint> points;
        for (int run = 0; run < runs; ++run)
        {
            start = now();
            cutSection(locator, lineX, lineY, 2, points);
            best = std::min(best, now() - start);
        }
        std::printf("cut_points %zu\ncut_triangles %zu\ncut_line_metres %.1f\n", x.size(), triangles,
                    points.empty() ? 0.0 : points.back().chainage);
        std::printf("cut_index_seconds %.4f\ncut_seconds %.5f\ncut_crossings %zu\n", indexSeconds, best,
                    points.size() - 2);
    }

    if (!warmPageCache(path))
    {
        std::printf("%s: cannot read\n", path.c_str());
        return 1;
    }
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("stream");
    osg::ref_ptr<osg::Node> loaded = osgDB::readRefNodeFile(path, options.get());
    osg::Group* root = loaded.valid() ? loaded->asGroup() : 0;
    osg::Sequence* sequence = KRMScene::getSequence(root);
    if (!sequence)
    {
        std::printf("%s: no model scene\n", path.c_str());
        return 1;
    }
    const size_t steps = sequence->getNumChildren();

    // About 100 crossings of the 1 m grid: 50 columns, 25 rows and 25
    // diagonals.
    const std::vector<osg::Vec2d> line = {osg::Vec2d(100.3, 200.6), osg::Vec2d(150.3, 225.6)};
    SectionSeries series;
    std::string error;
    double start = now();
    if (!readSectionSeries(root, line, &series, &error))
    {
        std::printf("section: %s\n", error.c_str());
        return 1;
    }
    const double firstSeconds = now() - start;
    double best = 1e30;
    for (int run = 0; run < runs; ++run)
    {
        start = now();
        if (!readSectionSeries(root, line, &series, &error)) return 1;
        best = std::min(best, now() - start);
    }
    std::printf("model_steps %zu\nsection_points %zu\nsection_first_seconds %.4f\nsection_all_steps_seconds %.4f\n",
                steps, series.getNumPoints(), firstSeconds, best);

    // The panel's update on each step against the streamed step's own.
    osg::ref_ptr<ModelReading> reading = prepareModelReading(root, 1.0);
    osg::ref_ptr<SectionSet> sections = new SectionSet(findModelRoots(root));
    SectionLine sectionLine;
    sectionLine.points = line;
    if (!reading.valid() || !sections->add(sectionLine, &error))
    {
        std::printf("section: %s\n", error.c_str());
        return 1;
    }
    osg::ref_ptr<osg::Group> overlay = new osg::Group;
    osg::ref_ptr<osg::Node> panel = createSectionPanel(0, sections.get(), 0, reading.get());
    overlay->addChild(panel.get());
    UpdateClock clock;
    clock.advance(root, 0.1);
    clock.advance(overlay.get(), 0.0);
    const unsigned int shown = static_cast<unsigned int>(std::min<size_t>(steps, 200));
    double stepBest = 1e30, panelBest = 1e30, stepTotal = 0.0, panelTotal = 0.0;
    for (unsigned int t = 1; t < shown; ++t)
    {
        start = now();
        clock.show(root, sequence, t, 0.1);
        const double step = now() - start;
        start = now();
        clock.advance(overlay.get(), 0.0);
        const double added = now() - start;
        stepBest = std::min(stepBest, step);
        panelBest = std::min(panelBest, added);
        stepTotal += step;
        panelTotal += added;
    }
    std::printf("steps_shown %u\nstep_mean_seconds %.5f\npanel_mean_seconds %.6f\n", shown - 1,
                stepTotal / (shown - 1), panelTotal / (shown - 1));
    std::printf("step_best_seconds %.5f\npanel_best_seconds %.6f\n", stepBest, panelBest);
    return 0;
}
