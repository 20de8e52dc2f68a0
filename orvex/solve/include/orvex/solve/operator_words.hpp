// The solver's symmetry operators are xtalmath's exact SymOp. The run keeps them in twelve
// single-precision words each (the rotation row by row, then the translation), and the solver's
// arithmetic has always used those words: the helpers here give the same numbers from a SymOp, so
// that phases, coordinates and listings keep their rounding.
#pragma once

#include <array>
#include <cmath>

#include "xtalmath/symop.hpp"

namespace orvex::solve {

using xtalmath::SymOp;

// A translation of k/24 of a cell edge as a single-precision word holds it.
constexpr float translation_word(int k) noexcept { return static_cast<float>(k / static_cast<double>(SymOp::DEN)); }

// The translation of op as the words hold it.
constexpr xtalmath::Vec3 word_translation(const SymOp& op) noexcept {
  return {translation_word(op.tran[0]), translation_word(op.tran[1]), translation_word(op.tran[2])};
}

// R x + t with the translation as the words hold it.
constexpr xtalmath::Vec3 apply_words(const SymOp& op, const double* x) noexcept {
  const xtalmath::Vec3 t = word_translation(op);
  xtalmath::Vec3 out{};
  for (std::size_t i = 0; i < 3; ++i) out[i] = op.rot[i][0] * x[0] + op.rot[i][1] * x[1] + op.rot[i][2] * x[2] + t[i];
  return out;
}

// The rotation of op in xtalmath's column order: column j of the Mat3 is column j of R, so that
// (h, k, l) R takes three contiguous numbers per index. For loops over many reflections.
constexpr xtalmath::Mat3 rotation_matrix(const SymOp& op) noexcept {
  const auto& r = op.rot;
  return {static_cast<double>(r[0][0]), static_cast<double>(r[1][0]), static_cast<double>(r[2][0]),
          static_cast<double>(r[0][1]), static_cast<double>(r[1][1]), static_cast<double>(r[2][1]),
          static_cast<double>(r[0][2]), static_cast<double>(r[1][2]), static_cast<double>(r[2][2])};
}

// (h, k, l) R for indices that may be real (an HKLF matrix need not give whole numbers): the
// equivalent reflection, before the solver truncates it. `m` is rotation_matrix(op).
constexpr xtalmath::Vec3 hkl_image(const xtalmath::Mat3& m, double h, double k, double l) noexcept {
  return {m[0] * h + m[1] * k + m[2] * l, m[3] * h + m[4] * k + m[5] * l, m[6] * h + m[7] * k + m[8] * l};
}
constexpr xtalmath::Vec3 hkl_image(const SymOp& op, double h, double k, double l) noexcept {
  return hkl_image(rotation_matrix(op), h, k, l);
}

// h.t in cycles, with the translation as the words hold it.
constexpr double phase_cycles(const SymOp& op, double h, double k, double l) noexcept {
  const xtalmath::Vec3 t = word_translation(op);
  return t[0] * h + t[1] * k + t[2] * l;
}

// The operator of twelve words. Their rotation holds whole numbers and their translation 24ths,
// as the symmetry reader stores them.
inline SymOp operator_from_words(const float* w) noexcept {
  SymOp op;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) op.rot[i][j] = static_cast<int>(std::lround(w[3 * i + j]));
    op.tran[i] = static_cast<int>(std::lround(static_cast<double>(w[9 + i]) * SymOp::DEN));
  }
  return op;
}

inline void operator_to_words(const SymOp& op, float* w) noexcept {
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) w[3 * i + j] = static_cast<float>(op.rot[i][j]);
    w[9 + i] = translation_word(op.tran[i]);
  }
}

}  // namespace orvex::solve
