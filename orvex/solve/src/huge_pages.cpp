// Huge-page storage: an anonymous mapping aligned to 2 MB by mapping 2 MB more and unmapping the slack.
#include "orvex/solve/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace orvex::solve::huge_pages {

namespace {

constexpr std::size_t huge = huge_page;

constexpr std::size_t small_page = 4096;

// The length of the mapping for a request: whole huge pages, since a tail in small pages costs a fault
// for each of them on first touch, as much as the rest together. The list does not hold more memory
// than it touches, and one huge page. With a small tail, whole small pages.
std::size_t mapped_length(std::size_t bytes, bool small_tail) noexcept {
  const std::size_t unit = small_tail ? small_page : huge;
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

void* allocate(std::size_t bytes) { return bytes < threshold ? ::operator new(bytes) : map(bytes); }

void* map(std::size_t bytes, bool small_tail) {
  const std::size_t length = mapped_length(bytes, small_tail);
  if (length < bytes || length + huge < length) throw std::bad_alloc();
  void* m = mmap(nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t aligned = (start + huge - 1) / huge * huge;
  // The slack before the 2 MB boundary and after the request goes back at once.
  if (aligned > start) munmap(m, aligned - start);
  const std::uintptr_t end = aligned + length, mapped_end = start + length + huge;
  if (mapped_end > end) munmap(reinterpret_cast<void*>(end), mapped_end - end);
  void* p = reinterpret_cast<void*>(aligned);
  // Without huge pages (a system that has none, or refuses them) the mapping serves in small pages.
  const std::size_t huge_part = small_tail ? length / huge * huge : length;
  if (huge_part > 0) madvise(p, huge_part, MADV_HUGEPAGE);
  return p;
}

void touch(void* p, std::size_t bytes) noexcept {
  auto* const b = static_cast<volatile unsigned char*>(p);
  for (std::size_t i = 0; i < bytes; i += small_page) b[i] = 0;
  if (bytes > 0) b[bytes - 1] = 0;
}

void deallocate(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (bytes < threshold)
    ::operator delete(p);
  else
    unmap(p, bytes, false);
}

void unmap(void* p, std::size_t bytes, bool small_tail) noexcept {
  if (p) munmap(p, mapped_length(bytes, small_tail));
}

}  // namespace orvex::solve::huge_pages
