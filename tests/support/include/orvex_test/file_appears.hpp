// A file that a program started without waiting writes: the test waits until it is there. On a loaded machine
// (CI's two cores running several tests at once) starting a process alone can take seconds, so the wait is
// long; a test that passes never waits out its bound.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

namespace orvex_test {

inline bool file_appears(const std::filesystem::path& file,
                         std::chrono::milliseconds bound = std::chrono::milliseconds(60000)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace orvex_test
