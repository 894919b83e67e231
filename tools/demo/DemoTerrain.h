// The landscape of the demo model: a valley that falls gently to the east,
// a reservoir at its head held by a dam with a breach in it, a hill in the
// valley below and a hollow further down where the flood leaves a pond.
// Everything is a function of position in metres, so every grid size shows
// the same landscape.
#ifndef DEMO_TERRAIN_H
#define DEMO_TERRAIN_H 1

class DemoTerrain
{
public:
    // Extent of the model: x runs down the valley, y across it.
    static double getLength() { return 2400.0; }
    static double getWidth() { return 1600.0; }

    // Bed elevation in metres at (x, y).
    static double getBed(double x, double y);

    // Water-surface elevation of the full reservoir at the start, and the
    // x below which the reservoir lies (the upstream foot of the dam).
    static double getReservoirLevel() { return 70.0; }
    static double getReservoirEnd() { return 600.0; }

    // Initial depth at (x, y) over the bed z found there: the reservoir is
    // full and the valley below the dam is dry.
    static double getInitialDepth(double x, double z);

protected:
    static double getValleyAxis(double x);
};

#endif
