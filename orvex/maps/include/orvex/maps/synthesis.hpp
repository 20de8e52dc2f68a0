// Map coefficients of each kind and their Fourier synthesis over the whole cell by FFT.
#pragma once

#include <complex>
#include <span>
#include <string>
#include <vector>

#include "orvex/maps/reflections.hpp"

namespace orvex::maps {

enum class CoefficientKind {
  difference,           // (Fo - |Fc|) exp(i phi_c)
  observed,             // Fo exp(i phi_c)
  calculated,           // Fc
  two_fo_fc,            // (2 Fo - |Fc|) exp(i phi_c)
  normalised,           // E exp(i phi_c), E from Fo normalised in shells of sin(theta)/lambda
  patterson,            // Fo^2, phase 0
  patterson_calculated  // |Fc|^2, phase 0
};

bool is_patterson(CoefficientKind kind);

// Which reflections enter. A test is made only when its switch is on.
struct Rejection {
  bool use_fo_sigma = false;
  double fo_sigma_min = 0;   // Fo/sigma(Fo) below this is rejected
  double sin_theta_min = 0;  // sin(theta)/lambda limits
  bool use_sin_theta_max = false;
  double sin_theta_max = 1.0;
  double fc_fo_min = 0;  // Fc/Fo below this is rejected (0 when Fo is 0)
};

// One unique coefficient; its symmetry equivalents are made by the synthesis.
struct MapCoefficient {
  Miller hkl{};
  std::complex<double> value;
};

struct CoefficientSet {
  std::vector<MapCoefficient> terms;  // without 0 0 0
  double f000 = 0;                    // the 0 0 0 term (real), 0 for none
  bool patterson = false;             // expanded without translation phase shifts
  int used = 0;                       // reflections that gave a term
};

// The coefficients of `kind` from reflections with Fo and Fc. Reflections with Fc = 0 (phase undefined)
// are skipped for the phased kinds; f000 is kept only for observed, calculated and 2Fo-Fc maps.
CoefficientSet map_coefficients(std::span<const Reflection> reflections, CoefficientKind kind,
                                const SpaceGroupOps& group, const xtalmath::UnitCell& cell,
                                const Rejection& rejection = {}, double f000 = 0);

// Normalised amplitudes |E| of the reflections (Fo^2 / epsilon over its mean in up to 20 shells of equal
// count in (sin(theta)/lambda)^2), in the order given.
std::vector<double> normalised_amplitudes(std::span<const Reflection> reflections, const SpaceGroupOps& group,
                                          const xtalmath::UnitCell& cell);

struct GridSize {
  int nu = 0, nv = 0, nw = 0;
  std::size_t points() const { return static_cast<std::size_t>(nu) * nv * nw; }
  bool operator==(const GridSize&) const = default;
};

// The grid of a synthesis: along each axis at least cell edge / spacing points and at least 2|h|max + 1
// for the largest index of the coefficients, a multiple of the symmetry's grid factor, with no prime
// factor above 5; axes that a rotation exchanges get the same count. A spacing below 0.01 Å is raised
// to 0.01 Å.
GridSize choose_grid(const xtalmath::UnitCell& cell, const SpaceGroupOps& group, double spacing,
                     std::span<const MapCoefficient> terms);
// The same with a spacing of its own along each axis.
GridSize choose_grid(const xtalmath::UnitCell& cell, const SpaceGroupOps& group, const std::array<double, 3>& spacing,
                     std::span<const MapCoefficient> terms);

// Density over the whole cell, point (u, v, w) at fractional (u/nu, v/nv, w/nw), stored with u fastest:
// index u + nu (v + nv w). Electrons per Å^3 for the phased kinds, electrons^2 per Å^3 for a Patterson.
class DensityMap {
 public:
  DensityMap() = default;
  DensityMap(GridSize size, xtalmath::UnitCell cell) : size_(size), cell_(cell), values_(size.points()) {}

  const GridSize& size() const { return size_; }
  const xtalmath::UnitCell& cell() const { return cell_; }
  std::size_t index(int u, int v, int w) const {
    return static_cast<std::size_t>(u) +
           static_cast<std::size_t>(size_.nu) * (v + static_cast<std::size_t>(size_.nv) * w);
  }
  double at(int u, int v, int w) const { return values_[index(u, v, w)]; }
  // The value at any grid index, taken modulo the grid.
  double at_wrapped(int u, int v, int w) const;
  std::vector<double>& values() { return values_; }
  const std::vector<double>& values() const { return values_; }
  double minimum() const;
  double maximum() const;

 private:
  GridSize size_;
  xtalmath::UnitCell cell_;
  std::vector<double> values_;
};

// rho(x) = 1/V sum over all h of C(h) exp(-2 pi i h.x), the coefficients expanded over the group (and
// Friedel mates), with the 0 0 0 term once. False with `error` set when a term does not fit the grid.
bool fourier_synthesis(const CoefficientSet& coefficients, const SpaceGroupOps& group, DensityMap& map,
                       std::string& error);

// The same density as a Fourier series, for its value, slope and curvature at any point: peak positions
// and heights exact to the data rather than to the grid. Each pair of Friedel mates is held once.
class FourierSeries {
 public:
  FourierSeries(const CoefficientSet& coefficients, const SpaceGroupOps& group, const xtalmath::UnitCell& cell);

  double value(const Fractional& x) const;
  // The values at start + i step for i = 0 .. n - 1, added to out[i]; each term's phase is carried
  // along the row by one complex multiplication a point.
  void add_row(const Fractional& start, const Fractional& step, std::span<double> out) const;
  // Moves x to the maximum of sign * rho above it (sign -1: to the minimum below it) and returns rho there;
  // each step at most `max_step` Å long. The value never gets worse on the way: a peak's top or a hole's
  // bottom to the series' own precision, wherever the grid's point lay.
  double climb(Fractional& x, double max_step, double sign = 1) const;
  // The top of sign * rho that its slope and curvature at x lead to (rho's value there plus half the
  // Newton step's gain), infinity where it does not curve down all round.
  double crest(const Fractional& x, double sign = 1) const;

 private:
  struct Term {
    double h, k, l, re, im;  // 2 C / V
    int ih, ik, il;
  };
  // sign * rho at x with its slope and curvature along the cell's axes (per cell fraction).
  struct Local {
    double value = 0;
    std::array<double, 3> slope{};
    xtalmath::Mat3 curvature{};
  };
  // `waves` holds the phase factors of each axis' indices at x (kept between calls by the caller).
  Local local(const Fractional& x, double sign, std::vector<std::complex<double>>& waves) const;

  std::vector<Term> terms_;
  std::array<int, 3> index_limit_{};  // the largest |h|, |k|, |l| of the terms
  double constant_ = 0;               // F(000) / V
  xtalmath::Mat3 metric_{};           // lengths of steps in cell fractions
};

}  // namespace orvex::maps
