/*
 * Holds small numerical helpers that keep no state between calls: integer packing of indices and
 * relation codes, fits to the Bessel ratio I1/I0 and its inverse, a compact form of symmetry
 * rotations, and an in-place record sort. Each pack function and its unpack partner share the same
 * multipliers and biases, so they must be changed together.
 */
#include "wkob92/numerics.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace wkob92 {

// k and l are biased by 256 and must lie in -256..255; h has no bias. For 1, -2, 3 the code is
// 262144 + 254 * 512 + 259 = 392451.
std::int32_t pack_reflection(Hkl hkl) { return hkl.h * 262144 + (hkl.k + 256) * 512 + (hkl.l + 256); }

// The division truncates toward zero, so h is recovered only from a code that is not negative,
// which means h of 0 or more.
Hkl UNPACK(std::int32_t code) {
  Hkl r;
  r.h = code / 262144;
  const std::int32_t rest = code - r.h * 262144;
  r.k = rest / 512 - 256;
  r.l = rest - (r.k + 256) * 512 - 256;
  return r;
}

// The bias of 2048 limits i and j to -2048..2047, and the five low bits limit m to -1..30.
std::int32_t pack_relation(RelationCode c) { return ((c.i + 2048) * 4096 + (c.j + 2048)) * 32 + c.m + 1; }

RelationCode UNPAK3(std::int32_t code) {
  RelationCode r;
  const std::int32_t t = code / 32;
  r.m = code - 32 * t - 1;
  r.i = t / 4096 - 2048;
  r.j = t - (r.i + 2048) * 4096 - 2048;
  return r;
}

// A rational fit to I1/I0 on the magnitude, with the sign of x put back, so the function is odd.
// For x = 2 it gives 4.9614 / 7.1215, about 0.697.
float BESSE(float x) {
  if (x == 0.0f) return 0.0f;
  const double a = std::fabs(x);
  const double v = std::min(1.0, a * (a + 0.4807) / (a * (a + 0.8636) + 1.3943));
  return static_cast<float>(std::copysign(v, x));
}

// The same ratio from polynomial pieces chosen by magnitude, reaching exactly 1 above 99. For x =
// -3 the second piece gives about 0.811, returned as -0.811.
float BES(float x) {
  const double a = std::fabs(x);
  double v;
  if (a < 0.000001) return 0.0f;
  if (a <= 2.9)
    v = 0.5668 * a - 0.12287 * a * a + 0.008 * a * a * a - 0.00718;
  else if (a <= 7.5)
    v = 0.19096 * a - 0.02697 * a * a + 0.00135 * a * a * a + 0.444;
  else if (a <= 20.0)
    v = 0.02189 * a - 0.00114 * a * a + 0.00002 * a * a * a + 0.82227;
  else if (a <= 39.0)
    v = 0.00187 * a - 0.00002 * a * a + 0.9459;
  else if (a <= 45.0)
    v = 0.0000666 * a + 0.9858026;
  else if (a <= 55.0)
    v = 0.00021 * a + 0.97935;
  else if (a <= 65.0)
    v = 0.00014 * a + 0.9832;
  else if (a <= 80.0)
    v = 0.0000933 * a + 0.9862355;
  else if (a <= 99.0)
    v = 0.0000631 * a + 0.988652;
  else
    v = 1.0;
  return static_cast<float>(std::copysign(std::fabs(v), x));
}

// Runs from ratio back to argument: 0.5 gives about 1.156. The curve steepens sharply near 1,
// hence the narrow pieces there, and ratios above 0.9949 return a flat 100.
float BESINV(float rf) {
  const double r = rf;
  if (std::fabs(r) < 0.000001) return 0.0f;
  double v;
  if (r <= 0.6989)
    v = 2.1065 * r - 1.12674 * r * r + 3.09414 * r * r * r - 0.00252;
  else if (r <= 0.8666)
    v = 344.25644 * r - 478.71057 * r * r + 226.35886 * r * r * r - 82.06253;
  else if (r <= 0.9259)
    v = 658.806 * r * r - 1127.7574 * r + 486.69736;
  else if (r <= 0.9553)
    v = 3681.641 * r * r - 6767.5825 * r + 3117.1584;
  else if (r <= 0.9635)
    v = 84935.625 * r * r - 162332.53 * r + 77576.41;
  else if (r <= 0.9884)
    v = 53033.832 * r * r - 102737.234 * r + 49773.47;
  else if (r <= 0.9888)
    v = 15000.0 * r - 14787.0;
  else if (r <= 0.9909)
    v = 4761.905 * r - 4663.5713;
  else if (r <= 0.9923)
    v = 7142.857 * r - 7022.857;
  else if (r <= 0.9937)
    v = 10714.285 * r - 10566.785;
  else if (r <= 0.9949)
    v = 15833.333 * r - 15653.583;
  else
    v = 100.0;
  return static_cast<float>(v);
}

std::vector<CompactRotation> MUSYM(std::span<const xtalmath::SymOp> operators) {
  std::vector<CompactRotation> out(operators.size());
  for (std::size_t n = 0; n < operators.size(); ++n) {
    for (int row = 0; row < 3; ++row) {
      bool first = true;
      for (int col = 0; col < 3; ++col) {
        const int entry = operators[n].rot[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
        if (entry == 0) continue;
        // Stores sign and one-based column together: the row (1, -1, 0) becomes 1 and -2, and (0,
        // 0, -1) puts -3 in the first slot. There is room for two nonzero entries per row.
        out[n][static_cast<std::size_t>(row)][first ? 0 : 1] = entry * (col + 1);
        first = false;
      }
    }
  }
  return out;
}

// Sorts n records by one column, moving whole records. The key is one-based and its sign sets the
// direction: 2 sorts ascending on the second word, -2 descending.
void SORTZ(std::span<float> words, int n, int record_length, int key) {
  if (n <= 1) return;
  const int column = std::abs(key) - 1;
  if (column < 0 || column >= record_length || static_cast<std::size_t>(n) * record_length > words.size())
    throw std::out_of_range("SORTZ: records or key outside the work area");
  const float direction = key > 0 ? 1.0f : -1.0f;
  const auto rec = [&](int p) { return words.begin() + static_cast<std::ptrdiff_t>(p) * record_length; };
  // A shell sort that halves the gap, 5, 2, 1 for n = 10. Passes at gap 1 repeat until nothing is
  // exchanged, which is what guarantees the final order. Records with equal keys may change their
  // relative order.
  for (int gap = n / 2;; gap = std::max(1, gap / 2)) {
    bool exchanged = true;
    while (exchanged) {
      exchanged = false;
      for (int p = 0; p + gap < n; ++p) {
        if (direction * (rec(p)[column] - rec(p + gap)[column]) > 0.0f) {
          std::swap_ranges(rec(p), rec(p) + record_length, rec(p + gap));
          exchanged = true;
        }
      }
    }
    if (gap == 1) break;
  }
}

}  // namespace wkob92
