/*
 * Turns the figures of the benchmark models into a Markdown report and into columns for a plot.
 * Small helpers format numbers and put a dash where a ratio has no denominator; others derive
 * costs per point and step and compare them across models. The report prints a time table and a
 * memory table for all models, then checks fixed targets on the model nearest to a reference size,
 * except that linearity is judged over all of them. Nothing is measured here and the input is not
 * changed.
 */
#include "BenchReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{
    const double MiB = 1024.0 * 1024.0;

    // Per point-step costs may spread this much from the smallest to the
    // largest model and still count as linear.
    const double LINEAR_SPREAD = 1.25;

    // The pattern must take exactly one double. snprintf cuts a text off at 63 characters rather
    // than write past the buffer.
    std::string format(const char* pattern, double value)
    {
        char text[64];
        std::snprintf(text, sizeof(text), pattern, value);
        return text;
    }

    // Dividing by a double keeps the fraction: 1572864 bytes give "1.5".
    std::string mib(size_t bytes) { return format("%.1f", bytes / MiB); }

    std::string ratio(double numerator, double denominator)
    {
        return denominator > 0 ? format("%.2f", numerator / denominator) : "-";
    }

    std::string count(size_t value)
    {
        // Thousands set apart by spaces.
        std::string digits = std::to_string(value);
        std::string grouped;
        for (size_t i = 0; i < digits.size(); ++i)
        {
            // A space goes in wherever the number of digits still to come is a multiple of three,
            // but not in front. For 1234567 that is at i = 1 (six left) and i = 4 (three left),
            // giving "1 234 567".
            if (i > 0 && (digits.size() - i) % 3 == 0) grouped += " ";
            grouped += digits[i];
        }
        return grouped;
    }

    std::string verdict(bool met) { return met ? "met" : "**not met**"; }

    // Returns a pointer into the given vector, valid only while that vector is unchanged, or null
    // if it is empty.
    const ModelFigures* nearest(const std::vector<ModelFigures>& models, size_t points)
    {
        const ModelFigures* best = 0;
        for (const ModelFigures& model : models)
        {
            // The sizes are made signed before subtracting, since an unsigned difference would
            // wrap when the model is the smaller. The strict comparison keeps the earlier model on
            // a tie: for 1000 points, 800 listed before 1200 wins.
            if (!best || std::llabs(static_cast<long long>(model.points) - static_cast<long long>(points)) <
                         std::llabs(static_cast<long long>(best->points) - static_cast<long long>(points)))
                best = &model;
        }
        return best;
    }

    // In nanoseconds: 2 s for 1000000 points and 100 steps is 2e9 / 1e8 = 20. A model without
    // points or steps gives 0 instead of a division by zero.
    double timePerPointStep(const ModelFigures& model)
    {
        return model.pointSteps() > 0 ? 1e9 * model.loadSeconds / model.pointSteps() : 0;
    }

    // Uses the peak growth during the load, not the size of the finished scene, so temporary
    // buffers count too.
    double bytesPerPointStep(const ModelFigures& model)
    {
        return model.pointSteps() > 0 ? model.loadGrowth() / model.pointSteps() : 0;
    }

    // Largest cost divided by smallest, for whichever cost function is passed. Costs of 20, 22 and
    // 25 give 1.25, which just meets the limit; equal costs give 1. If the smallest is 0 the
    // result is 0, as no ratio can be formed.
    double spread(const std::vector<ModelFigures>& models, double (*cost)(const ModelFigures&))
    {
        double lowest = HUGE_VAL, highest = 0;
        for (const ModelFigures& model : models)
        {
            lowest = std::min(lowest, cost(model));
            highest = std::max(highest, cost(model));
        }
        return lowest > 0 ? highest / lowest : 0;
    }
}

// The columns are matched by position only: a column added to a header also needs its cell in the
// row below and a mark in the alignment line.
std::string markdownReport(const std::vector<ModelFigures>& models, size_t referencePoints)
{
    std::ostringstream out;

    out << "Time (wall clock, best of the runs, page cache warm; the memory floor is writing the scene's bytes "
        << "into fresh memory, without computing anything):\n\n"
        << "| model | points | triangles | steps | triangles kept, all steps | netCDF floor (s) | memory floor (s) "
        << "| load (s) | load user + kernel (s) | load / netCDF floor | load / both floors | .osgb load (s) "
        << "| load / .osgb load | load per point × step (ns) |\n"
        << "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
    // The figures of the .osgb file appear as dashes where it was not measured, so that the row
    // keeps its number of cells.
    for (const ModelFigures& m : models)
    {
        out << "| " << m.name << " | " << count(m.points) << " | " << count(m.triangles) << " | " << m.steps
            << " | " << count(m.keptTriangles) << " | " << format("%.3f", m.floorSeconds)
            << " | " << format("%.3f", m.fillSeconds) << " | " << format("%.3f", m.loadSeconds)
            << " | " << format("%.2f", m.loadUserSeconds) << " + " << format("%.2f", m.loadSystemSeconds)
            << " | " << ratio(m.loadSeconds, m.floorSeconds)
            << " | " << ratio(m.loadSeconds, m.floorSeconds + m.fillSeconds)
            << " | " << (m.haveOsgb ? format("%.3f", m.osgbLoadSeconds) : "-")
            << " | " << (m.haveOsgb ? ratio(m.loadSeconds, m.osgbLoadSeconds) : "-")
            << " | " << format("%.2f", timePerPointStep(m)) << " |\n";
    }

    out << "\nMemory (MiB; growth is the peak resident size of the measuring process less its resident "
        << "size just before the load):\n\n"
        << "| model | scene arrays | of which bed | load peak growth | growth / scene | resident growth after load "
        << "| process peak | fully wet step (bytes per point) | .osgb file | .osgb write (s) | .osgb load peak growth |\n"
        << "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
    for (const ModelFigures& m : models)
    {
        // Sizes are unsigned, so a resident size that shrank is shown as 0 instead of wrapping to
        // a huge number.
        size_t afterGrowth = m.loadAfter > m.loadBefore ? m.loadAfter - m.loadBefore : 0;
        out << "| " << m.name << " | " << mib(m.sceneBytes) << " | " << mib(m.bedBytes)
            << " | " << mib(m.loadGrowth()) << " | " << ratio(m.loadGrowth(), m.sceneBytes)
            << " | " << mib(afterGrowth) << " | " << mib(m.loadPeak)
            << " | " << (m.wettestPoints ? format("%.2f", static_cast<double>(m.wettestBytes) / m.wettestPoints) : "-")
            << (m.fullyWet() ? "" : " (not fully wet)")
            << " | " << (m.haveOsgb ? mib(m.osgbFileBytes) : "-")
            << " | " << (m.haveOsgb ? format("%.3f", m.osgbWriteSeconds) : "-")
            << " | " << (m.haveOsgb ? mib(m.osgbGrowth()) : "-") << " |\n";
    }

    const ModelFigures* reference = nearest(models, referencePoints);
    // With no models there is nothing to judge, and the report ends after the two empty tables.
    if (!reference) return out.str();
    const ModelFigures& r = *reference;
    // A missing denominator gives infinity, which fails every "at most" test, so a figure that was
    // not measured can't pass as met. For example, a load of 1.5 s over a floor of 0.6 s gives
    // 2.50, within the limit of 3.
    double loadFloor = r.floorSeconds > 0 ? r.loadSeconds / r.floorSeconds : HUGE_VAL;
    double loadOsgb = r.haveOsgb && r.osgbLoadSeconds > 0 ? r.loadSeconds / r.osgbLoadSeconds : HUGE_VAL;
    double peakScene = r.sceneBytes ? static_cast<double>(r.loadGrowth()) / r.sceneBytes : HUGE_VAL;
    double wetBytes = r.wettestPoints ? static_cast<double>(r.wettestBytes) / r.wettestPoints : HUGE_VAL;
    double timeSpread = spread(models, timePerPointStep);
    double memorySpread = spread(models, bytesPerPointStep);

    // Verdicts use the unrounded values, so a figure printed as equal to its limit may still be
    // over it. The last row needs at least two models, because one alone has a spread of 1 and
    // would prove nothing.
    out << "\nTargets, on " << r.name << " (" << count(r.points) << " points, " << r.steps << " steps):\n\n"
        << "| target | measured | |\n|---|---|---|\n"
        << "| load ≤ 3 × the netCDF floor | " << format("%.2f", loadFloor) << " × | " << verdict(loadFloor <= 3.0) << " |\n"
        << "| load ≤ 0.3 × the .osgb load | "
        << (r.haveOsgb ? format("%.2f", loadOsgb) + " ×" : std::string("not measured")) << " | "
        << (r.haveOsgb ? verdict(loadOsgb <= 0.3) : std::string("-")) << " |\n"
        << "| load peak ≤ 1.15 × the scene's bytes | " << format("%.3f", peakScene) << " × | "
        << verdict(peakScene <= 1.15) << " |\n"
        << "| fully wet step ≤ 60 bytes per point | " << format("%.2f", wetBytes)
        << (r.fullyWet() ? "" : " (wettest step, not fully wet)") << " | " << verdict(wetBytes <= 60.0) << " |\n"
        << "| cost linear in points × steps (largest / smallest cost per point × step ≤ "
        << format("%.2f", LINEAR_SPREAD) << ") | time " << format("%.2f", timeSpread) << ", memory "
        << format("%.2f", memorySpread) << " | "
        << verdict(models.size() > 1 && timeSpread <= LINEAR_SPREAD && memorySpread <= LINEAR_SPREAD) << " |\n";
    return out.str();
}

std::string plotData(const std::vector<ModelFigures>& models)
{
    // Sorting pointers leaves the caller's order alone and avoids copying the models. They are
    // used only within this call.
    std::vector<const ModelFigures*> order;
    for (const ModelFigures& model : models) order.push_back(&model);
    std::sort(order.begin(), order.end(),
              [](const ModelFigures* a, const ModelFigures* b) { return a->pointSteps() < b->pointSteps(); });

    std::ostringstream out;
    // The header line starts with "#", which plotting tools such as gnuplot take as a comment.
    // Missing values are written as NaN to keep the columns in place, and the name comes last so
    // that blanks in it can't shift the numbers.
    out << "# point_steps floor_s load_s osgb_load_s load_growth_MiB scene_MiB osgb_growth_MiB memory_floor_s name\n";
    for (const ModelFigures* m : order)
    {
        out << format("%.0f", m->pointSteps()) << " " << format("%.6f", m->floorSeconds) << " "
            << format("%.6f", m->loadSeconds) << " "
            << (m->haveOsgb ? format("%.6f", m->osgbLoadSeconds) : "NaN") << " " << mib(m->loadGrowth()) << " "
            << mib(m->sceneBytes) << " " << (m->haveOsgb ? mib(m->osgbGrowth()) : "NaN") << " "
            << format("%.6f", m->fillSeconds) << " " << m->name << "\n";
    }
    return out.str();
}
