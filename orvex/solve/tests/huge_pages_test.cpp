// The storage of the solver's large lists: huge-page mappings for large requests, the heap for small.
#include "orvex/solve/huge_pages.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

namespace orvex::solve {
namespace {

constexpr std::size_t two_mb = std::size_t{2} << 20;
static_assert(huge_pages::huge_page == two_mb);

TEST(HugePages, LargeRequestsAreAlignedAndUsable) {
  for (const std::size_t bytes : {huge_pages::threshold, huge_pages::threshold + 1, two_mb, 3 * two_mb + 12345}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(huge_pages::allocate(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % two_mb, 0u);
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i * 7);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i) wrong += p[i] != static_cast<unsigned char>(i * 7);
    EXPECT_EQ(wrong, 0u);
    huge_pages::deallocate(p, bytes);
  }
}

// Pages taken ahead take values as untouched ones do, in a mapping and on the heap.
TEST(HugePages, PagesTakenAheadAreUsable) {
  for (const std::size_t bytes : {std::size_t{100}, std::size_t{5000}, 3 * two_mb + 7}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(huge_pages::allocate(bytes));
    p[0] = 9;
    huge_pages::touch(p + 1, bytes - 1);
    EXPECT_EQ(p[0], 9);
    if (bytes >= huge_pages::threshold) {  // a fresh mapping reads as zeros
      std::size_t nonzero = 0;
      for (std::size_t i = 1; i < bytes; ++i) nonzero += p[i] != 0;
      EXPECT_EQ(nonzero, 0u);
    }
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(p[bytes - 1], static_cast<unsigned char>(bytes - 1));
    huge_pages::touch(p, 0);
    huge_pages::deallocate(p, bytes);
  }
}

// Storage written whole: from any size a mapping on a huge-page boundary that reads as zeros, ending at the
// end of its last huge page, or with a tail of small pages at the first small page past the request.
// Whether a page is mapped, the system tells (mincore fails with ENOMEM on a page that is not).
TEST(HugePages, MappingsEndWhereTheirTailKindSays) {
  constexpr std::size_t small = 4096;
  const auto mapped = [](const unsigned char* page) {
    unsigned char resident = 0;
    return mincore(const_cast<unsigned char*>(page), small, &resident) == 0 || errno != ENOMEM;
  };
  struct Case {
    std::size_t bytes;
    bool small_tail;
    std::size_t length;
  };
  for (const Case c :
       {Case{300000, false, two_mb}, Case{300000, true, 303104}, Case{two_mb + 5000, true, two_mb + 8192},
        Case{3 * two_mb, true, 3 * two_mb}, Case{3 * two_mb + 1, false, 4 * two_mb}}) {
    SCOPED_TRACE(c.bytes);
    auto* p = static_cast<unsigned char*>(huge_pages::map(c.bytes, c.small_tail));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % two_mb, 0u);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < c.bytes; ++i) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    for (std::size_t i = 0; i < c.bytes; ++i) p[i] = static_cast<unsigned char>(i * 3);
    EXPECT_EQ(p[c.bytes - 1], static_cast<unsigned char>((c.bytes - 1) * 3));
    EXPECT_TRUE(mapped(p + c.length - small));
    // The slack of the mapping went back, so nothing lies just past its end.
    EXPECT_FALSE(mapped(p + c.length));
    huge_pages::unmap(p, c.bytes, c.small_tail);
    EXPECT_FALSE(mapped(p));
    EXPECT_FALSE(mapped(p + c.length - small));
  }
  huge_pages::unmap(nullptr, two_mb);
}

TEST(HugePages, SmallRequestsComeFromTheHeap) {
  std::vector<void*> held;
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{24}, std::size_t{4096}, huge_pages::threshold - 1}) {
    auto* p = static_cast<unsigned char*>(huge_pages::allocate(bytes));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    p[0] = 1;
    p[bytes - 1] = 2;
    held.push_back(p);
  }
  const std::size_t sizes[] = {1, 24, 4096, huge_pages::threshold - 1};
  for (std::size_t i = 0; i < held.size(); ++i) huge_pages::deallocate(held[i], sizes[i]);
  huge_pages::deallocate(nullptr, two_mb);
  huge_pages::deallocate(nullptr, 16);
}

TEST(HugePages, ARequestTheSystemRefusesThrows) {
  EXPECT_THROW(huge_pages::allocate(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
  EXPECT_THROW(huge_pages::allocate(std::numeric_limits<std::size_t>::max() - 100), std::bad_alloc);
  HugePageAllocator<double> a;
  EXPECT_THROW(static_cast<void>(a.allocate(std::numeric_limits<std::size_t>::max() / 4)), std::bad_array_new_length);
}

// A list that grows one element at a time from the heap into a mapping and on keeps its values.
TEST(HugePages, AVectorGrowsAcrossTheThreshold) {
  struct Entry {
    std::int32_t packed;
    double intensity, sigma;
  };
  LargeVector<Entry> list;
  const int n = 300000;  // 7 MB
  bool crossed = false;
  for (int i = 0; i < n; ++i) {
    list.push_back({i, 0.5 * i, -1.0 * i});
    if (list.capacity() * sizeof(Entry) >= huge_pages::threshold) {
      crossed = true;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.data()) % two_mb, 0u) << i;
    }
  }
  ASSERT_TRUE(crossed);
  std::size_t wrong = 0;
  for (int i = 0; i < n; ++i) {
    const Entry& e = list[static_cast<std::size_t>(i)];
    wrong += e.packed != i || e.intensity != 0.5 * i || e.sigma != -1.0 * i;
  }
  EXPECT_EQ(wrong, 0u);
  // Copies of it, to a list of its kind and to a plain vector.
  const LargeVector<Entry> copy = list;
  std::vector<Entry> plain;
  plain.assign(list.begin(), list.end());
  ASSERT_EQ(copy.size(), list.size());
  ASSERT_EQ(plain.size(), list.size());
  EXPECT_EQ(copy.back().packed, n - 1);
  EXPECT_EQ(plain.back().sigma, -1.0 * (n - 1));
  list.clear();
  list.shrink_to_fit();
  EXPECT_EQ(list.capacity(), 0u);
  LargeVector<int> numbers(600000);  // sized at once
  std::iota(numbers.begin(), numbers.end(), 0);
  EXPECT_EQ(std::accumulate(numbers.begin(), numbers.end(), 0LL), 600000LL * 599999 / 2);
}

}  // namespace
}  // namespace orvex::solve
