// xtalmath sorting: SORTRX index sort of reals, LIB1_SORT Shell sort of integer keys.
#include "xtalmath/sort.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace xtalmath {

namespace {

void require_length(const char* routine, const char* what, std::size_t size, int n) {
  if (size < static_cast<std::size_t>(n))
    throw std::invalid_argument(std::string(routine) + ": " + what + " holds " + std::to_string(size) +
                                " values, fewer than n = " + std::to_string(n));
}

}  // namespace

void SORTRX(int n, std::span<const double> data, std::span<int> index) {
  if (n <= 0) return;
  require_length("SORTRX", "data", data.size(), n);
  require_length("SORTRX", "index", index.size(), n);

  // Positions and index values both count from 1 below, as in the callers' code.
  const auto ix = [&](int position) -> int& { return index[static_cast<std::size_t>(position - 1)]; };
  const auto of = [&](int entry) { return data[static_cast<std::size_t>(entry - 1)]; };
  const auto value = [&](int position) { return of(ix(position)); };
  for (int i = 1; i <= n; ++i) ix(i) = i;

  constexpr int small = 9;  // ranges this short are left to the insertion pass
  if (n > small) {
    // Only the larger part of a split is pushed and the smaller, at most half the range, is
    // worked on; so at stack depth d the current range holds at most n / 2^d values, and a push
    // needs more than 2 * small of them: depth stays below log2(2^31 / 20) + 1 < 28.
    std::array<std::pair<int, int>, 31> stack;
    int depth = 0;
    int l = 1;
    int r = n;
    for (;;) {
      const int p = l + (r - l) / 2;
      int entry = ix(p);
      if (value(l) > of(entry)) {
        ix(p) = ix(l);
        ix(l) = entry;
        entry = ix(p);
      }
      if (of(entry) > value(r)) {
        if (value(l) > value(r)) {
          ix(p) = ix(l);
          ix(l) = ix(r);
        } else {
          ix(p) = ix(r);
        }
        ix(r) = entry;
        entry = ix(p);
      }
      const double pivot = of(entry);

      // Each scan steps before it tests: the ends already lie on the right side of the pivot and
      // stop the scans, and after an exchange the pair is not looked at again, so runs of values
      // equal to the pivot cannot make the partition exchange the same pair for ever.
      int i = l;
      int j = r;
      for (;;) {
        do ++i;
        while (value(i) < pivot);
        do --j;
        while (value(j) > pivot);
        if (i >= j) break;
        std::swap(ix(i), ix(j));
      }

      if (r - j >= i - l && i - l > small) {
        stack[static_cast<std::size_t>(depth++)] = {j + 1, r};
        r = i - 1;
      } else if (i - l > r - j && r - j > small) {
        stack[static_cast<std::size_t>(depth++)] = {l, i - 1};
        l = j + 1;
      } else if (r - j > small) {
        l = j + 1;
      } else if (i - l > small) {
        r = i - 1;
      } else {
        if (depth == 0) break;
        std::tie(l, r) = stack[static_cast<std::size_t>(--depth)];
      }
    }
  }

  for (int i = 2; i <= n; ++i) {
    if (value(i) < value(i - 1)) {
      const int entry = ix(i);
      const double v = of(entry);
      int j = i - 1;
      while (j >= 1 && value(j) > v) {
        ix(j + 1) = ix(j);
        --j;
      }
      ix(j + 1) = entry;
    }
  }
}

void LIB1_SORT(std::span<int> key, std::span<int> idx, int n) {
  if (n <= 1) return;
  require_length("LIB1_SORT", "key", key.size(), n);
  require_length("LIB1_SORT", "idx", idx.size(), n);

  // Positions count from 1 below.
  const auto k = [&](int position) -> int& { return key[static_cast<std::size_t>(position - 1)]; };
  const auto c = [&](int position) -> int& { return idx[static_cast<std::size_t>(position - 1)]; };
  std::int64_t m = 4;
  while (m < n) m *= 2;
  int gap = static_cast<int>(std::min<std::int64_t>(3 * m / 4 - 1, n));
  do {
    gap /= 2;
    for (int i = 1; i <= n - gap; ++i) {
      if (k(i + gap) < k(i)) {
        const int moving_key = k(i + gap);
        const int moving_idx = c(i + gap);
        int j = i;
        while (j >= 1 && k(j) > moving_key) {
          k(j + gap) = k(j);
          c(j + gap) = c(j);
          j -= gap;
        }
        k(j + gap) = moving_key;
        c(j + gap) = moving_idx;
      }
    }
  } while (gap > 1);
}

}  // namespace xtalmath
