// Whole numbers that a file gives as reals: a count, a flag, an index or a batch number read from a
// free-format field, a list-directed value or a real field, and then taken as an integer. Converting a real
// beyond the integer's range is undefined, so the range is checked before: a reader takes the number only
// within it and refuses it otherwise, with its file and line, as it refuses any other bad value.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fortio/error.hpp"

namespace fortio {

enum class Rounding : std::uint8_t {
  nearest,      // half away from zero, as std::round
  toward_zero,  // as a conversion to an integer does
  down,         // as std::floor
};

// `value` as a whole number of Int, rounded as asked; nullopt when it is no finite number or when its whole
// number lies beyond Int's range.
template <std::integral Int = int>
std::optional<Int> whole_number(double value, Rounding rounding = Rounding::nearest) noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  const double whole = rounding == Rounding::nearest       ? std::round(value)
                       : rounding == Rounding::toward_zero ? std::trunc(value)
                                                           : std::floor(value);
  // Both ends are exact as doubles: the least value is 0 or -2^(n-1), the one past the greatest 2^n or 2^(n-1).
  constexpr double least = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double beyond = 2.0 * (static_cast<double>(std::numeric_limits<Int>::max() / 2) + 1.0);
  if (!(whole >= least && whole < beyond)) return std::nullopt;
  return static_cast<Int>(whole);
}

// `value` as a whole number of Int where it is one within Int's range, else the end of the range on its side
// (the least for no number): for what is shown or counted, not for what a file is refused over.
template <std::integral Int = int>
Int whole_number_clamped(double value, Rounding rounding = Rounding::nearest) noexcept {
  return whole_number<Int>(value, rounding)
      .value_or(value > 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min());
}

// The words of a refusal: "<what> <the number> is not a whole number from <least> to <greatest>", the number
// as `field` gives it (as read) or else as `value` is.
std::string whole_number_refusal_text(std::string_view what, double value, std::string_view field, long long least,
                                      unsigned long long greatest);

// The same words for Int's range, for a caller that names the file and line in words of its own.
template <std::integral Int = int>
std::string whole_number_refusal_words(std::string_view what, double value, std::string_view field = {}) {
  return whole_number_refusal_text(what, value, field, std::numeric_limits<Int>::min(),
                                   std::numeric_limits<Int>::max());
}

// The refusal of a number that whole_number did not take, with its file and line (and column, 0 where unknown).
template <std::integral Int = int>
ReadError whole_number_refusal(std::string_view what, double value, std::string_view source, long line,
                               std::string_view field = {}, int column = 0) {
  return ReadError(whole_number_refusal_words<Int>(what, value, field), source, line, column, field);
}

// The whole number, or its refusal thrown.
template <std::integral Int = int>
Int whole_number_or_refuse(double value, std::string_view what, std::string_view source, long line,
                           Rounding rounding = Rounding::nearest, std::string_view field = {}, int column = 0) {
  if (const std::optional<Int> whole = whole_number<Int>(value, rounding)) return *whole;
  throw whole_number_refusal<Int>(what, value, source, line, field, column);
}

}  // namespace fortio
