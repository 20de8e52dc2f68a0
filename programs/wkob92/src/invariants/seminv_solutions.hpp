// The solutions k = x + H t of a first-rank congruence inside the index box, shared by the one- and
// two-phase estimates.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "wkob92/seminv_estimate.hpp"

namespace wkob92 {

// Visits every solution k != 0 within the box; visit returns false to end the enumeration.
template <class Visit>
void for_each_solution(const Congruence& c, const std::array<int, 3>& box, Visit&& visit) {
  std::array<int, 3> lo{}, hi{};
  for (std::size_t col = 0; col < 3; ++col) {
    const bool free = c.homogeneous[0][col] != 0 || c.homogeneous[1][col] != 0 || c.homogeneous[2][col] != 0;
    if (!free) continue;
    const int x = c.particular[col], m = box[col];
    lo[col] = std::max(-x - m, -m);
    hi[col] = std::min(x + m, m);
  }
  const auto& H = c.homogeneous;
  for (int t0 = lo[0]; t0 <= hi[0]; ++t0)
    for (int t1 = lo[1]; t1 <= hi[1]; ++t1)
      for (int t2 = lo[2]; t2 <= hi[2]; ++t2) {
        Indices k{};
        bool inside = true;
        for (std::size_t a = 0; a < 3; ++a) {
          k[a] = c.particular[a] + H[a][0] * t0 + H[a][1] * t1 + H[a][2] * t2;
          inside = inside && std::abs(k[a]) <= box[a];
        }
        if (!inside || (k[0] == 0 && k[1] == 0 && k[2] == 0)) continue;
        if (!visit(k)) return;
      }
}

inline int dot24(const Indices& k, const Indices& t) { return k[0] * t[0] + k[1] * t[1] + k[2] * t[2]; }

inline Indices times(const Indices& h, const IntMatrix& r) {
  Indices out{};
  for (std::size_t j = 0; j < 3; ++j) out[j] = h[0] * r[0][j] + h[1] * r[1][j] + h[2] * r[2][j];
  return out;
}
inline Indices add(const Indices& a, const Indices& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Indices sub(const Indices& a, const Indices& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Indices neg(const Indices& a) { return {-a[0], -a[1], -a[2]}; }
inline Indices scaled(int s, const Indices& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline bool is_zero(const Indices& a) { return a[0] == 0 && a[1] == 0 && a[2] == 0; }
// A stored equivalent with the mark of a repeat taken off.
inline Indices unmarked(const Indices& a) {
  Indices out = a;
  if (a[0] > 127 || a[1] > 127 || a[2] > 127)
    for (int& v : out) v -= 1000;
  return out;
}
inline bool is_repeat(const Indices& a) { return a[0] > 127 || a[1] > 127 || a[2] > 127; }

// The operators recorded for a first-rank seminvariant, in the order found.
inline std::vector<int> recorded_operators(const FirstRankSeminvariant& f) {
  std::vector<int> ops;
  int code = f.operator_code;
  for (int m = 0; m < f.serial_word % 10; ++m, code /= 64) ops.push_back(code % 64);
  return ops;
}

}  // namespace wkob92
