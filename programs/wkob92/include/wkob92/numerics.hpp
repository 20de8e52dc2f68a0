// Small numerical routines the commands share: the reflection and relationship codes, the Bessel-ratio
// approximations that turn relationship strengths into reliabilities, the compact operator form and the
// record sort of the work vector.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "xtalmath/symop.hpp"

namespace wkob92 {

struct Hkl {
  int h = 0, k = 0, l = 0;
  friend bool operator==(const Hkl&, const Hkl&) = default;
};
// Reflection code: h * 262144 + (k + 256) * 512 + (l + 256), h >= 0, k and l in -256..255.
std::int32_t pack_reflection(Hkl hkl);
Hkl UNPACK(std::int32_t code);

// Relationship code: ((i + 2048) * 4096 + (j + 2048)) * 32 + m + 1, i and j in -2048..2047, m in 0..30.
struct RelationCode {
  int i = 0, j = 0, m = 0;
  friend bool operator==(const RelationCode&, const RelationCode&) = default;
};
std::int32_t pack_relation(RelationCode code);
RelationCode UNPAK3(std::int32_t code);

// I1(x)/I0(x) by rational approximation, capped at 1 in size.
float BESSE(float x);
// I1(x)/I0(x) by polynomial pieces, with the sign of x.
float BES(float x);
// The inverse of BES for 0 <= r < 1; 100 beyond 0.9949.
float BESINV(float r);

// Compact symmetry: for each row of an operator's rotation the signed column numbers (1-3) of its
// non-zero entries, at most two per row, 0 for an empty slot. The translation stays with the operator.
using CompactRotation = std::array<std::array<int, 2>, 3>;
std::vector<CompactRotation> MUSYM(std::span<const xtalmath::SymOp> operators);

// Sorts in place n records of record_length words starting at words[0], by the value in word |key|
// (from 1) of each record: ascending for a positive key, descending for a negative one. Records with
// equal keys keep their order only where the gaps allow (Shell's method, as the listings have always shown).
void SORTZ(std::span<float> words, int n, int record_length, int key);

}  // namespace wkob92
