// Shared pieces of the map, peak and result phases: list positions, the cell metric and the
// symmetry entries as the phases read them from the data area.
#pragma once

#include <array>
#include <cmath>
#include <string>

#include "orvex/solve/operator_words.hpp"
#include "orvex/solve/state.hpp"

namespace orvex::maps {

using solve::apply_words;
using solve::SymOp;
using solve::word_translation;

// Fractional coordinate d wrapped into [-0.5, 0.5). The whole part by integer conversion where it fits: the
// same number as floor gives, without the library's way round the missing rounding instruction.
inline double wrap(double d) noexcept {
  const double t = d + 0.5;
  if (!(std::fabs(t) < 4.0e15)) return d - std::floor(t);
  auto whole = static_cast<long long>(t);
  if (t < static_cast<double>(whole)) --whole;
  return d - static_cast<double>(whole);
}

// Squared length (A^2) of a fractional difference, from the cell's metric terms.
struct Metric {
  double g11, g22, g33, g23, g13, g12;
  explicit Metric(SolverState& st)
      : g11(st.cellsym.metric[0]),
        g22(st.cellsym.metric[1]),
        g33(st.cellsym.metric[2]),
        g23(st.cellsym.metric[3]),
        g13(st.cellsym.metric[4]),
        g12(st.cellsym.metric[5]) {}
  double d2(double x, double y, double z) const noexcept {
    return g11 * x * x + g22 * y * y + g33 * z * z + g23 * y * z + g13 * x * z + g12 * x * y;
  }
  // A lower bound of d2(x, y, z) / x^2 over all y and z (the squared spacing of the planes x = const),
  // a little low, so that bound * x^2 > r2 proves d2 > r2 whatever the rounding; 0 for a cell too
  // flat to trust it.
  double first_axis_bound() const noexcept {
    const double a = g11, b = g22, c = g33, u = g23 / 2, v = g13 / 2, w = g12 / 2;
    const double minor = b * c - u * u;
    const double det = a * minor - w * (w * c - u * v) + v * (w * u - b * v);
    if (!(minor > 0) || !(det > 1e-6 * a * b * c)) return 0.0;
    return 0.99 * det / minor;
  }
};

// One lattice or inversion entry: sign e and the translation (its stored offset removed).
struct LatticeEntry {
  double e;
  std::array<double, 3> t;
};

inline int operator_count(SolverState& st) { return st.operator_count(); }

inline SymOp operator_at(SolverState& st, int n) {  // n from 0
  return solve::operator_from_words(st.data.ptr(SolverState::operator_word(n + 1)));
}

inline int lattice_count(SolverState& st) { return st.lattice_count(); }

// The translations carry an offset of 99.5 once phase 3 has run, so that x + v stays positive
// for the wrapping; the offset only moves the value by whole cells and half a cell.
inline LatticeEntry lattice_at(SolverState& st, int n) {  // n from 0
  const LatticeRecord entry = st.lattice(n);
  LatticeEntry l{};
  l.e = entry.sign();
  for (int i = 0; i < 3; ++i) {
    const double v = entry.translation(i) - 0.5;
    l.t[static_cast<std::size_t>(i)] = v - std::floor(v + 0.5);
  }
  return l;
}

// Scattering type t (from 1): 5 words from D(lp2 - 1 + 5t): Z, radius, name, absorption, weight.
inline int type_entry(SolverState& st, int t) { return st.ctl.list_pointer(2) - 1 + 5 * t; }
inline TypeRecord type_of(SolverState& st, int t) { return st.type_record(type_entry(st, t)); }
inline int type_count(SolverState& st) { return (st.ctl.list_pointer(3) - st.ctl.list_pointer(2) + 1) / 5; }
// What an atom of type t scatters at sin(theta)/lambda = 0, |Z + f' + i f''|: the size a peak of it has
// on the scale of the atomic numbers.
inline double scattering_at_zero(SolverState& st, int t) {
  return st.dispersion.modulus(t, type_of(st, t).atomic_number());
}

// A label of four characters from a word; trailing blanks kept.
std::string label_of(SolverWord w);

// Fortran-style edit helpers for the listing lines.
std::string F(int w, int d, double v);
std::string I(int w, long long v);

// The peak optimiser's passes over a block of m reflections (kernels_vector.cpp, built for the processor's
// wider vectors too): the sine-table indices of reflections (h, k, l) at the position (x0, x1, x2), in
// thousandths of the cell, whose angles plus the offset stay within (0, 2^31), the whole part modulo 1000;
// then each reflection's cosine and sine sums over the operators, operator after operator, the indices of
// operator o starting at o * stride.
void pass_indices(int* n, const double* h, const double* k, const double* l, int m, double x0, double x1,
                  double x2) noexcept;
void pass_sums(double* sc, double* ss, const int* indices, int stride, const double* table, int m, int nops) noexcept;

}  // namespace orvex::maps
