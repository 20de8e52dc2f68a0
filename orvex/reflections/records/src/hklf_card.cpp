#include "orvex/reflections/hklf_card.hpp"

#include <algorithm>
#include <cmath>

#include "xtalmath/mat3f.hpp"

namespace orvex {

int HklfSettings::kind() const noexcept { return static_cast<int>(std::fabs(std::trunc(code))); }

std::array<double, 3> HklfSettings::transformed(double h, double k, double l) const noexcept {
  const auto& m = matrix;
  return {m(1, 1) * h + m(1, 2) * k + m(1, 3) * l, m(2, 1) * h + m(2, 2) * k + m(2, 3) * l,
          m(3, 1) * h + m(3, 2) * k + m(3, 3) * l};
}

HklfCardFault read_hklf_numbers(std::span<const double> numbers, HklfSettings& settings) {
  const std::size_t n = numbers.size();
  if (n >= 3 && n <= 10) return HklfCardFault::number_count;
  const auto number = [&](std::size_t i, double otherwise) { return i <= n ? numbers[i - 1] : otherwise; };
  HklfSettings s;
  s.code = number(1, 0);
  s.scale = number(2, 1);
  xtalmath::Mat3f single{};
  if (n >= 11) {
    std::array<double, 9> rows{};
    std::copy_n(numbers.begin() + 2, 9, rows.begin());
    s.matrix = xtalmath::Mat3::from_rows(rows);
    for (std::size_t i = 0; i < 9; ++i) single[i] = static_cast<float>(s.matrix[i]);
  } else {
    single = xtalmath::Mat3f::identity();
  }
  s.condensed_start = number(13, 0);
  settings = s;
  const double det = single.determinant();
  return std::fabs(det) < 0.01 ? HklfCardFault::singular_matrix : HklfCardFault::none;
}

}  // namespace orvex
