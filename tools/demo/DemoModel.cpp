/*
 * Runs a dam-break flow over the demo terrain and stores it as a model file. The settings are
 * checked, the terrain is sampled onto a point mesh, and the flow grid takes its bed and first
 * depths from those samples. The fixed arrays are written once; then the solver is advanced to
 * each stored time and its water surface written as one stage row, so a single row is held in
 * memory however many steps are stored.
 */
#include "DemoModel.h"

#include "DemoTerrain.h"
#include "KRMFileWriter.h"
#include "ShallowWaterGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

namespace
{
    // Points with less water than this are written dry: stage at the bed.
    const double SHOWN_DEPTH = 0.01;
    const double MANNING = 0.035;   // rough pasture and scrub

    std::map<std::string, std::map<std::string, std::string> > getAttributes()
    {
        return {
            {"", {{"title", "Dam break into a valley"},
                  {"source", "first-order finite-volume shallow-water run (HLL, hydrostatic reconstruction)"}}},
            {"x", {{"long_name", "distance down the valley"}, {"units", "m"}}},
            {"y", {{"long_name", "distance across the valley"}, {"units", "m"}}},
            {"z", {{"long_name", "bed elevation"}, {"units", "m"}}},
            {"volumes", {{"long_name", "corner points of each triangle, counter-clockwise seen from above"}}},
            {"time", {{"long_name", "time since the dam breach"}, {"units", "s"}}},
            {"stage", {{"long_name", "water-surface elevation"}, {"units", "m"}}},
        };
    }
}

// Gives the first problem found. The duration test is a negated range so that NaN is refused as
// well.
std::string DemoModelSettings::check() const
{
    std::ostringstream problem;
    if (cells < MIN_CELLS || cells > MAX_CELLS)
        problem << "cells must be from " << MIN_CELLS << " to " << MAX_CELLS;
    else if (steps < 1 || steps > MAX_STEPS)
        problem << "steps must be from 1 to " << MAX_STEPS;
    else if (!(duration > 0.0 && duration <= MAX_DURATION))
        problem << "duration must be above 0 and at most " << MAX_DURATION << " seconds";
    return problem.str();
}

bool writeDemoModel(const std::string& path, const DemoModelSettings& settings, DemoModelSummary& summary,
                    std::string& error)
{
    error = settings.check();
    if (!error.empty()) return false;

    // Each mesh point is the centre of one cell of the flow grid.
    const int cellsX = settings.cells;
    // 274 cells along 2400 m give 274 * 1600 / 2400 = 182.67, rounded to 183 across. dy is then
    // taken from the full width, so the outer points still lie on the terrain's edges and the
    // cells are only nearly square.
    const int cellsY = std::max(1, static_cast<int>(std::lround(cellsX * DemoTerrain::getWidth() / DemoTerrain::getLength())));
    const int nx = cellsX + 1, ny = cellsY + 1;
    const double dx = DemoTerrain::getLength() / cellsX, dy = DemoTerrain::getWidth() / cellsY;
    const size_t npoints = static_cast<size_t>(nx) * ny;
    const size_t ntriangles = 2 * static_cast<size_t>(cellsX) * cellsY;

    ShallowWaterGrid grid(nx, ny, dx, dy);
    grid.setOpenEdges(ShallowWaterGrid::EAST);   // the valley drains out at its lower end
    grid.setManningCoefficient(MANNING);

    std::vector<float> x(npoints), y(npoints), z(npoints);
    for (int j = 0; j < ny; ++j)
    {
        for (int i = 0; i < nx; ++i)
        {
            size_t p = static_cast<size_t>(j) * nx + i;
            x[p] = static_cast<float>(i * dx);
            y[p] = static_cast<float>(j * dy);
            z[p] = static_cast<float>(DemoTerrain::getBed(x[p], y[p]));
            // The flow runs over the bed as stored, so that still water
            // written back lies exactly level.
            grid.getBed()[p] = z[p];
            grid.getDepth()[p] = DemoTerrain::getInitialDepth(x[p], z[p]);
        }
    }

    std::vector<int> volumes = gridVolumes(nx, ny);

    // Four steps over 900 s fall at 0, 300, 600 and 900. A single step is put at 0, which also
    // avoids dividing by steps - 1 = 0.
    std::vector<float> time(settings.steps);
    for (int t = 0; t < settings.steps; ++t)
        time[t] = settings.steps > 1 ? static_cast<float>(settings.duration * t / (settings.steps - 1)) : 0.0f;

    KRMLayout layout;
    layout.npoints = npoints;
    layout.nvolumes = ntriangles;
    layout.ntimesteps = settings.steps;
    layout.format = KRMLayout::OFFSET64;   // the largest settings pass 2 GiB
    layout.attributes = getAttributes();

    KRMFileWriter writer;
    if (!writer.create(path, layout))
    {
        error = writer.getError();
        return false;
    }
    bool ok = writer.putFloats("x", x) && writer.putFloats("y", y) && writer.putFloats("z", z) &&
              writer.putInts("volumes", volumes) && writer.putFloats("time", time);
    // Swapping with an empty vector gives the memory back before the long run; clear() would keep
    // the capacity.
    std::vector<int>().swap(volumes);

    std::vector<float> stage(npoints);
    // The first stored time is 0, where the grid already stands, so row 0 shows the initial state
    // before any solver step.
    for (int t = 0; ok && t < settings.steps; ++t)
    {
        if (!grid.advanceTo(time[t]))
        {
            std::ostringstream message;
            message << "the flow became unstable before " << time[t] << " s";
            error = message.str();
            writer.close();
            std::remove(path.c_str());
            return false;
        }
        const std::vector<double>& depth = grid.getDepth();
        // Over a bed at 60 m, a depth of 0.004 m is stored as stage 60, equal to the bed, while
        // 0.5 m gives 60.5. The solver keeps its thin water; just the stored stage leaves it out.
        for (size_t p = 0; p < npoints; ++p)
            stage[p] = depth[p] >= SHOWN_DEPTH ? static_cast<float>(z[p] + depth[p]) : z[p];
        ok = writer.putStageRow(t, stage.data());
    }
    ok = writer.close() && ok;
    if (!ok)
    {
        error = writer.getError();
        std::remove(path.c_str());
        return false;
    }

    // Filled in only on success. solverSteps counts the grid's own time steps, whose length the
    // wave speed limits, not the stored ones.
    summary.points = npoints;
    summary.triangles = ntriangles;
    summary.steps = settings.steps;
    summary.solverSteps = grid.getNumberOfSteps();
    return true;
}
