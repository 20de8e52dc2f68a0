// Items of PROFIT's scratch-file records: 4-byte little-endian integers and single-precision reals.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace orvex::profit {

// Copies 4-byte items between values and raw record bytes with memcpy, so positions need no
// alignment; bytes keep the machine's own order, hence this check.
static_assert(std::endian::native == std::endian::little, "the scratch records are little-endian");

inline void put_int(unsigned char* at, std::int32_t v) { std::memcpy(at, &v, 4); }
// Narrowing to float keeps about seven significant digits: 0.1 comes back from get_real as roughly
// 0.1000000015.
inline void put_real(unsigned char* at, double v) {
  const float f = static_cast<float>(v);
  std::memcpy(at, &f, 4);
}
inline std::int32_t get_int(const unsigned char* at) {
  std::int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
inline double get_real(const unsigned char* at) {
  float f;
  std::memcpy(&f, at, 4);
  return f;
}

}  // namespace orvex::profit
