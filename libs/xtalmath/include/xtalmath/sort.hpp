// xtalmath sorting: an index sort of reals and a key sort of integers carrying a companion array.
#pragma once

#include <span>

#include "xtalmath/api.hpp"

namespace xtalmath {

// Index sort: index[0..n-1] := the permutation that puts data in ascending order, with 1-based
// values (index[k] = i means data[i - 1]), as the callers' code counts from 1. data is unchanged.
// Quicksort with a median-of-three pivot down to ranges of 9, then one insertion pass; the order
// of equal values follows from those steps and is kept as it is. Throws std::invalid_argument when
// a span is shorter than n; n <= 0 does nothing.
XTALMATH_API void SORTRX(int n, std::span<const double> data, std::span<int> index);

// Shell sort of key[0..n-1] into ascending order, idx carried along (any values). The order of
// equal keys follows from the gap sequence and is kept as it is. Throws std::invalid_argument when
// a span is shorter than n; n <= 1 does nothing.
XTALMATH_API void LIB1_SORT(std::span<int> key, std::span<int> idx, int n);

}  // namespace xtalmath
