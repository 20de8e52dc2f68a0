// Memory facts.
#include "syskit/memory.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace syskit {

// Takes both memory figures from /proc/meminfo, reading only until the two are found, and fills
// whichever is missing from sysconf's page counts. Each figure falls back on its own, and one that
// neither source gives stays 0.
MemoryInfo memory_info() {
  MemoryInfo info;
  bool have_total = false, have_available = false;
  std::ifstream in("/proc/meminfo");
  std::string line;
  // Lines read "MemTotal:       16318480 kB".
  while (std::getline(in, line) && !(have_total && have_available)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kib = 0;
    if (!(fields >> key >> kib)) continue;
    if (key == "MemTotal:") {
      // The file counts in units of 1024 bytes: 16318480 becomes 16710123520.
      info.total_bytes = kib * 1024;
      have_total = true;
    } else if (key == "MemAvailable:") {
      info.available_bytes = kib * 1024;
      have_available = true;
    }
  }
  if (!have_total || !have_available) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long free_pages = ::sysconf(_SC_AVPHYS_PAGES);
    // sysconf returns -1 on failure, which the unsigned casts would turn into a huge size.
    if (!have_total && page > 0 && pages > 0)
      info.total_bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
    if (!have_available && page > 0 && free_pages > 0)
      info.available_bytes = static_cast<std::uint64_t>(free_pages) * static_cast<std::uint64_t>(page);
  }
  return info;
}

}  // namespace syskit
