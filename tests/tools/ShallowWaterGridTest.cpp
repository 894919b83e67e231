// The flow scheme on its own: still water stays still, water is neither made
// nor lost, depths stay non-negative, and a dam break matches the classical
// dry-bed solution.
#include "DemoTerrain.h"
#include "ShallowWaterGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
    const double G = 9.81;

    // A grid over the given bed, filled to the given level where the
    // initial-water rule says so.
    void fill(ShallowWaterGrid& grid, double dx, double dy, const std::function<double(double, double)>& bed,
              const std::function<double(double, double, double)>& depth)
    {
        for (int j = 0; j < grid.getNumberOfCellsY(); ++j)
        {
            for (int i = 0; i < grid.getNumberOfCellsX(); ++i)
            {
                size_t c = static_cast<size_t>(j) * grid.getNumberOfCellsX() + i;
                double x = (i + 0.5) * dx, y = (j + 0.5) * dy;
                grid.getBed()[c] = bed(x, y);
                grid.getDepth()[c] = depth(x, y, grid.getBed()[c]);
            }
        }
    }

    size_t countWet(const ShallowWaterGrid& grid)
    {
        const std::vector<double>& h = grid.getDepth();
        return static_cast<size_t>(std::count_if(h.begin(), h.end(), [](double d) { return d > 0.0; }));
    }
}

// A lake over the demo terrain, with shores, the dam, the hill and an open
// edge, must not start to move.
TEST(ShallowWaterGridTest, StillWaterStaysStill)
{
    const int nx = 60, ny = 40;
    const double dx = DemoTerrain::getLength() / nx, dy = DemoTerrain::getWidth() / ny, level = 66.0;
    ShallowWaterGrid grid(nx, ny, dx, dy);
    grid.setOpenEdges(ShallowWaterGrid::EAST);
    grid.setManningCoefficient(0.035);
    fill(grid, dx, dy, DemoTerrain::getBed, [level](double, double, double z) { return std::max(0.0, level - z); });
    const std::vector<double> before = grid.getDepth();
    size_t wet = countWet(grid);
    ASSERT_GT(wet, 100u);
    ASSERT_LT(wet, grid.getNumberOfCells());

    ASSERT_TRUE(grid.advanceTo(300.0));
    EXPECT_EQ(grid.getTime(), 300.0);
    EXPECT_EQ(countWet(grid), wet);
    for (size_t c = 0; c < grid.getNumberOfCells(); ++c)
    {
        EXPECT_NEAR(grid.getDepth()[c], before[c], 1e-9) << "cell " << c;
        EXPECT_NEAR(grid.getMomentumX()[c], 0.0, 1e-9) << "cell " << c;
        EXPECT_NEAR(grid.getMomentumY()[c], 0.0, 1e-9) << "cell " << c;
    }
}

// Behind walls the volume stays what it was while the water runs over dry
// ground, up slopes and round obstacles, and no depth goes negative.
TEST(ShallowWaterGridTest, ClosedBasinKeepsItsWater)
{
    struct Case
    {
        const char* name;
        std::function<double(double, double)> bed;
    };
    const Case cases[] = {
        {"flat", [](double, double) { return 0.0; }},
        {"downhill", [](double x, double) { return -0.02 * x; }},
        {"uphill", [](double x, double) { return 0.03 * x; }},
        {"island", [](double x, double y) { return 3.0 * std::exp(-((x - 150) * (x - 150) + (y - 50) * (y - 50)) / 400.0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int nx = 40, ny = 20;
        const double dx = 5.0, dy = 5.0;
        ShallowWaterGrid grid(nx, ny, dx, dy);
        grid.setManningCoefficient(0.03);
        fill(grid, dx, dy, c.bed, [](double x, double, double z) { return x < 60.0 ? std::max(0.0, 2.0 - z) : 0.0; });
        double volume = grid.getVolume();
        size_t wet = countWet(grid);
        ASSERT_GT(volume, 0.0);

        for (double t = 10.0; t <= 200.0; t += 10.0)
        {
            ASSERT_TRUE(grid.advanceTo(t));
            EXPECT_NEAR(grid.getVolume(), volume, 1e-9 * volume) << "at " << t << " s";
            const std::vector<double>& h = grid.getDepth();
            EXPECT_GE(*std::min_element(h.begin(), h.end()), 0.0) << "at " << t << " s";
        }
        EXPECT_GT(countWet(grid), wet);
        EXPECT_GT(grid.getNumberOfSteps(), 20u);
    }
}

// Through an open edge a channel drains; its walls let nothing out.
TEST(ShallowWaterGridTest, OpenEdgeDrains)
{
    const int nx = 50, ny = 6;
    const double dx = 4.0, dy = 4.0;
    ShallowWaterGrid grid(nx, ny, dx, dy);
    grid.setOpenEdges(ShallowWaterGrid::EAST);
    grid.setManningCoefficient(0.03);
    fill(grid, dx, dy, [](double x, double) { return -0.01 * x; }, [](double x, double, double) { return x < 40.0 ? 1.0 : 0.0; });
    double volume = grid.getVolume();
    ASSERT_TRUE(grid.advanceTo(600.0));
    EXPECT_LT(grid.getVolume(), 0.05 * volume);
}

// Water one metre deep released onto a dry, flat, frictionless bed: at the
// dam the depth settles at 4/9 m and the speed at 2/3 of sqrt(g), and the
// profile follows the classical dry-bed solution.
TEST(ShallowWaterGridTest, DryBedDamBreak)
{
    const int nx = 1000;
    const double dx = 1.0, dam = 500.0, t = 40.0;
    ShallowWaterGrid grid(nx, 1, dx, 1.0);
    fill(grid, dx, 1.0, [](double, double) { return 0.0; }, [dam](double x, double, double) { return x < dam ? 1.0 : 0.0; });
    ASSERT_TRUE(grid.advanceTo(t));

    const std::vector<double>& h = grid.getDepth();
    const std::vector<double>& hu = grid.getMomentumX();
    size_t atDam = static_cast<size_t>(dam / dx);
    EXPECT_NEAR(h[atDam], 4.0 / 9.0, 0.01);
    EXPECT_NEAR(hu[atDam] / h[atDam], 2.0 / 3.0 * std::sqrt(G), 0.05);

    // The whole profile against the exact one, h = (2 c0 - (x - dam) / t)^2 / 9g
    // between the rarefaction's head and the front; a first-order scheme
    // smears both ends over some cells.
    double c0 = std::sqrt(G), error = 0.0;
    for (size_t c = 0; c < h.size(); ++c)
    {
        double speed = ((c + 0.5) * dx - dam) / t;
        double exact = speed <= -c0 ? 1.0 : speed >= 2.0 * c0 ? 0.0 : (2.0 * c0 - speed) * (2.0 * c0 - speed) / (9.0 * G);
        error += std::fabs(h[c] - exact) * dx;
    }
    EXPECT_LT(error / dam, 0.01);
}

// A state that is not finite is refused instead of being carried on.
TEST(ShallowWaterGridTest, NotFiniteStateIsReported)
{
    for (double bad : {NAN, INFINITY})
    {
        ShallowWaterGrid grid(4, 4, 1.0, 1.0);
        std::fill(grid.getDepth().begin(), grid.getDepth().end(), 1.0);
        grid.getDepth()[5] = bad;
        EXPECT_FALSE(grid.advanceTo(1.0)) << bad;
    }
    ShallowWaterGrid grid(4, 4, 1.0, 1.0);
    grid.getBed()[3] = NAN;
    EXPECT_FALSE(grid.advanceTo(1.0));
}
