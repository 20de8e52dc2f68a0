// Storage for the solver's large lists (a list of every reflection read) in huge pages where the system
// gives them: each fresh 4 KB page costs a fault on first touch, which on large data takes longer than
// filling the list; a 2 MB page costs one.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace orvex::solve {

namespace huge_pages {

// The size of a huge page.
constexpr std::size_t huge_page = std::size_t{2} << 20;
// Requests from this size on get a mapping of their own: a quarter of a huge page, so that a list of half
// a million bytes or more (the reflections of a small structure) takes one fault, not a hundred or more,
// for at most three times its size held unused.
constexpr std::size_t threshold = huge_page / 4;

// A request of `threshold` bytes or more takes an anonymous mapping of whole 2 MB pages that starts on
// a 2 MB boundary, with huge pages asked for: a page is taken where first touched, so that the storage
// holds less than one huge page beyond what is touched. Smaller requests come from the heap. Throws
// std::bad_alloc when the system refuses.
void* allocate(std::size_t bytes);
// Gives back what allocate(bytes) returned (a mapping is unmapped at once).
void deallocate(void* p, std::size_t bytes) noexcept;
// The mapping that allocate makes from `threshold` on, whatever the size: for storage that will be written
// whole, where one fault for a huge page costs less than one for each 4 KB page from a few dozen pages on.
// Its pages read as zeros. With `small_tail`, what lies beyond the last whole huge page of the request
// takes small pages, so that the mapping holds no more than it is asked for. Given back by
// unmap(p, bytes, small_tail).
void* map(std::size_t bytes, bool small_tail = false);
void unmap(void* p, std::size_t bytes, bool small_tail = false) noexcept;
// Takes the pages of [p, p + bytes) ahead of their first use, on a thread that has time for the faults:
// storage allocated but not yet holding anything (a zero is written to each page).
void touch(void* p, std::size_t bytes) noexcept;

}  // namespace huge_pages

template <class T>
struct HugePageAllocator {
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  HugePageAllocator() noexcept = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(huge_pages::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { huge_pages::deallocate(p, n * sizeof(T)); }

  template <class U>
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) noexcept {
    return true;
  }
};

// A vector whose storage, once large, lies in huge pages.
template <class T>
using LargeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace orvex::solve
