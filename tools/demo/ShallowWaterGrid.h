// Depth-averaged shallow-water flow on a structured grid of cells: a first-
// order finite-volume scheme with HLL fluxes over a hydrostatic
// reconstruction of the bed, which keeps still water still over any bed and
// never makes a depth negative, so that fronts may run over dry ground.
// Bed friction follows Manning's formula, applied semi-implicitly.
#ifndef SHALLOW_WATER_GRID_H
#define SHALLOW_WATER_GRID_H 1

#include <cstddef>
#include <vector>

class ShallowWaterGrid
{
public:
    enum Edge { WEST = 1, EAST = 2, SOUTH = 4, NORTH = 8 };

    // nx by ny cells of dx by dy metres; cell (i, j) is entry j * nx + i of
    // every per-cell array, i along x (west to east), j along y.
    ShallowWaterGrid(int nx, int ny, double dx, double dy);

    int getNumberOfCellsX() const { return _nx; }
    int getNumberOfCellsY() const { return _ny; }
    size_t getNumberOfCells() const { return _h.size(); }

    // Bed elevation and the state, per cell; set them before advancing.
    // Depths must not be negative.
    std::vector<double>& getBed() { return _z; }
    std::vector<double>& getDepth() { return _h; }
    std::vector<double>& getMomentumX() { return _hu; }
    std::vector<double>& getMomentumY() { return _hv; }
    const std::vector<double>& getBed() const { return _z; }
    const std::vector<double>& getDepth() const { return _h; }

    // Edges that let water leave (or enter) freely; the others are walls.
    void setOpenEdges(int edges) { _openEdges = edges; }
    void setManningCoefficient(double n) { _manning = n; }

    // Advances the state to the given time in stable steps. False when the
    // state has stopped being finite; the grid is then of no further use.
    bool advanceTo(double time);

    double getTime() const { return _time; }
    size_t getNumberOfSteps() const { return _steps; }
    double getVolume() const;

protected:
    void prepare();
    void step(double dt);
    void addFace(size_t l, size_t r, bool hasLeft, bool hasRight, bool openLeft, bool openRight,
                 const std::vector<double>& normal, const std::vector<double>& tangential,
                 std::vector<double>& dNormal, std::vector<double>& dTangential, double rd);

    int _nx, _ny;
    double _dx, _dy;
    int _openEdges;
    double _manning;
    double _time;
    size_t _steps;
    bool _prepared;
    double _maxSpeed;   // largest |velocity| + wave speed of the current state

    std::vector<double> _z, _h, _hu, _hv;
    std::vector<double> _u, _v;           // velocities of the current state
    std::vector<double> _dh, _dhu, _dhv;  // rates of change of the current step
};

#endif
