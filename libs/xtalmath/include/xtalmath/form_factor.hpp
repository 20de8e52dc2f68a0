// xtalmath: the coefficients of an X-ray form factor as SFAC cards and the element table give them.
#pragma once

#include <array>
#include <cstddef>

namespace xtalmath {

// f0(s) = c + sum over i = 1 to 4 of a_i exp(-b_i s^2), s = sin(theta) / lambda, held in the card's order
// a1 b1 a2 b2 a3 b3 a4 b4 c.
inline constexpr std::size_t form_factor_coefficient_count = 9;
using FormFactorCoefficients = std::array<double, form_factor_coefficient_count>;

}  // namespace xtalmath
