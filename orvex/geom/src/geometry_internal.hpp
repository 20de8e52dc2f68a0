// Small 3 x 3 helpers of the geometry.
#pragma once

#include <array>
#include <string_view>

#include "fortio/format.hpp"

#include "orvex/geom/geometry.hpp"

namespace orvex::geom {

inline Vec3 cross(const Vec3& u, const Vec3& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
inline double dot(const Vec3& u, const Vec3& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }
inline Vec3 minus(const Vec3& u, const Vec3& v) { return {u[0] - v[0], u[1] - v[1], u[2] - v[2]}; }

// A run-time format parsed once: the listings and tables write every line through a few formats.
const fortio::Format& compiled(std::string_view text);

// R = M V M^T of a full symmetric V (column by column), packed as R11 R22 R33 R12 R13 R23.
std::array<double, 6> GEOM_TRANM(const Mat3& v, const Mat3& m);
// The packed variances V carried by a rotation C of the orthogonal frame: C V C^T.
std::array<double, 6> rotate_variances(const std::array<double, 6>& v, const Mat3& c);

}  // namespace orvex::geom
