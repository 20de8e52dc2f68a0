// xtalmath in single precision: Mat3 and Vec3 as floats, for the programs whose printed digits follow
// single-precision arithmetic. Mat3f is the same matrix type as Mat3, computing in float.
#pragma once

#include <array>
#include <cstddef>

#include "xtalmath/api.hpp"

namespace xtalmath {

// Column by column, as Mat3 (api.hpp): element (i, j), both counted from 1, is m[(i - 1) + 3 (j - 1)].
using Mat3f = Matrix3<float>;
using Vec3f = std::array<float, 3>;

constexpr float& el(Mat3f& m, int i, int j) { return m[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; }
constexpr float el(const Mat3f& m, int i, int j) { return m[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; }

}  // namespace xtalmath
