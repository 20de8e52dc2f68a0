// xtalmath in single precision: Mat3 and Vec3 as floats, for the programs whose printed digits follow
// single-precision arithmetic. They keep that arithmetic, not a matrix type or a layout of their own.
#pragma once

#include <array>
#include <cstddef>

namespace xtalmath {

// Column by column, as Mat3 (api.hpp): element (i, j), both counted from 1, is m[(i - 1) + 3 (j - 1)].
using Mat3f = std::array<float, 9>;
using Vec3f = std::array<float, 3>;

constexpr float& el(Mat3f& m, int i, int j) { return m[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; }
constexpr float el(const Mat3f& m, int i, int j) { return m[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; }

}  // namespace xtalmath
