// xtalmath random numbers: minimal standard generator with a Bays-Durham shuffle table.
#include "xtalmath/random.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace xtalmath {

namespace {

constexpr std::int64_t modulus = 2147483647;  // 2^31 - 1
constexpr std::int64_t multiplier = 16807;
constexpr int table_size = 32;
constexpr int warm_up = 8;
constexpr std::int32_t table_divisor = 1 << 26;  // 2^31 / table_size: y / 2^26 is 0 .. 31

// One state for the process; y = 0 marks a generator that has not been started.
struct Shuffle {
  std::array<std::int32_t, table_size> table{};
  std::int32_t y = 0;
};
Shuffle state;

// iseed := 16807 iseed mod (2^31 - 1); the 64-bit product cannot overflow for iseed < 2^31.
std::int32_t step(std::int64_t iseed) { return static_cast<std::int32_t>(multiplier * iseed % modulus); }

}  // namespace

float RAN(int& iseed) {
  // A seed that is a multiple of the modulus (2^31 - 1 itself, or -(2^31 - 1) negated) would make
  // every later state 0; it starts the sequence like 0 does. -(-2^31) does not fit the integer
  // and is reduced as well.
  if (iseed <= 0 || iseed >= modulus || state.y == 0) {
    std::int64_t start = iseed < 0 ? -static_cast<std::int64_t>(iseed) % modulus : 0;
    if (start <= 0) start = 1;
    std::int32_t s = static_cast<std::int32_t>(start);
    for (int k = table_size + warm_up - 1; k >= 0; --k) {
      s = step(s);
      if (k < table_size) state.table[static_cast<std::size_t>(k)] = s;
    }
    state.y = state.table[0];
    iseed = s;
  }
  iseed = step(iseed);
  const auto j = static_cast<std::size_t>(state.y / table_divisor);
  state.y = state.table[j];
  state.table[j] = iseed;
  // Single precision as the callers have always seen it; the cap keeps a y rounding up to 2^31 below 1.
  return std::min(static_cast<float>(state.y) * 0x1p-31f, 0.99999988f);
}

}  // namespace xtalmath
