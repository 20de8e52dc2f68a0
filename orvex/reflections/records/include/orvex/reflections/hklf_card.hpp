// The HKLF instruction of a SHELX instruction file: how the records of the reflection file are read (its
// code), the scale of their numbers and the matrix that takes the file's indices to the model's axes. One
// reading of its numbers for every program that takes the reflections through it.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

struct HklfSettings {
  double code = 4;                                     // n
  double scale = 1;                                    // s
  xtalmath::Mat3 matrix = xtalmath::Mat3::identity();  // new (h, k, l) = M (h, k, l)
  double condensed_start = 0;                          // starting running index of condensed data

  int kind() const noexcept;  // |truncated n|; -1 for an n beyond every kind (above 10^6, or no number)
  // The indices of a record in the model's axes, unrounded.
  std::array<double, 3> transformed(double h, double k, double l) const noexcept;
  bool has_matrix() const noexcept { return matrix != xtalmath::Mat3::identity(); }
};

// The most numbers the card holds: n, s, the nine of the matrix, the start of condensed data and a 14th that
// SHELXL's files may give and these programs do not use.
inline constexpr std::size_t max_hklf_numbers = 14;

enum class HklfCardFault { none, number_count, singular_matrix, not_a_number };

// The settings from the card's numbers as it gives them: n, s, the matrix row by row (r11 r12 r13 r21 ...
// r33), and as its 13th number the start of condensed data. Fewer than 11 numbers leave the unit matrix,
// fewer than 2 the scale 1; 3 to 10 numbers, or more than 14, are `number_count`, a matrix whose determinant is below
// 0.01 in size (or no number) `singular_matrix`, with the settings filled in all the same for the caller to name them
// (the determinant is judged in single precision, the precision of the numbers the solver reads off its cards, so that
// it judges a card as it always has).
HklfCardFault read_hklf_numbers(std::span<const double> numbers, HklfSettings& settings);

// A number of a card as every reader of the suite takes it: an optional sign, digits with at most one
// decimal point, and an optional exponent (1e30, 2.5E-3); false for any other field ("2x", "nan", "1e"),
// and for a number beyond a double's range.
bool card_number(std::string_view field, double& value);

// The fields of a card's text, as every reader of the suite parts them: by blanks, tabs and commas (and the
// characters of `more`, "=" for a card's continuation mark), up to a "!" that starts a comment.
std::vector<std::string_view> card_fields(std::string_view text, std::string_view more = {});

// The card read from its text after the keyword (columns 5 on; "!" starts a comment): its fields, parted by
// blanks, tabs or commas, each a number as card_number reads it. `field` names the first field that is none,
// and `count` says how many numbers there were, for the words of a refusal.
struct HklfCardReading {
  HklfSettings settings;
  HklfCardFault fault = HklfCardFault::none;
  std::string field;  // the field that is no number (not_a_number)
  int count = 0;      // the numbers the card gives
};
HklfCardReading read_hklf_card(std::string_view text);

// Why the card cannot be taken, as a sentence's middle: "the HKLF card gives 5 numbers, ...". Empty for
// a card without a fault.
std::string hklf_card_fault_words(const HklfCardReading& card);

// Whether a reflection with these indices (in the cell's axes) lies beyond the limiting sphere of the
// wavelength (Angstrom): d below half the wavelength, which no angle reaches. Indices that are no finite
// numbers, as a matrix of 1e300 makes them, lie beyond it too.
bool beyond_limiting_sphere(const xtalmath::UnitCell& cell, double wavelength, const std::array<double, 3>& hkl);

}  // namespace orvex
