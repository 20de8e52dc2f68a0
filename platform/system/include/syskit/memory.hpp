// Memory facts: physical memory of the machine and how much of it is available to new work.
#pragma once

#include <cstdint>

namespace syskit {

struct MemoryInfo {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;  // free plus reclaimable cache, the kernel's own estimate
};

// From /proc/meminfo; where that cannot be read, from sysconf (then "available" is only the free pages).
MemoryInfo memory_info();

}  // namespace syskit
