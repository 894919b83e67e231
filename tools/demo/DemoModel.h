// The demo model: the dam-break run over the demo terrain, written as a KRM
// model file with one stored time step at a time.
#ifndef DEMO_MODEL_H
#define DEMO_MODEL_H 1

#include <cstddef>
#include <string>

struct DemoModelSettings
{
    // Mesh cells down the valley; across it in proportion to the terrain,
    // two triangles per cell.
    int cells = 274;
    int steps = 100;            // stored time steps, the first at the breach
    double duration = 900.0;    // seconds from the breach to the last step

    static const int MIN_CELLS = 10;   // fewer leave the reservoir without a point
    static const int MAX_CELLS = 1000;
    static const int MAX_STEPS = 10000;
    static constexpr double MAX_DURATION = 86400.0;

    // Empty when the settings can be run, otherwise what is wrong with them.
    std::string check() const;
};

struct DemoModelSummary
{
    size_t points = 0;
    size_t triangles = 0;
    size_t steps = 0;
    size_t solverSteps = 0;
};

// Runs the model and writes it to path. On failure gives the reason and
// removes what was written.
bool writeDemoModel(const std::string& path, const DemoModelSettings& settings, DemoModelSummary& summary,
                    std::string& error);

#endif
