// The recent-project history that orvex.ini keeps and the History menu shows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvex {

// The most recent projects, entry 0 the latest. Folders are absolute paths with their case kept.
struct ProjectHistoryEntry {
  std::string folder;
  std::string name;
};

struct ProjectHistory {
  static constexpr std::size_t capacity = 20;
  std::vector<ProjectHistoryEntry> entries;  // at most capacity
  int count() const { return static_cast<int>(entries.size()); }
};

extern ProjectHistory PROJECT_HISTORY;

}  // namespace orvex
