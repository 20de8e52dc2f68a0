// The HKLF instruction of a SHELX instruction file: how the records of the reflection file are read (its
// code), the scale of their numbers and the matrix that takes the file's indices to the model's axes. One
// reading of its numbers for every program that takes the reflections through it.
#pragma once

#include <array>
#include <span>

#include "xtalmath/api.hpp"

namespace orvex {

struct HklfSettings {
  double code = 4;                                     // n
  double scale = 1;                                    // s
  xtalmath::Mat3 matrix = xtalmath::Mat3::identity();  // new (h, k, l) = M (h, k, l)
  double condensed_start = 0;                          // starting running index of condensed data

  int kind() const noexcept;  // |truncated n|
  // The indices of a record in the model's axes, unrounded.
  std::array<double, 3> transformed(double h, double k, double l) const noexcept;
  bool has_matrix() const noexcept { return matrix != xtalmath::Mat3::identity(); }
};

enum class HklfCardFault { none, number_count, singular_matrix };

// The settings from the card's numbers as it gives them: n, s, the matrix row by row (r11 r12 r13 r21 ...
// r33), and as its 13th number the start of condensed data. Fewer than 11 numbers leave the unit matrix,
// fewer than 2 the scale 1; 3 to 10 numbers are `number_count`, a matrix whose determinant is below 0.01
// in size `singular_matrix`, with the settings filled in all the same for the caller to name them (the
// determinant is judged in single precision, the precision of the numbers the solver reads off its cards,
// so that it judges a card as it always has).
HklfCardFault read_hklf_numbers(std::span<const double> numbers, HklfSettings& settings);

}  // namespace orvex
