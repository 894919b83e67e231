#include "ShallowWaterGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    const double G = 9.81;
    const double CFL = 0.45;             // of the 2-D limit, both directions together
    const double MAX_STEP = 10.0;        // seconds; still water would allow any step
    const double MOVING_DEPTH = 1e-6;    // thinner water is taken to stand still
    const double DRY_DEPTH = 1e-10;      // thinner water is taken to be gone

    // h^(1/3) of a positive h for the friction law, to about 2e-5 relative,
    // which friction does not notice; libm's exact cube root took a sixth of
    // the run. The exponent divided by three gives a guess within a few per
    // cent, one Halley step the rest.
    inline double getCubeRoot(double h)
    {
        uint64_t bits;
        std::memcpy(&bits, &h, sizeof bits);
        bits = bits / 3 + 0x2a9f7893782da1ceULL;
        double r;
        std::memcpy(&r, &bits, sizeof r);
        double r3 = r * r * r;
        return r * (r3 + 2.0 * h) / (2.0 * r3 + h);
    }

    // One side of a face, in face coordinates: velocity normal to the face
    // (positive towards the other side's cell on the right) and along it.
    struct Side
    {
        double h, un, ut, z;
    };

    struct Flux
    {
        double mass, normal, tangential;
    };

    // HLL flux over the hydrostatically reconstructed states: both sides are
    // cut down to the higher of the two beds, and each side gets its own
    // pressure correction, so that a lake at rest gives no net force.
    inline void getFaceFlux(const Side& l, const Side& r, Flux& toLeft, Flux& toRight)
    {
        double zFace = std::max(l.z, r.z);
        double hl = std::max(0.0, l.h + l.z - zFace);
        double hr = std::max(0.0, r.h + r.z - zFace);
        double mass = 0.0, normal = 0.0, tangential = 0.0;
        if (hl > 0.0 || hr > 0.0)
        {
            double cl = std::sqrt(G * hl), cr = std::sqrt(G * hr);
            double sl, sr;
            if (hl <= 0.0) { sl = r.un - 2.0 * cr; sr = r.un + cr; }
            else if (hr <= 0.0) { sl = l.un - cl; sr = l.un + 2.0 * cl; }
            else { sl = std::min(l.un - cl, r.un - cr); sr = std::max(l.un + cl, r.un + cr); }

            double ql = hl * l.un, qr = hr * r.un;
            double pl = ql * l.un + 0.5 * G * hl * hl, pr = qr * r.un + 0.5 * G * hr * hr;
            if (sl >= 0.0) { mass = ql; normal = pl; }
            else if (sr <= 0.0) { mass = qr; normal = pr; }
            else
            {
                double scale = 1.0 / (sr - sl);
                mass = (sr * ql - sl * qr + sl * sr * (hr - hl)) * scale;
                normal = (sr * pl - sl * pr + sl * sr * (qr - ql)) * scale;
            }
            // The velocity along the face travels with the water.
            tangential = mass * (mass >= 0.0 ? l.ut : r.ut);
        }
        toLeft = {mass, normal + 0.5 * G * (l.h * l.h - hl * hl), tangential};
        toRight = {mass, normal + 0.5 * G * (r.h * r.h - hr * hr), tangential};
    }

    // The mirror state beyond an edge: a wall turns the normal velocity
    // back, an open edge passes the cell's state on unchanged.
    inline Side getGhost(const Side& inside, bool open)
    {
        Side ghost = inside;
        if (!open) ghost.un = -inside.un;
        return ghost;
    }
}

ShallowWaterGrid::ShallowWaterGrid(int nx, int ny, double dx, double dy):
    _nx(std::max(nx, 0)),
    _ny(std::max(ny, 0)),
    _dx(dx),
    _dy(dy),
    _openEdges(0),
    _manning(0.0),
    _time(0.0),
    _steps(0),
    _prepared(false),
    _maxSpeed(0.0)
{
    size_t cells = static_cast<size_t>(_nx) * static_cast<size_t>(_ny);
    for (std::vector<double>* field : {&_z, &_h, &_hu, &_hv, &_u, &_v, &_dh, &_dhu, &_dhv})
        field->assign(cells, 0.0);
}

double ShallowWaterGrid::getVolume() const
{
    double volume = 0.0;
    for (double h : _h) volume += h;
    return volume * _dx * _dy;
}

void ShallowWaterGrid::prepare()
{
    _maxSpeed = 0.0;
    bool finite = true;
    for (size_t c = 0; c < _h.size(); ++c)
    {
        if (!std::isfinite(_z[c]) || !std::isfinite(_h[c]) || !std::isfinite(_hu[c]) || !std::isfinite(_hv[c]))
            finite = false;
        if (!(_h[c] > DRY_DEPTH)) _h[c] = 0.0;
        double h = _h[c];
        if (h > MOVING_DEPTH)
        {
            _u[c] = _hu[c] / h;
            _v[c] = _hv[c] / h;
        }
        else
        {
            _u[c] = _v[c] = 0.0;
            _hu[c] = _hv[c] = 0.0;
        }
        _maxSpeed = std::max(_maxSpeed, std::max(std::fabs(_u[c]), std::fabs(_v[c])) + std::sqrt(G * h));
    }
    if (!finite) _maxSpeed = NAN;
    _prepared = true;
}

bool ShallowWaterGrid::advanceTo(double time)
{
    if (!_prepared) prepare();
    while (_time < time)
    {
        if (!std::isfinite(_maxSpeed)) return false;
        double dt = std::min(MAX_STEP, time - _time);
        if (_maxSpeed > 0.0) dt = std::min(dt, CFL * std::min(_dx, _dy) / _maxSpeed);
        step(dt);
        // The last step lands on the time asked for exactly.
        _time = _time + dt >= time ? time : _time + dt;
        ++_steps;
    }
    return std::isfinite(_maxSpeed);
}

// The flux through one face between cells l and r, either of which may be
// outside the grid (then a ghost of the other stands in: a wall, or an open
// edge), added to the rates of both. 'normal' is the velocity across the
// face, 'tangential' the one along it, with their momentum rates.
void ShallowWaterGrid::addFace(size_t l, size_t r, bool hasLeft, bool hasRight, bool openLeft, bool openRight,
                               const std::vector<double>& normal, const std::vector<double>& tangential,
                               std::vector<double>& dNormal, std::vector<double>& dTangential, double rd)
{
    bool wetLeft = hasLeft && _h[l] > 0.0, wetRight = hasRight && _h[r] > 0.0;
    if (!wetLeft && !wetRight) return;

    Flux toLeft, toRight;
    if (!hasLeft)
    {
        Side inside = {_h[r], normal[r], tangential[r], _z[r]};
        getFaceFlux(getGhost(inside, openLeft), inside, toLeft, toRight);
    }
    else if (!hasRight)
    {
        Side inside = {_h[l], normal[l], tangential[l], _z[l]};
        getFaceFlux(inside, getGhost(inside, openRight), toLeft, toRight);
    }
    else
    {
        getFaceFlux(Side{_h[l], normal[l], tangential[l], _z[l]}, Side{_h[r], normal[r], tangential[r], _z[r]},
                    toLeft, toRight);
    }
    if (hasLeft)
    {
        _dh[l] -= toLeft.mass * rd;
        dNormal[l] -= toLeft.normal * rd;
        dTangential[l] -= toLeft.tangential * rd;
    }
    if (hasRight)
    {
        _dh[r] += toRight.mass * rd;
        dNormal[r] += toRight.normal * rd;
        dTangential[r] += toRight.tangential * rd;
    }
}

void ShallowWaterGrid::step(double dt)
{
    std::fill(_dh.begin(), _dh.end(), 0.0);
    std::fill(_dhu.begin(), _dhu.end(), 0.0);
    std::fill(_dhv.begin(), _dhv.end(), 0.0);

    const double rdx = 1.0 / _dx, rdy = 1.0 / _dy;

    // Faces across x: between cells i - 1 and i of each row, the edges too.
    for (int j = 0; j < _ny; ++j)
    {
        size_t row = static_cast<size_t>(j) * _nx;
        for (int i = 0; i <= _nx; ++i)
            addFace(row + i - 1, row + i, i > 0, i < _nx, (_openEdges & WEST) != 0, (_openEdges & EAST) != 0,
                    _u, _v, _dhu, _dhv, rdx);
    }

    // Faces across y: between rows j - 1 and j, the edges too. Here the
    // normal velocity is v and the tangential one u.
    for (int j = 0; j <= _ny; ++j)
    {
        for (int i = 0; i < _nx; ++i)
            addFace(static_cast<size_t>(j - 1) * _nx + i, static_cast<size_t>(j) * _nx + i, j > 0, j < _ny,
                    (_openEdges & SOUTH) != 0, (_openEdges & NORTH) != 0, _v, _u, _dhv, _dhu, rdy);
    }

    // The update, with friction and the velocities and wave speed that the
    // next step needs.
    const double friction = dt * G * _manning * _manning;
    double maxSpeed = 0.0;
    bool finite = true;
    for (size_t c = 0; c < _h.size(); ++c)
    {
        if (_h[c] <= 0.0 && _dh[c] == 0.0) continue;   // dry and staying dry
        double h = _h[c] + dt * _dh[c];
        double hu = _hu[c] + dt * _dhu[c];
        double hv = _hv[c] + dt * _dhv[c];
        if (!std::isfinite(h) || !std::isfinite(hu) || !std::isfinite(hv)) finite = false;
        if (!(h > DRY_DEPTH))
        {
            _h[c] = _hu[c] = _hv[c] = _u[c] = _v[c] = 0.0;
            continue;
        }
        if (h > MOVING_DEPTH)
        {
            double perDepth = 1.0 / h;
            double u = hu * perDepth, v = hv * perDepth;
            if (friction > 0.0)
            {
                double keep = 1.0 / (1.0 + friction * std::sqrt(u * u + v * v) * perDepth / getCubeRoot(h));
                hu *= keep;
                hv *= keep;
                u *= keep;
                v *= keep;
            }
            _u[c] = u;
            _v[c] = v;
        }
        else
        {
            hu = hv = 0.0;
            _u[c] = _v[c] = 0.0;
        }
        _h[c] = h;
        _hu[c] = hu;
        _hv[c] = hv;
        maxSpeed = std::max(maxSpeed, std::max(std::fabs(_u[c]), std::fabs(_v[c])) + std::sqrt(G * h));
    }
    _maxSpeed = finite ? maxSpeed : NAN;
}
